/*
 * Follows a handler's error from wrapping through its encoded dictionary to the error rebuilt on
 * the receiving side. Rebuilding depends on the types declared in the decoding context: a type
 * must match the received name and decode the value, and exactly one may do so. The other outcomes
 * leave a state that says why there is no underlying error, while the description stays readable.
 */
#include "Common/xpc/HandlerFailure.hpp"

#include "Common/XPCHelper.hpp"
#include "Common/xpc/DeclaredErrorType.hpp"
#include "Common/xpc/ValueCoder.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

using namespace tarn::test::xpc;
using transport::DeclaredErrorType;
using transport::HandlerFailure;
using transport::ValueCoder;
using Underlying = HandlerFailure::Underlying;

namespace {

// A second error type that reads the same dictionaries as XPCActionError, to make two decodings possible.
class LookAlikeError : public platform::CaseErrorOf<LookAlikeError, XPCActionErrorCase> {
  public:
    LookAlikeError() : CaseErrorOf(Case::MissingChecksum) {}
    // Giving the same name as XPCActionError is what makes the two types compete for one received
    // error.
    std::string typeName() const override { return "XPCActionError"; }

  protected:
    std::string caseName() const override { return "MissingChecksum"; }
};

}  // namespace

template <>
struct transport::Coding<LookAlikeError> {
    static std::string typeName() { return "XPCActionError"; }
    static void encode(const LookAlikeError&, Encoder& encoder) { encoder.enumCase("MissingChecksum"); }
    static LookAlikeError decode(const Decoder& decoder) {
        // The decoded value is thrown away: the call is there so that this type fails on whatever
        // XPCActionError cannot decode.
        decoder.decode<XPCActionError>();
        return {};
    }
};

TEST(HandlerFailureTest, WrapsTheThrownErrorWithItsDescriptionAndTypeName) {
    HandlerFailure codable = HandlerFailure::wrap(XPCActionError::InvalidChecksum("abc"));
    // The case name becomes the single key of the underlying error, and its unnamed value goes
    // under "_0": InvalidChecksum("abc") gives {InvalidChecksum: {_0: "abc"}}.
    EXPECT_EQ(ValueCoder::encode(codable),
              dict({{"localizedDescription",
                     str("The operation couldn\u2019t be completed. (XPCActionError error 4.)")},
                    {"typeName", str("XPCActionError")},
                    {"underlyingError", dict({{"InvalidChecksum", dict({{"_0", str("abc")}})}})}}));

    // A file error while hashing the package is no codable type: it travels without underlying error.
    HandlerFailure plain =
        HandlerFailure::wrap(platform::NSError("NSCocoaErrorDomain", 260, "No such file."));
    EXPECT_EQ(ValueCoder::encode(plain),
              dict({{"localizedDescription", str("No such file.")}, {"typeName", str("NSError")}}));
}

TEST(HandlerFailureTest, RebuildsTheUnderlyingErrorOnlyAsADeclaredTypeOfTheReceivedName) {
    Object underlying = ValueCoder::encode(XPCActionError::FileNotFoundError("/tmp/p.pkg"));
    // Builds the encoded form by hand, so that the type name and the underlying value can
    // contradict each other; without a value the key is left out altogether.
    auto failure = [&](const char* typeName, std::optional<Object> value) {
        Object encoded = dict({{"localizedDescription", str("text")}, {"typeName", str(typeName)}});
        if (value) {
            encoded.set("underlyingError", *value);
        }
        return encoded;
    };
    const std::vector<DeclaredErrorType> none;
    const std::vector<DeclaredErrorType> action = {DeclaredErrorType::of<XPCActionError>()};
    const std::vector<DeclaredErrorType> twoOfOneName = {DeclaredErrorType::of<XPCActionError>(),
                                                         DeclaredErrorType::of<LookAlikeError>()};
    struct Row {
        const char* what;
        Object encoded;
        // A reference, so the vectors above must outlive the rows.
        const std::vector<DeclaredErrorType>& declared;
        Underlying state;
    };
    // The "other type name" row carries a value that XPCActionError could decode, so the name
    // alone rules it out. In "does not decode" the name fits but "Other" is no known case. In the
    // last row both declared types accept the value, and neither is preferred.
    const Row rows[] = {
        {"declared and named", failure("XPCActionError", underlying), action, Underlying::available},
        {"absent", failure("XPCActionError", std::nullopt), action, Underlying::notEncoded},
        {"no declared types", failure("XPCActionError", underlying), none, Underlying::noDecodingPossible},
        {"other type name", failure("InstallerError", underlying), action, Underlying::noDecodingPossible},
        {"does not decode", failure("XPCActionError", dict({{"Other", dict()}})), action,
         Underlying::noDecodingPossible},
        {"two decodings of one name",
         failure("XPCActionError", ValueCoder::encode(XPCActionError::MissingChecksum("x"))), twoOfOneName,
         Underlying::multipleDecodingsPossible},
    };
    for (const Row& row : rows) {
        transport::DecodingContext context{row.declared};
        HandlerFailure decoded = ValueCoder::decode<HandlerFailure>(row.encoded, context);
        EXPECT_EQ(decoded.underlyingState(), row.state) << row.what;
        EXPECT_EQ(decoded.localizedDescription(), "text") << row.what;
        // An error object may be present in the available state alone; the other states must give
        // null.
        EXPECT_EQ(decoded.underlyingError() != nullptr, row.state == Underlying::available) << row.what;
    }

    transport::DecodingContext context{action};
    HandlerFailure available =
        ValueCoder::decode<HandlerFailure>(failure("XPCActionError", underlying), context);
    try {
        // raise throws the rebuilt error as its concrete type, which lets the catch below select
        // XPCActionError and compare its value.
        available.underlyingError()->raise();
        FAIL() << "nothing thrown";
    } catch (const XPCActionError& error) {
        EXPECT_EQ(error, XPCActionError::FileNotFoundError("/tmp/p.pkg"));
    }
}
