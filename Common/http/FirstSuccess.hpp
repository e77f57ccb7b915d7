#pragma once

#include <vector>

#include "Platform/Error.hpp"

// Makes the attempt with each item in order and returns the first result. Each failure is handed to
// onFailure and dropped; when every item has failed (or there is none), exhausted() is thrown.
template <class Item, class Attempt, class OnFailure, class Exhausted>
auto firstSuccess(const std::vector<Item>& items, Attempt&& attempt, OnFailure&& onFailure,
                  Exhausted&& exhausted) -> decltype(attempt(items.front())) {
    for (const Item& item : items) {
        try {
            return attempt(item);
        } catch (const platform::Error& failure) {
            onFailure(item, failure);
        }
    }
    throw exhausted();
}
