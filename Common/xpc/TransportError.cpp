/*
 * Turns failures of many kinds into one transport error value, prints it, and carries it through
 * the coder in both directions. One table says which payload parts each case has; printing,
 * encoding and decoding all consult it, so they agree on what a case carries. Caught exceptions
 * and connection error objects enter through the conversion functions, which pick the case and
 * fill its payload. The table, the list of names and the enumeration share one order, and the
 * casts between index and case rely on it.
 */
#include "Common/xpc/TransportError.hpp"

#include "Common/xpc/ValueCoder.hpp"

#include <array>
#include <string_view>

namespace transport {
namespace {

// The payload keys of each case, in declaration order.
struct CaseShape {
    std::string_view name;
    bool routeName = false;
    bool description = false;
    // Unlike the other two parts, the failure has no named key: it is coded under payloadKey(0)
    // and printed without a label.
    bool handlerFailure = false;
};

// Entry i must describe the enumerator with value i: routeMismatch is 9, and entry 9 sets both the
// route name and the description flag. An entry left out at the end would still compile, as an
// empty name without payload.
constexpr std::array<CaseShape, 16> kCases = {{
    {"connectionInvalid"},
    {"connectionInterrupted"},
    {"terminationImminent"},
    {"insecure"},
    {"clientNotConnected"},
    {"sequenceFinished"},
    {"encodingError", false, true},
    {"decodingError", false, true},
    {"routeNotRegistered", true},
    {"routeMismatch", true, true},
    {"conflictingClientRequirements"},
    {"misconfiguredServer", false, true},
    {"handlerError", false, false, true},
    {"misconfiguredClient", false, true},
    {"internalFailure", false, true},
    {"unknown", false, true},
}};

// Derived from the table, so that the index the decoder finds among the names also selects the
// right shape and case.
constexpr auto kCaseNames = [] {
    std::array<std::string_view, kCases.size()> names{};
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        names[i] = kCases[i].name;
    }
    return names;
}();

constexpr const char* kRouteNameKey = "routeName";
constexpr const char* kDescriptionKey = "description";

const CaseShape& shapeOf(TransportError::Case errorCase) {
    return kCases[static_cast<std::size_t>(errorCase)];
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The items "a" and "b" give ["a", "b"], and an empty list gives []. Quotes inside an item are not
// escaped.
std::string listText(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + quoted(item);
    }
    return "[" + out + "]";
}

std::string unexpectedError(const std::string& typeName, const std::string& description) {
    return "Unexpected error received: " + typeName + " " + description;
}

}  // namespace

// The description is not checked against the case: one given to a case such as insecure stays in
// detail(), but is neither printed nor encoded.
TransportError::TransportError(Case errorCase, std::string description)
    : case_(errorCase), detail_(std::move(description)) {}

TransportError TransportError::routeNotRegistered(std::vector<std::string> routeName) {
    TransportError error(Case::routeNotRegistered);
    error.routeName_ = std::move(routeName);
    return error;
}

TransportError TransportError::routeMismatch(std::vector<std::string> routeName, std::string description) {
    TransportError error(Case::routeMismatch, std::move(description));
    error.routeName_ = std::move(routeName);
    return error;
}

TransportError TransportError::handlerError(HandlerFailure failure) {
    TransportError error(Case::handlerError);
    error.handlerFailure_ = std::move(failure);
    return error;
}

TransportError TransportError::from(const platform::Error& error) {
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        return *transport;
    }
    if (const auto* failure = dynamic_cast<const HandlerFailure*>(&error)) {
        return handlerError(*failure);
    }
    if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        return TransportError(Case::decodingError, decoding->description());
    }
    if (const auto* encoding = dynamic_cast<const EncodingError*>(&error)) {
        return TransportError(Case::encodingError, encoding->description());
    }
    return TransportError(Case::unknown, unexpectedError(error.typeName(), error.description()));
}

// A null pointer skips the rethrow and, like a thrown value of a foreign type, ends at the last
// return. Platform errors are caught first, so that they keep the case and payload the other
// overload finds for them.
TransportError TransportError::from(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const platform::Error& platformError) {
        return from(platformError);
    } catch (const std::exception& other) {
        return TransportError(Case::unknown, unexpectedError(exceptionTypeName(other), other.what()));
    } catch (...) {
    }
    return TransportError(Case::unknown, unexpectedError("unknown", "exception"));
}

TransportError TransportError::fromXPCObject(const platform::xpc::Object& object) {
    using platform::xpc::Object;
    if (object == Object::connectionInvalid()) {
        return TransportError(Case::connectionInvalid);
    }
    if (object == Object::connectionInterrupted()) {
        return TransportError(Case::connectionInterrupted);
    }
    if (object == Object::terminationImminent()) {
        return TransportError(Case::terminationImminent);
    }
    return TransportError(Case::unknown, "Unexpected XPC object: " + object.description());
}

std::string TransportError::caseName(Case errorCase) {
    return std::string(shapeOf(errorCase).name);
}

std::string TransportError::localizedDescription() const {
    // The number is the enumerator's position, insecure being 3, so reordering the cases changes
    // this text.
    return platform::genericErrorDescription(typeName(), static_cast<int>(case_));
}

// A routeMismatch for the path "a", "b" with the detail "bad" reads routeMismatch(routeName: ["a",
// "b"], description: "bad").
std::string TransportError::description() const {
    const CaseShape& shape = shapeOf(case_);
    std::string payload;
    if (shape.routeName) {
        payload += std::string(kRouteNameKey) + ": " + listText(routeName_);
    }
    if (shape.description) {
        payload += (payload.empty() ? "" : ", ") + std::string(kDescriptionKey) + ": " + quoted(detail_);
    }
    // A handlerError built through the public constructor has no failure, and prints as its bare
    // name.
    if (shape.handlerFailure && handlerFailure_) {
        payload += handlerFailure_->description();
    }
    return caseName(case_) + (payload.empty() ? "" : "(" + payload + ")");
}

void Coding<TransportError>::encode(const TransportError& error, Encoder& encoder) {
    const CaseShape& shape = shapeOf(error.case_);
    // Checked before anything is written; the dereference in the payload below relies on it.
    if (shape.handlerFailure && !error.handlerFailure_) {
        throw EncodingError(encoder.codingPath(), "A handler error needs its handler failure.");
    }
    encoder.enumCase(shape.name, [&](Encoder& payload) {
        if (shape.routeName) {
            payload.field(kRouteNameKey, error.routeName_);
        }
        if (shape.description) {
            payload.field(kDescriptionKey, error.detail_);
        }
        if (shape.handlerFailure) {
            payload.field(payloadKey(0), *error.handlerFailure_);
        }
    });
}

TransportError Coding<TransportError>::decode(const Decoder& decoder) {
    auto [index, payload] = decoder.enumCase(kCaseNames);
    const CaseShape& shape = kCases[index];
    // Starts with an empty payload; only the parts the shape names are then read, straight into
    // the private fields.
    TransportError error(static_cast<TransportError::Case>(index));
    if (shape.routeName) {
        error.routeName_ = payload.field<std::vector<std::string>>(kRouteNameKey);
    }
    if (shape.description) {
        error.detail_ = payload.field<std::string>(kDescriptionKey);
    }
    if (shape.handlerFailure) {
        error.handlerFailure_ = payload.field<HandlerFailure>(payloadKey(0));
    }
    return error;
}

}  // namespace transport
