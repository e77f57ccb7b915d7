/*
 * Pins how transport errors travel and how other errors are turned into them. A TransportError is
 * encoded as a dictionary with one key, the case name, whose value holds the payload of that case;
 * decoding reverses this and rejects other shapes. TransportError::from maps a caught exception to
 * a case, and fromXPCObject does the same for the error objects of the XPC platform. Comparisons
 * go through descriptions, so the description format is part of what these tests hold fixed.
 */
#include "Common/xpc/TransportError.hpp"

#include "Common/XPCHelper.hpp"
#include "Common/xpc/ValueCoder.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarn::test::xpc;
using tarn::test::thrownBy;
using transport::DecodingError;
using transport::HandlerFailure;
using transport::TransportError;
using transport::ValueCoder;
using Case = TransportError::Case;

namespace {

// Builds the wire form shared by the cases that carry one text: described("unknown", "u") gives
// {unknown: {description: "u"}}.
Object described(const char* caseName, const char* text) {
    return dict({{caseName, dict({{"description", str(text)}})}});
}

}  // namespace

TEST(TransportErrorTest, EveryCaseHasItsWireForm) {
    // The wire form of a handler failure has a description and a type name but no underlying
    // error. Starting from notEncoded lets the description survive the round trip; a failure that
    // held a real underlying error would print differently after decoding.
    HandlerFailure failure("failed", "NSError", HandlerFailure::Underlying::notEncoded);
    struct Row {
        TransportError error;
        Object wire;
    };
    // A case without a payload still maps to an empty dictionary, not to null or a bare string.
    // The handler failure sits under the key _0, because it is an unnamed payload, while named
    // payloads use their own names.
    const Row rows[] = {
        {TransportError(Case::connectionInvalid), dict({{"connectionInvalid", dict()}})},
        {TransportError(Case::connectionInterrupted), dict({{"connectionInterrupted", dict()}})},
        {TransportError(Case::terminationImminent), dict({{"terminationImminent", dict()}})},
        {TransportError(Case::insecure), dict({{"insecure", dict()}})},
        {TransportError(Case::clientNotConnected), dict({{"clientNotConnected", dict()}})},
        {TransportError(Case::sequenceFinished), dict({{"sequenceFinished", dict()}})},
        {TransportError(Case::encodingError, "e"), described("encodingError", "e")},
        {TransportError(Case::decodingError, "d"), described("decodingError", "d")},
        {TransportError::routeNotRegistered({"a", "b"}),
         dict({{"routeNotRegistered", dict({{"routeName", array({str("a"), str("b")})}})}})},
        {TransportError::routeMismatch({"a"}, "m"),
         dict({{"routeMismatch", dict({{"routeName", array({str("a")})}, {"description", str("m")}})}})},
        {TransportError(Case::conflictingClientRequirements),
         dict({{"conflictingClientRequirements", dict()}})},
        {TransportError(Case::misconfiguredServer, "s"), described("misconfiguredServer", "s")},
        {TransportError::handlerError(failure),
         dict({{"handlerError", dict({{"_0", dict({{"localizedDescription", str("failed")},
                                                   {"typeName", str("NSError")}})}})}})},
        {TransportError(Case::misconfiguredClient, "c"), described("misconfiguredClient", "c")},
        {TransportError(Case::internalFailure, "i"), described("internalFailure", "i")},
        {TransportError(Case::unknown, "u"), described("unknown", "u")},
    };
    for (const Row& row : rows) {
        Object encoded = ValueCoder::encode(row.error);
        EXPECT_EQ(encoded, row.wire) << row.error.description();
        // Decodes the handwritten wire form, not the freshly encoded object, so matching mistakes
        // in the encoder and the decoder cannot cancel each other out.
        TransportError decoded = ValueCoder::decode<TransportError>(row.wire);
        EXPECT_EQ(decoded.description(), row.error.description());
    }
}

TEST(TransportErrorTest, DescriptionsShowCaseAndPayload) {
    EXPECT_EQ(TransportError::routeMismatch({"setChecksum"}, "why").description(),
              "routeMismatch(routeName: [\"setChecksum\"], description: \"why\")");
    EXPECT_EQ(TransportError(Case::insecure).description(), "insecure");
    // Wrapping keeps the original error beside its generic text, so the detail "Checksum is empty"
    // appears in the description under underlyingError even though localizedDescription doesn't
    // mention it.
    HandlerFailure failure = HandlerFailure::wrap(XPCActionError::MissingChecksum("Checksum is empty"));
    EXPECT_EQ(TransportError::handlerError(failure).description(),
              "handlerError(HandlerFailure(localizedDescription: \"The operation couldn\u2019t be completed. "
              "(XPCActionError error 0.)\", typeName: \"XPCActionError\", underlyingError: "
              "MissingChecksum(\"Checksum is empty\")))");
    // The localized text drops the payload and gives a case number instead. Here 12 is the
    // position of handlerError in the wire form table above, counted from zero, so inserting a
    // case before it would change this text.
    EXPECT_EQ(TransportError::handlerError(failure).localizedDescription(),
              "The operation couldn\u2019t be completed. (TransportError error 12.)");
}

