/*
 * Checks the request dictionary that a client sends to a server, in both directions.
 * RequestMessage::build turns a route, an optional message and a bookmark into an XPC dictionary,
 * and RequestMessage::read turns such a dictionary back into a route, an id, a bookmark and a
 * payload that is decoded on demand. The failure table pins the exact decoding error for a damaged
 * request. The last test fixes what makes two routes equal, which decides how a route table finds
 * an entry.
 */
#include "Common/xpc/RequestMessage.hpp"

#include "Common/XPCHelper.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tarn::test::xpc;
using tarn::test::thrownBy;
using transport::Bytes;
using transport::DecodingError;
using transport::RequestMessage;
using transport::RouteSpec;

namespace {

const Bytes kBookmark{"book\0mark"};

}  // namespace

TEST(RequestMessageTest, SetChecksumRequestCarriesRouteIdMessageAndBookmark) {
    Object request = RequestMessage::build(XPCRoutes::setChecksum(), std::string("T"), kBookmark);

    ASSERT_TRUE(request.isDictionary());
    // The size check closes the format: the route, payload, bookmark and id examined below account
    // for all four keys, so an additional key would fail here.
    EXPECT_EQ(request.asDictionary()->size(), 4u);
    // The namespace is written as a one-key dictionary whose key is the case name and whose value
    // is empty. Types that the route lacks are written as null instead of being left out, and the
    // read side depends on that.
    EXPECT_EQ(*request.find("__route"), dict({{"namespace", dict({{"apiUser", dict()}})},
                                              {"pathComponents", array({str("setChecksum")})},
                                              {"messageType", str("String")},
                                              {"replyType", null()},
                                              {"sequentialReplyType", null()},
                                              {"expectsReply", boolean(false)}}));
    EXPECT_EQ(*request.find("__payload"), str("T"));
    EXPECT_EQ(*request.find("__client_bookmark"), data(kBookmark.bytes));
    const std::string* id = request.find("__request_id")->asString();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->size(), 36u);
    // Parsing the id and printing it again must give the same text. This proves more than the
    // length of 36 does, since it also requires the canonical spelling of the identifier.
    EXPECT_TRUE(transport::Uuid::parse(*id) && transport::Uuid::parse(*id)->text() == *id) << *id;

    // Same route, message and bookmark as before, so a differing id shows that the id is made
    // afresh for each build and is not derived from the content.
    Object next = RequestMessage::build(XPCRoutes::setChecksum(), std::string("T"), kBookmark);
    EXPECT_NE(*next.find("__request_id"), *request.find("__request_id"));
}

