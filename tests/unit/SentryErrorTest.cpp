#include "SentryClient/SentryError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "Platform/DeviceInfo.hpp"

using nlohmann::json;
using ::testing::MatchesRegex;

namespace {

std::string thisHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::vector<std::string> memberNames(const json& object) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object.items()) {
        names.push_back(name);
    }
    return names;
}

TEST(SentryErrorTest, EventWithExceptionAndUserHasSevenMembersAndSevenTags) {
    platform::Exception culprit("Download failed", "", {"0 frame one", "1 frame two", "2 frame three"});
    SentryError event(SentryUser("jane"), "staging", "Download failed", culprit);
    const std::string text = event.toJson();

    json parsed = json::parse(text);
    EXPECT_EQ(parsed.dump(), text) << "compact, no white space between tokens";
    EXPECT_THAT(memberNames(parsed),
                ::testing::UnorderedElementsAre("timestamp", "message", "tags", "exception", "extra", "level",
                                                "environment"));
    EXPECT_EQ(parsed["message"], "Download failed");
    EXPECT_EQ(parsed["timestamp"], event.timestamp());
    EXPECT_EQ(parsed["level"], "error");
    EXPECT_EQ(parsed["environment"], "staging");
    EXPECT_EQ(parsed["exception"], json({{"type", "NSException"}, {"value", "Download failed"}}));
    EXPECT_EQ(parsed["extra"], json({{"stack", "0 frame one\n1 frame two\n2 frame three"}}));

    const json& tags = parsed["tags"];
    EXPECT_THAT(memberNames(tags),
                ::testing::UnorderedElementsAre("platform", "OSVersion", "MachineModel", "OSBuild",
                                                "BinaryVersion", "server_name", "User"));
    EXPECT_EQ(tags["platform"], "darwin");
    EXPECT_THAT(tags["OSVersion"].get<std::string>(), MatchesRegex("macOS [0-9]+\\.[0-9]+\\.[0-9]+"));
    EXPECT_EQ(tags["OSBuild"], platform::device::operatingSystemVersionString());
    EXPECT_EQ(tags["BinaryVersion"], "2.5.1");
    EXPECT_EQ(tags["server_name"], thisHostName());
    EXPECT_EQ(tags["User"], "jane");
    const std::string model = tags["MachineModel"];
    EXPECT_TRUE(model.empty() || (model.back() != '\n' && model.back() != '\0')) << model;
}

TEST(SentryErrorTest, EventWithoutExceptionOrUserHasEmptyExceptionAndStackAndSixTags) {
    SentryError event(std::nullopt, "", "Unable to find settings", std::nullopt);
    json parsed = json::parse(event.toJson());
    EXPECT_TRUE(parsed["exception"].is_object());
    EXPECT_TRUE(parsed["exception"].empty());
    EXPECT_EQ(parsed["extra"], json({{"stack", ""}}));
    EXPECT_EQ(parsed["environment"], "");
    EXPECT_EQ(parsed["tags"].size(), 6u);
    EXPECT_FALSE(parsed["tags"].contains("User"));
    EXPECT_EQ(event.extraTags(), (std::map<std::string, std::string>{{"stack", ""}}));
}

TEST(SentryErrorTest, TimestampIsTheMomentOfBuildingInUtcWithMilliseconds) {
    auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    SentryError event(SentryUser("jane"), "staging", "m", std::nullopt);
    auto after = std::chrono::system_clock::now();

    const std::string& stamp = event.timestamp();
    ASSERT_THAT(stamp, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
    std::tm utc{};
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr);
    auto moment = std::chrono::system_clock::from_time_t(timegm(&utc)) +
                  std::chrono::milliseconds(std::stoi(stamp.substr(20, 3)));
    EXPECT_GE(moment, before);
    EXPECT_LE(moment, after);
}

TEST(SentryErrorTest, TextThatIsNoUtf8StillGivesAnEventWithReplacementCharacters) {
    SentryError event(SentryUser("j\xff"), "staging", "bad \xc3 byte", std::nullopt);
    json parsed = json::parse(event.toJson());
    EXPECT_EQ(parsed["message"], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(parsed["tags"]["User"], "j\xEF\xBF\xBD");
}

}  // namespace
