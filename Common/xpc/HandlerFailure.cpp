/*
 * Carries an exception from a route handler to the client inside a reply. On the server, wrap
 * takes the exception's text and type name and, where it can be captured, the error itself; encode
 * writes that error only if it is codable. On the client, decode hands the nested value to
 * rebuild, which tries the declared error types from the decoder's context. When the error itself
 * does not come through, a state records why and the two texts remain.
 */
#include "Common/xpc/HandlerFailure.hpp"

#include "Common/xpc/CodableError.hpp"
#include "Common/xpc/DeclaredErrorType.hpp"
#include "Common/xpc/ValueCoder.hpp"

#include <map>

namespace transport {
namespace {

constexpr const char* kLocalizedDescriptionKey = "localizedDescription";
constexpr const char* kTypeNameKey = "typeName";
constexpr const char* kUnderlyingErrorKey = "underlyingError";

std::string stateText(HandlerFailure::Underlying state) {
    switch (state) {
        case HandlerFailure::Underlying::available:
            return "available";
        case HandlerFailure::Underlying::notEncoded:
            return "notEncoded";
        case HandlerFailure::Underlying::noDecodingPossible:
            return "noDecodingPossible";
        case HandlerFailure::Underlying::multipleDecodingsPossible:
            return "multipleDecodingsPossible";
    }
    return "unknown";
}

// Decodes the value as every declared error type and keeps the one that the received type name names,
// unless two types of one name both decoded it.
HandlerFailure rebuild(std::string localizedDescription, std::string typeName, const Decoder& underlying) {
    // Holds one decoded error per type name, while successes counts each decode that worked. A
    // type that does not fit throws before either changes.
    std::map<std::string, CarriedError> byName;
    std::size_t successes = 0;
    for (const DeclaredErrorType& type : underlying.context().errorTypes) {
        try {
            byName.emplace(type.typeName, type.decode(underlying));
            ++successes;
        } catch (const DecodingError&) {
        }
    }
    using Underlying = HandlerFailure::Underlying;
    // emplace drops a second entry of the same name. If declared types A, A and B all decode the
    // value, successes is 3 and the map holds 2. A clash under A counts even when the received
    // name is B.
    if (successes != byName.size()) {
        return HandlerFailure(std::move(localizedDescription), std::move(typeName),
                              Underlying::multipleDecodingsPossible);
    }
    // Fitting the value is not enough: one that decodes as B but arrived under the name C ends as
    // noDecodingPossible, as does an empty list of declared types.
    auto match = byName.find(typeName);
    if (match == byName.end()) {
        return HandlerFailure(std::move(localizedDescription), std::move(typeName),
                              Underlying::noDecodingPossible);
    }
    return HandlerFailure(std::move(localizedDescription), std::move(typeName), match->second);
}

}  // namespace

HandlerFailure::HandlerFailure(std::string localizedDescription, std::string errorTypeName, Underlying state)
    : localizedDescription_(std::move(localizedDescription)),
      errorTypeName_(std::move(errorTypeName)),
      state_(state) {
    // Keeps state_ and underlying_ in step: available must mean that an error is stored, and this
    // constructor has none.
    if (state_ == Underlying::available) {
        state_ = Underlying::notEncoded;
    }
}

HandlerFailure::HandlerFailure(std::string localizedDescription, std::string errorTypeName,
                               CarriedError underlying)
    : localizedDescription_(std::move(localizedDescription)),
      errorTypeName_(std::move(errorTypeName)),
      state_(Underlying::available),
      underlying_(std::move(underlying)) {}

HandlerFailure HandlerFailure::wrap(std::exception_ptr thrown) {
    if (std::optional<CarriedError> error = CarriedError::capture(thrown)) {
        return HandlerFailure(error->error().localizedDescription(), error->error().typeName(), *error);
    }
    try {
        // rethrow_exception on a null pointer is undefined, hence the check. Null, like a thrown
        // value that is no std::exception, ends at the last return.
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const std::exception& other) {
        return HandlerFailure(other.what(), exceptionTypeName(other), Underlying::notEncoded);
    } catch (...) {
    }
    return HandlerFailure("Unknown error", "unknown", Underlying::notEncoded);
}

std::string HandlerFailure::description() const {
    std::string underlying = underlying_ ? underlying_->error().description() : stateText(state_);
    return "HandlerFailure(localizedDescription: \"" + localizedDescription_ + "\", typeName: \"" +
           errorTypeName_ + "\", underlyingError: " + underlying + ")";
}

void Coding<HandlerFailure>::encode(const HandlerFailure& failure, Encoder& encoder) {
    encoder.field(kLocalizedDescriptionKey, failure.localizedDescription());
    encoder.field(kTypeNameKey, failure.errorTypeName());
    const CarriedError* underlying = failure.underlyingError();
    // The state is not sent. Without an error, or with one that is no CodableError, the key is
    // left out and decode reads that as notEncoded, so even noDecodingPossible becomes notEncoded
    // when encoded again.
    const auto* codable = underlying ? dynamic_cast<const CodableError*>(&underlying->error()) : nullptr;
    if (codable) {
        encoder.nested(
            kUnderlyingErrorKey, [codable](Encoder& nested) { codable->encodeValue(nested); },
            failure.errorTypeName());
    }
}

HandlerFailure Coding<HandlerFailure>::decode(const Decoder& decoder) {
    auto localizedDescription = decoder.field<std::string>(kLocalizedDescriptionKey);
    auto typeName = decoder.field<std::string>(kTypeNameKey);
    std::optional<Decoder> underlying = decoder.childIfPresent(kUnderlyingErrorKey);
    if (!underlying) {
        return HandlerFailure(std::move(localizedDescription), std::move(typeName),
                              HandlerFailure::Underlying::notEncoded);
    }
    return rebuild(std::move(localizedDescription), std::move(typeName), *underlying);
}

}  // namespace transport