TEST(RequestMessageTest, ServerReadsBackWhatTheClientBuilt) {
    Object withMessage =
        RequestMessage::build(XPCRoutes::setPKGLocation(), std::string("/tmp/p.pkg"), kBookmark);
    RequestMessage read = RequestMessage::read(withMessage);
    // Route equality ignores the message and reply types, so this line alone would pass with wrong
    // types. The next two expectations check a type and the reply flag separately.
    EXPECT_EQ(read.route, XPCRoutes::setPKGLocation().spec());
    EXPECT_EQ(read.route.messageType, "String");
    EXPECT_FALSE(read.route.expectsReply);
    EXPECT_EQ(read.requestId.text(), *withMessage.find("__request_id")->asString());
    EXPECT_EQ(read.clientBookmark, kBookmark);
    EXPECT_EQ(read.decodePayload<std::string>(), "/tmp/p.pkg");

    // A route without a message gives a request with no payload, and reading it still succeeds.
    // The absence becomes an error when decodePayload is called, so a handler that expects a
    // message fails at that point.
    RequestMessage noop = RequestMessage::read(RequestMessage::build(transport::noopRoute(), kBookmark));
    EXPECT_EQ(noop.route.routeNamespace, transport::RouteNamespace::packageInternal);
    EXPECT_EQ(noop.route.pathComponents, std::vector<std::string>{"noop"});
    EXPECT_FALSE(noop.payload);
    auto missing = thrownBy<DecodingError>([&] { noop.decodePayload<std::string>(); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->debugDescription(), "Key not found: __payload");
}

TEST(RequestMessageTest, RequestsThatCannotBeReadFailToDecode) {
    Object valid = RequestMessage::build(XPCRoutes::installPKG(), kBookmark);
    // Both helpers start from a copy of the valid request, so a row carries a single defect. The
    // table relies on that copy being independent; otherwise the defect of one row would show up
    // in the following ones.
    auto without = [&](const char* key) {
        Object copy = valid;
        copy.asDictionary()->erase(key);
        return copy;
    };
    auto with = [&](const char* key, Object value) {
        Object copy = valid;
        copy.set(key, std::move(value));
        return copy;
    };
    // Null and missing are different here: a null sequentialReplyType means that the route has
    // none, while a route dictionary without the key is rejected.
    Object routeWithoutSequential = *valid.find("__route");
    routeWithoutSequential.asDictionary()->erase("sequentialReplyType");

    struct Row {
        Object request;
        std::string description;
    };
    // The coding path tells the two kinds of failure apart. A missing key is reported at the
    // dictionary that should hold it, so a lost __request_id gives <root>, while a bad value is
    // reported at its own key, so the text request-1 gives __request_id.
    const Row rows[] = {
        {without("__client_bookmark"), "Key not found: __client_bookmark (coding path: <root>)"},
        {with("__client_bookmark", str("/Applications/Lantrel.app")),
         "Expected data but found a string. (coding path: __client_bookmark)"},
        {with("__route", routeWithoutSequential),
         "Key not found: sequentialReplyType (coding path: __route)"},
        {with("__route", str("installPKG")),
         "Expected a dictionary but found a string. (coding path: __route)"},
        {without("__request_id"), "Key not found: __request_id (coding path: <root>)"},
        {with("__request_id", str("request-1")),
         "Attempted to decode UUID from invalid UUID string. (coding path: __request_id)"},
        {str("not a message"), "Expected a dictionary but found a string. (coding path: <root>)"},
    };
    for (const Row& row : rows) {
        auto error = thrownBy<DecodingError>([&] { RequestMessage::read(row.request); });
        ASSERT_TRUE(error) << row.description;
        EXPECT_EQ(error->description(), row.description);
    }
}

TEST(RequestMessageTest, RoutesAreTheSameByNamespaceAndPathOnly) {
    RouteSpec a{
        transport::RouteNamespace::apiUser, {"installPKG"}, true, {}, std::nullopt, "Bool", std::nullopt};
    // Shares namespace and path with the first route but differs in its flag, message type and
    // reply type, and must still compare equal.
    RouteSpec sameNameOtherTypes{
        transport::RouteNamespace::apiUser, {"installPKG"}, false, {}, "String", std::nullopt, std::nullopt};
    RouteSpec otherNamespace{transport::RouteNamespace::packageInternal,
                             {"installPKG"},
                             true,
                             {},
                             std::nullopt,
                             "Bool",
                             std::nullopt};
    // The path is compared as a whole, so a route that merely begins with the same component is a
    // different route.
    RouteSpec longerPath{transport::RouteNamespace::apiUser,
                         {"installPKG", "x"},
                         true,
                         {},
                         std::nullopt,
                         "Bool",
                         std::nullopt};
    EXPECT_EQ(a, sameNameOtherTypes);
    EXPECT_EQ(a, XPCRoutes::installPKG().spec());
    EXPECT_NE(a, otherNamespace);
    EXPECT_NE(a, longerPath);

    // Lookup in a hash set needs the hash to agree with equality. If the hash took in the message
    // or reply type, sameNameOtherTypes could land in another bucket and be missed although it
    // equals the stored route.
    std::unordered_set<RouteSpec> table{XPCRoutes::installPKG().spec(), XPCRoutes::setChecksum().spec()};
    EXPECT_TRUE(table.count(sameNameOtherTypes));
    EXPECT_FALSE(table.count(otherNamespace));
}
