/*
 * Writes replies as a server would and reads them back as a client would, checking both the
 * dictionary in between and the value or error that results. A reply holds the request id and then
 * a payload, an error or neither, and the route decides which of these is acceptable. The route
 * also decides whether a handler's error can return as its own type. Malformed replies are built
 * by hand, because the writing functions would not produce them.
 */
#include "Common/xpc/ReplyMessage.hpp"

#include "Common/XPCHelper.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

using namespace tarn::test::xpc;
using tarn::test::thrownBy;
using transport::HandlerFailure;
using transport::ReplyMessage;
using transport::TransportError;
using transport::Uuid;
using Case = TransportError::Case;

namespace {

// Parsed while the program starts and dereferenced without a check, so the literal must remain a
// valid UUID.
const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Packs the error as a failing handler's reply in three steps: wrap adds description and type
// name, from turns that into a handlerError, and setFailure stores it with the id under "__error".
Object handlerFailureReply(const XPCActionError& thrown) {
    Object reply = Object::dictionary();
    ReplyMessage::setFailure(reply, kId, TransportError::from(HandlerFailure::wrap(thrown)));
    return reply;
}

}  // namespace

TEST(ReplyMessageTest, SuccessfulRepliesHoldTheIdAndThePayloadOfRoutesWithAReply) {
    Object installed = Object::dictionary();
    ReplyMessage::setResult(installed, kId, true);
    EXPECT_EQ(installed, dict({{"__request_id", str(kId.text())}, {"__payload", boolean(true)}}));
    // The value returned is the decoded payload itself, here true.
    EXPECT_TRUE(ReplyMessage::read(XPCRoutes::installPKG(), installed));

    Object checksumSet = Object::dictionary();
    ReplyMessage::setSuccess(checksumSet, kId);
    EXPECT_EQ(checksumSet, dict({{"__request_id", str(kId.text())}}));
    // There is no value to compare: the test passes if this does not throw, which shows that the
    // id alone is a complete reply for this route.
    ReplyMessage::read(XPCRoutes::setChecksum(), checksumSet);
}

