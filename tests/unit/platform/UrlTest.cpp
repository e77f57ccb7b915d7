/*
 * Pins down which texts parse as URLs, how a URL splits into parts, and how file paths turn into
 * URLs and back.
 */
#include "Platform/Url.hpp"

#include <gtest/gtest.h>

using platform::Url;

TEST(UrlTest, ParseFollowsTheClassicRule) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A percent sign needs two hexadecimal digits, so %20 passes while %2 and %zz fail. One
    // fragment mark is accepted, a second is not, and raw non-ASCII bytes are refused.
    const Case cases[] = {
        {"", false},
        {"https://example.com/api/v1", true},
        {"https://", true},
        {"example.com/path", true},  // relative, no scheme
        {"has space", false},
        {"https://example.com/a b", false},
        {"https://example.com/%20ok", true},
        {"https://example.com/%2", false},
        {"https://example.com/%zz", false},
        {"https://example.com/a#frag", true},
        {"https://example.com/a#b#c", false},
        {"https://example.com/{x}", false},
        {"https://example.com/\xC3\xA9", false},
        {"http://[::1]:8080/x", true},
    };
    for (const auto& c : cases) {
        // The quotes make the empty text visible in a failure message.
        EXPECT_EQ(Url::parse(c.text).has_value(), c.valid) << '"' << c.text << '"';
    }
}

TEST(UrlTest, PartsOfAnAbsoluteUrl) {
    auto url = Url::parse("https://user@host.example:8443/api//v1/?q=1#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "host.example");
    // The path drops its trailing slash but keeps the double one, while the component list below
    // skips the empty piece between the two slashes and starts with the root.
    EXPECT_EQ(url->path(), "/api//v1");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "api", "v1"}));
    EXPECT_EQ(Url::parse("relative/path")->scheme(), "");
}

TEST(UrlTest, FileUrlsEncodeAndDecodeTheirPath) {
    Url file = Url::fileURL("/Volumes/Lantrel Disk/.settings.json");
    EXPECT_EQ(file.absoluteString(), "file:///Volumes/Lantrel%20Disk/.settings.json");
    EXPECT_TRUE(file.isFileURL());
    // The space is encoded as %20 in the URL text and decoded again in the path.
    EXPECT_EQ(file.path(), "/Volumes/Lantrel Disk/.settings.json");
    EXPECT_EQ(file.lastPathComponent(), ".settings.json");

    Url folder = Url::fileURL("/Users/me", true).appendingPathComponent("Library").appendingPathComponent("Logs");
    // Appending to a folder URL puts exactly one slash between the parts.
    EXPECT_EQ(folder.absoluteString(), "file:///Users/me/Library/Logs");
    EXPECT_EQ(folder.pathComponents(), (std::vector<std::string>{"/", "Users", "me", "Library", "Logs"}));
    EXPECT_EQ(Url::fileURL("/").pathComponents(), (std::vector<std::string>{"/"}));
}