TEST(TransportErrorTest, DecodingNeedsOneCaseKeyAndItsPayloadKeys) {
    struct Row {
        Object wire;
        std::string description;
    };
    // The first row has two case keys, which leaves the case ambiguous and is refused before a
    // payload matters. The other rows have one valid case but an incomplete payload, and the path
    // grows with depth: the key missing inside _0 of handlerError is reported at handlerError._0.
    const Row rows[] = {
        {dict({{"insecure", dict()}, {"unknown", described("unknown", "u")}}),
         "Invalid number of keys found, expected one. (coding path: <root>)"},
        {dict({{"routeMismatch", dict({{"routeName", array({str("a")})}})}}),
         "Key not found: description (coding path: routeMismatch)"},
        {dict({{"handlerError", dict({{"_0", dict({{"typeName", str("X")}})}})}}),
         "Key not found: localizedDescription (coding path: handlerError._0)"},
    };
    for (const Row& row : rows) {
        auto error = thrownBy<DecodingError>([&] { ValueCoder::decode<TransportError>(row.wire); });
        ASSERT_TRUE(error) << row.description;
        EXPECT_EQ(error->description(), row.description);
    }
}

TEST(TransportErrorTest, AnyErrorBecomesATransportError) {
    // The parameter is taken by value with a deduced type, so make_exception_ptr stores the
    // concrete error type and from can tell the types apart when it examines the exception.
    auto wrapped = [](auto thrown) { return TransportError::from(std::make_exception_ptr(thrown)); };

    // An error that already is a TransportError comes through with its case and payload unchanged,
    // not nested in another case.
    EXPECT_EQ(wrapped(TransportError::routeNotRegistered({"x"})).description(),
              "routeNotRegistered(routeName: [\"x\"])");
    TransportError handler = wrapped(HandlerFailure::wrap(XPCActionError::InvalidChecksum("abc")));
    ASSERT_EQ(handler.errorCase(), Case::handlerError);
    EXPECT_EQ(handler.handlerFailure()->errorTypeName(), "XPCActionError");

    // The detail is the full description including the coding path, so the place of the failure is
    // kept although the error is reduced to a case and a text.
    TransportError decoding = wrapped(DecodingError::keyNotFound({"__route"}, "expectsReply"));
    EXPECT_EQ(decoding.errorCase(), Case::decodingError);
    EXPECT_EQ(decoding.detail(), "Key not found: expectsReply (coding path: __route)");
    TransportError encoding = wrapped(transport::EncodingError({}, "Silent did not encode any values."));
    EXPECT_EQ(encoding.errorCase(), Case::encodingError);
    EXPECT_EQ(encoding.detail(), "Silent did not encode any values. (coding path: <root>)");

    // Errors without a case of their own become unknown. The detail joins a fixed prefix, the type
    // name and the description of the error, which keeps the domain and code readable.
    TransportError platformError =
        wrapped(platform::NSError("CustomHttpClient", 0, "All request strategies failed."));
    EXPECT_EQ(platformError.errorCase(), Case::unknown);
    EXPECT_EQ(
        platformError.detail(),
        "Unexpected error received: NSError Error Domain=CustomHttpClient Code=0 \"All request strategies "
        "failed.\" UserInfo={NSLocalizedDescription=All request strategies failed.}");
    // A standard exception takes the same fallback, with its type name followed by the text from
    // what().
    EXPECT_EQ(wrapped(std::runtime_error("boom")).detail(),
              "Unexpected error received: std::runtime_error boom");
}

TEST(TransportErrorTest, PlatformErrorObjectsMapToConnectionCases) {
    EXPECT_EQ(TransportError::fromXPCObject(Object::connectionInvalid()).errorCase(),
              Case::connectionInvalid);
    EXPECT_EQ(TransportError::fromXPCObject(Object::connectionInterrupted()).errorCase(),
              Case::connectionInterrupted);
    EXPECT_EQ(TransportError::fromXPCObject(Object::terminationImminent()).errorCase(),
              Case::terminationImminent);
    // An object that is not one of the three platform errors is no failure of the mapping itself:
    // it gives unknown, with the object printed in the detail.
    TransportError other = TransportError::fromXPCObject(str("hello"));
    EXPECT_EQ(other.errorCase(), Case::unknown);
    EXPECT_EQ(other.detail(), "Unexpected XPC object: <string: \"hello\">");
}
