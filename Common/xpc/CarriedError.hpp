#pragma once

#include "Platform/Error.hpp"

#include <concepts>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace transport {

// An error value kept together with an exception that throws it again as its own type, so that an error
// rebuilt from a reply reaches the caller as what the handler threw.
class CarriedError {
  public:
    template <std::derived_from<platform::Error> E>
    static CarriedError of(const E& error) {
        return CarriedError(std::make_shared<E>(error), std::make_exception_ptr(error));
    }
    // The platform error inside a caught exception; nothing for any other kind of exception.
    static std::optional<CarriedError> capture(std::exception_ptr exception);

    const platform::Error& error() const { return *error_; }
    [[noreturn]] void raise() const { std::rethrow_exception(exception_); }

  private:
    CarriedError(std::shared_ptr<const platform::Error> error, std::exception_ptr exception)
        : error_(std::move(error)), exception_(std::move(exception)) {}

    std::shared_ptr<const platform::Error> error_;
    std::exception_ptr exception_;
};

// The readable name of an exception's dynamic type, for exceptions that are no platform error.
std::string exceptionTypeName(const std::exception& exception);

}  // namespace transport