TEST(ReplyMessageTest, ActionErrorOnInstallPKGComesBackAsItself) {
    Object reply = handlerFailureReply(XPCActionError::InvalidChecksum("expected abc"));
    // Two levels use the "_0" key: the outer one holds the value of handlerError, the inner one
    // that of InvalidChecksum.
    EXPECT_EQ(
        *reply.find("__error"),
        dict(
            {{"handlerError",
              dict({{"_0", dict({{"localizedDescription",
                                  str("The operation couldn\u2019t be completed. (XPCActionError error 4.)")},
                                 {"typeName", str("XPCActionError")},
                                 {"underlyingError",
                                  dict({{"InvalidChecksum", dict({{"_0", str("expected abc")}})}})}})}})}}));

    // The caller gets the action error directly, not a TransportError around it, because
    // installPKG can rebuild the type named in the reply.
    auto error = thrownBy<XPCActionError>([&] { ReplyMessage::read(XPCRoutes::installPKG(), reply); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, XPCActionError::InvalidChecksum("expected abc"));
}

TEST(ReplyMessageTest, ActionErrorOnARouteWithoutDeclaredErrorsComesBackAsTheHandlerFailure) {
    Object reply = handlerFailureReply(XPCActionError::MissingChecksum("Checksum is empty"));
    // setChecksum declares no error types, so an error of the same form stays wrapped in the
    // TransportError. Its type name and description are still available to the caller.
    auto error = thrownBy<TransportError>([&] { ReplyMessage::read(XPCRoutes::setChecksum(), reply); });
    ASSERT_TRUE(error);
    ASSERT_EQ(error->errorCase(), Case::handlerError);
    EXPECT_EQ(error->handlerFailure()->underlyingState(), HandlerFailure::Underlying::noDecodingPossible);
    EXPECT_EQ(error->handlerFailure()->errorTypeName(), "XPCActionError");
    EXPECT_EQ(error->handlerFailure()->localizedDescription(),
              "The operation couldn\u2019t be completed. (XPCActionError error 0.)");
}

TEST(ReplyMessageTest, HandlerFailureOfAnotherTypeNameStaysWithoutUnderlyingError) {
    Object reply = handlerFailureReply(XPCActionError::FileNotFoundError("/tmp/p.pkg"));
    // Changes the type name in place and leaves the encoded underlying error intact. The value
    // could still be decoded as XPCActionError, so it is the name that prevents it.
    reply.asDictionary()
        ->at("__error")
        .asDictionary()
        ->at("handlerError")
        .asDictionary()
        ->at("_0")
        .set("typeName", str("InstallerError"));
    auto error = thrownBy<TransportError>([&] { ReplyMessage::read(XPCRoutes::installPKG(), reply); });
    ASSERT_TRUE(error);
    ASSERT_EQ(error->errorCase(), Case::handlerError);
    EXPECT_EQ(error->handlerFailure()->underlyingState(), HandlerFailure::Underlying::noDecodingPossible);
}

TEST(ReplyMessageTest, RepliesThatCannotBeReadFailWithTheTransportsError) {
    const Object id = str(kId.text());
    struct Row {
        const char* what;
        // A reference to a route's spec, so that one table can hold routes with different message
        // and reply types.
        const transport::RouteSpec& route;
        Object reply;
        Case errorCase;
        std::string detail;
    };
    const auto& installPKG = XPCRoutes::installPKG().spec();
    const auto& setChecksum = XPCRoutes::setChecksum().spec();
    // The coding path in a detail names the key where reading stopped, or <root> for the reply
    // itself. A payload on a route without reply is refused here because its instance holds "x";
    // an empty instance is accepted in the last test. An error sent by the server and the two
    // connection objects come out as their own cases, with an empty detail.
    const Row rows[] = {
        {"only the id on a route with a reply", installPKG, dict({{"__request_id", id}}),
         Case::internalFailure, "Response is not empty nor does it contain a payload or error"},
        {"id that is no UUID", installPKG, dict({{"__request_id", str("42")}, {"__payload", boolean(true)}}),
         Case::decodingError,
         "Attempted to decode UUID from invalid UUID string. (coding path: __request_id)"},
        {"no id", setChecksum, dict(), Case::decodingError,
         "Key not found: __request_id (coding path: <root>)"},
        {"payload on a route without reply", setChecksum,
         dict({{"__request_id", id}, {"__payload", dict({{"instance", dict({{"x", null()}})}})}}),
         Case::decodingError,
         "A reply on a route without reply carries a payload other than an empty instance. (coding path: "
         "__payload)"},
        {"error with two case keys", installPKG,
         dict({{"__request_id", id},
               {"__error", dict({{"insecure", dict()}, {"connectionInvalid", dict()}})}}),
         Case::decodingError, "Invalid number of keys found, expected one. (coding path: __error)"},
        {"error sent by the server", setChecksum,
         dict({{"__request_id", id},
               {"__error",
                dict({{"routeNotRegistered", dict({{"routeName", array({str("setChecksum")})}})}})}}),
         Case::routeNotRegistered, ""},
        {"not a dictionary", installPKG, str("reply"), Case::decodingError,
         "Expected a dictionary but found a string. (coding path: <root>)"},
        {"interrupted connection", installPKG, Object::connectionInterrupted(), Case::connectionInterrupted,
         ""},
        {"invalid connection", setChecksum, Object::connectionInvalid(), Case::connectionInvalid, ""},
    };
    for (const Row& row : rows) {
        // readContent takes the spec and not the typed route, so these failures show up before a
        // payload is decoded to the reply type.
        auto error = thrownBy<TransportError>([&] { ReplyMessage::readContent(row.route, row.reply); });
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->errorCase(), row.errorCase) << row.what << ": " << error->description();
        EXPECT_EQ(error->detail(), row.detail) << row.what;
    }
}

TEST(ReplyMessageTest, PayloadThatIsNotOfTheReplyTypeIsADecodingError) {
    // The text "true" is not converted to a boolean. The typed read is needed here, since the
    // route supplies the type to decode.
    Object reply = dict({{"__request_id", str(kId.text())}, {"__payload", str("true")}});
    auto error = thrownBy<TransportError>([&] { ReplyMessage::read(XPCRoutes::installPKG(), reply); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::decodingError);
    EXPECT_EQ(error->detail(), "Expected a boolean but found a string. (coding path: __payload)");
}

TEST(ReplyMessageTest, EmptyInstancePayloadOnARouteWithoutReplyIsASuccess) {
    Object reply = dict({{"__request_id", str(kId.text())}, {"__payload", dict({{"instance", dict()}})}});
    // The result is false because the empty instance counts as no payload, just as if the key were
    // absent.
    EXPECT_FALSE(ReplyMessage::readContent(XPCRoutes::setPKGLocation().spec(), reply));
}
