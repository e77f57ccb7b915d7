#pragma once

#include "Common/xpc/CodableError.hpp"
#include "Common/xpc/Coding.hpp"
#include "Common/xpc/HandlerFailure.hpp"
#include "Platform/Error.hpp"
#include "Platform/xpc/Object.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace transport {

// The transport's own errors, as both ends raise them and as a reply carries them under "__error".
class TransportError : public platform::Error, public CodableErrorOf<TransportError> {
  public:
    // In declaration order; the wire key of each case is its name.
    enum class Case {
        connectionInvalid,
        connectionInterrupted,
        terminationImminent,
        insecure,
        clientNotConnected,
        sequenceFinished,
        encodingError,
        decodingError,
        routeNotRegistered,
        routeMismatch,
        conflictingClientRequirements,
        misconfiguredServer,
        handlerError,
        misconfiguredClient,
        internalFailure,
        unknown,
    };

    // A case without payload, or one whose payload is a description alone.
    explicit TransportError(Case errorCase, std::string description = {});
    static TransportError routeNotRegistered(std::vector<std::string> routeName);
    static TransportError routeMismatch(std::vector<std::string> routeName, std::string description);
    static TransportError handlerError(HandlerFailure failure);

    // Any error as a transport error: a transport error stays itself, a wrapped handler error becomes
    // handlerError, the coder's failures decodingError and encodingError, anything else unknown.
    static TransportError from(const platform::Error& error);
    static TransportError from(std::exception_ptr error);
    // A platform connection error object; any other object is unknown.
    static TransportError fromXPCObject(const platform::xpc::Object& object);

    Case errorCase() const { return case_; }
    static std::string caseName(Case errorCase);
    // The payload: the "description" text, the "routeName" path components, the handler failure.
    const std::string& detail() const { return detail_; }
    const std::vector<std::string>& routeName() const { return routeName_; }
    const HandlerFailure* handlerFailure() const { return handlerFailure_ ? &*handlerFailure_ : nullptr; }

    // The platform's generic text, naming the type and the case number.
    std::string localizedDescription() const override;
    std::string typeName() const override { return "TransportError"; }
    // The case with its payload, as "routeNotRegistered(routeName: [\"x\"])".
    std::string description() const override;
    std::shared_ptr<const platform::Error> clone() const override {
        return std::make_shared<TransportError>(*this);
    }

  private:
    friend struct Coding<TransportError>;

    Case case_;
    std::string detail_;
    std::vector<std::string> routeName_;
    std::optional<HandlerFailure> handlerFailure_;
};

// The enumeration form: one key, the case name, whose value is the payload dictionary ("description",
// "routeName", or "_0" with the handler failure), empty for the cases without payload.
template <>
struct Coding<TransportError> {
    static std::string typeName() { return "TransportError"; }
    static void encode(const TransportError& error, Encoder& encoder);
    static TransportError decode(const Decoder& decoder);
};

}  // namespace transport
