/*
 * Compares what a request carries and expects with what a handler takes and returns. Requests are
 * built from real routes and read back, then set against handler signatures in a table. A fit
 * gives no mismatch; otherwise the result is a routeMismatch error that names the route and
 * describes each disagreement.
 */
#include "Common/xpc/HandlerSignature.hpp"

#include "Common/XPCHelper.hpp"

#include <gtest/gtest.h>

using transport::HandlerSignature;
using transport::RequestMessage;

namespace {

// Passes the built message through read, so the tests compare a request as the receiving side gets
// it.
RequestMessage received(const platform::xpc::Object& message) {
    return RequestMessage::read(message);
}

}  // namespace

TEST(HandlerSignatureTest, RequestAndHandlerMustAgreeOnMessageAndReply) {
    const transport::Bytes bookmark{"b"};
    const RequestMessage setChecksum =
        received(RequestMessage::build(XPCRoutes::setChecksum(), std::string("T"), bookmark));
    const RequestMessage installPKG = received(RequestMessage::build(XPCRoutes::installPKG(), bookmark));
    // Just the payload of the copy is dropped; its route is still that of setChecksum. The
    // mismatch therefore has to come from the absent message.
    RequestMessage setChecksumWithoutMessage = setChecksum;
    setChecksumWithoutMessage.payload.reset();

    const std::string noMessage =
        "Request did not contain a message, but the handler registered with the server has a message "
        "parameter of "
        "type String.";
    const std::string unexpectedMessage =
        "Request had a message of type String, but the handler registered with the server does not have a "
        "message "
        "parameter.";
    const std::string noReply =
        "Request expects a reply of type Bool, but the handler registered with the server has no return "
        "value.";
    struct Row {
        const char* what;
        // Refers to the requests above rather than copying them, so they must outlive the rows.
        const RequestMessage& request;
        HandlerSignature handler;
        std::optional<std::string> description;
    };
    // In of<Message, Reply>, void stands for no message or no reply. The last row breaks both
    // rules at once: installPKG carries no message but expects a Bool, so both texts are given,
    // the message first, with a line break between.
    const Row rows[] = {
        {"matching message", setChecksum, HandlerSignature::of<std::string, void>(), std::nullopt},
        {"matching reply", installPKG, HandlerSignature::of<void, bool>(), std::nullopt},
        {"message missing", setChecksumWithoutMessage, HandlerSignature::of<std::string, void>(), noMessage},
        {"message not taken", setChecksum, HandlerSignature::of<void, void>(), unexpectedMessage},
        {"reply not given", installPKG, HandlerSignature::of<void, void>(), noReply},
        {"message missing and reply not given", installPKG, HandlerSignature::of<std::string, void>(),
         noMessage + "\n" + noReply},
    };
    for (const Row& row : rows) {
        auto mismatch = row.handler.mismatch(row.request);
        // Fatal on purpose: if a mismatch appeared where none is expected, the code below would
        // dereference an empty description.
        ASSERT_EQ(mismatch.has_value(), row.description.has_value()) << row.what;
        if (mismatch) {
            EXPECT_EQ(mismatch->errorCase(), transport::TransportError::Case::routeMismatch);
            EXPECT_EQ(mismatch->routeName(), row.request.route.pathComponents) << row.what;
            EXPECT_EQ(mismatch->detail(), *row.description) << row.what;
        }
    }
}
