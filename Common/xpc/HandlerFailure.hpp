#pragma once

#include "Common/xpc/CarriedError.hpp"
#include "Common/xpc/Coding.hpp"
#include "Platform/Error.hpp"

#include <concepts>
#include <exception>
#include <optional>
#include <string>

namespace transport {

// An error thrown by a route handler, as it travels in a reply: the thrown error's description and plain
// type name and, where it can be had, the error itself.
class HandlerFailure : public platform::Error {
  public:
    enum class Underlying {
        available,                  // the error itself (at the client: decoded as a declared error type)
        notEncoded,                 // the reply carried none: the thrown error's type is not codable
        noDecodingPossible,         // no declared error type of that name decoded it
        multipleDecodingsPossible,  // declared error types of one name decoded it more than once
    };

    // A failure without an underlying error (available without an error is kept as notEncoded).
    HandlerFailure(std::string localizedDescription, std::string errorTypeName, Underlying state);
    HandlerFailure(std::string localizedDescription, std::string errorTypeName, CarriedError underlying);

    // The handler's thrown error, wrapped: its localized description, its plain type name and the error
    // itself. An exception that is no platform error keeps only its text and type name.
    static HandlerFailure wrap(std::exception_ptr thrown);
    template <std::derived_from<platform::Error> E>
    static HandlerFailure wrap(const E& thrown) {
        return wrap(std::make_exception_ptr(thrown));
    }

    const std::string& errorTypeName() const { return errorTypeName_; }
    Underlying underlyingState() const { return state_; }
    // The error itself when available, otherwise nothing.
    const CarriedError* underlyingError() const { return underlying_ ? &*underlying_ : nullptr; }

    // The thrown error's description, as the reply carries it.
    std::string localizedDescription() const override { return localizedDescription_; }
    std::string typeName() const override { return "HandlerFailure"; }
    std::string description() const override;
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<HandlerFailure>(*this);
    }

  private:
    std::string localizedDescription_;
    std::string errorTypeName_;
    Underlying state_;
    std::optional<CarriedError> underlying_;
};

// The dictionary with "localizedDescription", "typeName" and, when the error's type is codable,
// "underlyingError". Decoding rebuilds the underlying error against the context's declared error types.
template <>
struct Coding<HandlerFailure> {
    static std::string typeName() { return "HandlerFailure"; }
    static void encode(const HandlerFailure& failure, Encoder& encoder);
    static HandlerFailure decode(const Decoder& decoder);
};

}  // namespace transport
