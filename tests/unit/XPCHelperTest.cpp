#include "Common/XPCHelper.hpp"

#include "Common/xpc/ValueCoder.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

using namespace tarn::test::xpc;
using tarn::test::thrownBy;
using transport::DecodingError;
using transport::ValueCoder;

namespace {

Object routeDictionary(const char* path, Object messageType, Object replyType, bool expectsReply) {
    return dict({{"namespace", dict({{"apiUser", dict()}})},
                 {"pathComponents", array({str(path)})},
                 {"messageType", std::move(messageType)},
                 {"replyType", std::move(replyType)},
                 {"sequentialReplyType", null()},
                 {"expectsReply", boolean(expectsReply)}});
}

}  // namespace

TEST(XPCHelperTest, RoutesEncodeToTheirRouteDictionaries) {
    struct Row {
        const transport::RouteSpec& route;
        Object expected;
    };
    const Row rows[] = {
        {XPCRoutes::uninstall().spec(), routeDictionary("uninstall", null(), null(), false)},
        {XPCRoutes::installPKG().spec(), routeDictionary("installPKG", null(), str("Bool"), true)},
        {XPCRoutes::setChecksum().spec(), routeDictionary("setChecksum", str("String"), null(), false)},
        {XPCRoutes::setPKGLocation().spec(), routeDictionary("setPKGLocation", str("String"), null(), false)},
    };
    for (const Row& row : rows) {
        Object encoded = ValueCoder::encode(row.route);
        EXPECT_EQ(encoded, row.expected) << encoded.description();
    }
    ASSERT_EQ(XPCRoutes::installPKG().spec().errorTypes.size(), 1u);
    EXPECT_EQ(XPCRoutes::installPKG().spec().errorTypes[0].typeName, "XPCActionError");
    EXPECT_TRUE(XPCRoutes::setChecksum().spec().errorTypes.empty());
    EXPECT_EQ(&XPCRoutes::installPKG(), &XPCRoutes::installPKG());
}

TEST(XPCHelperTest, ActionErrorEncodesAsOneCaseKeyWithUnlabelledTexts) {
    EXPECT_EQ(ValueCoder::encode(XPCActionError::InvalidChecksum("T")),
              dict({{"InvalidChecksum", dict({{"_0", str("T")}})}}));
    EXPECT_EQ(ValueCoder::encode(XPCActionError::InstallPKGError("M", "O")),
              dict({{"InstallPKGError", dict({{"_0", str("M")}, {"_1", str("O")}})}}));

    const XPCActionError all[] = {
        XPCActionError::MissingChecksum("no checksum"), XPCActionError::MissingLocation("no path"),
        XPCActionError::InstallPKGError("installer failed", ""), XPCActionError::FileNotFoundError("/p.pkg"),
        XPCActionError::InvalidChecksum("abc")};
    for (const XPCActionError& error : all) {
        EXPECT_EQ(ValueCoder::decode<XPCActionError>(ValueCoder::encode(error)), error)
            << error.description();
    }
}

TEST(XPCHelperTest, ActionErrorDecodingFailures) {
    struct Row {
        const char* what;
        Object encoded;
        DecodingError::Case errorCase;
        std::string description;
    };
    const std::string invalidCount = "Invalid number of keys found, expected one. (coding path: <root>)";
    const Row rows[] = {
        {"not a dictionary", str("InvalidChecksum"), DecodingError::Case::typeMismatch,
         "Expected a dictionary but found a string. (coding path: <root>)"},
        {"empty", dict(), DecodingError::Case::typeMismatch, invalidCount},
        {"two case keys",
         dict({{"MissingChecksum", dict({{"_0", str("a")}})}, {"InvalidChecksum", dict({{"_0", str("b")}})}}),
         DecodingError::Case::typeMismatch, invalidCount},
        {"other letter case", dict({{"invalidChecksum", dict({{"_0", str("a")}})}}),
         DecodingError::Case::typeMismatch, invalidCount},
        {"payload not a dictionary", dict({{"InvalidChecksum", str("a")}}), DecodingError::Case::typeMismatch,
         "Expected a dictionary but found a string. (coding path: InvalidChecksum)"},
        {"second text missing", dict({{"InstallPKGError", dict({{"_0", str("M")}})}}),
         DecodingError::Case::keyNotFound, "Key not found: _1 (coding path: InstallPKGError)"},
        {"text is a boolean", dict({{"InstallPKGError", dict({{"_0", boolean(true)}, {"_1", str("O")}})}}),
         DecodingError::Case::typeMismatch,
         "Expected a string but found a boolean. (coding path: InstallPKGError._0)"},
    };
    for (const Row& row : rows) {
        auto error = thrownBy<DecodingError>([&] { ValueCoder::decode<XPCActionError>(row.encoded); });
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->errorCase(), row.errorCase) << row.what;
        EXPECT_EQ(error->description(), row.description) << row.what;
    }
}

TEST(XPCHelperTest, ActionErrorDecodingIgnoresKeysThatAreNoCaseNames) {
    Object encoded = dict({{"InvalidChecksum", dict({{"_0", str("abc")}, {"_7", str("extra")}})},
                           {"Reason", dict({{"_0", str("ignored")}})}});
    EXPECT_EQ(ValueCoder::decode<XPCActionError>(encoded), XPCActionError::InvalidChecksum("abc"));
}

TEST(XPCHelperTest, ActionErrorsAreEqualOnlyInCaseAndEveryText) {
    EXPECT_EQ(XPCActionError::InstallPKGError("M", "O"), XPCActionError::InstallPKGError("M", "O"));
    EXPECT_NE(XPCActionError::MissingChecksum("x"), XPCActionError::MissingLocation("x"));
    EXPECT_NE(XPCActionError::InstallPKGError("M", "O1"), XPCActionError::InstallPKGError("M", "O2"));
    EXPECT_NE(XPCActionError::InvalidChecksum("a"), XPCActionError::InvalidChecksum("b"));
}

TEST(XPCHelperTest, ActionErrorDescriptionsNameTypeAndCase) {
    XPCActionError error = XPCActionError::InvalidChecksum("abc");
    EXPECT_EQ(error.typeName(), "XPCActionError");
    EXPECT_EQ(error.localizedDescription(),
              "The operation couldn\u2019t be completed. (XPCActionError error 4.)");
    EXPECT_EQ(XPCActionError::InstallPKGError("M", "O").description(), "InstallPKGError(\"M\", \"O\")");
}
