#pragma once

#include "Common/xpc/CarriedError.hpp"
#include "Common/xpc/Decoder.hpp"

#include <concepts>
#include <functional>
#include <string>

namespace transport {

// An error type that a route declares: the plain name under which the client keeps a successful
// decoding, and the decoding itself. Each end knows these from its own copy of the routes; they are
// never sent.
struct DeclaredErrorType {
    std::string typeName;
    std::function<CarriedError(const Decoder&)> decode;

    template <class E>
    requires std::derived_from<E, platform::Error> && Decodable<E>
    static DeclaredErrorType of() {
        return {typeNameOf<E>(),
                [](const Decoder& decoder) { return CarriedError::of(decoder.decode<E>()); }};
    }
};

}  // namespace transport
