/*
 * Exercises JSON decoding and encoding of records through JsonUtil, using a record declared here
 * and the program's SettingsContents. Rejected inputs are rows in tables that expectFailures
 * decodes one by one, comparing the error case and message of each. Accepted inputs are decoded
 * directly and compared member by member or as whole records. The schema a record declares drives
 * both directions, so its member order decides which error is reported first and how encoded text
 * is laid out.
 */
#include "Common/JsonUtil.hpp"

#include <gtest/gtest.h>

#include "Common/DataStructs.hpp"

namespace {

// Shaped as the update API's version record: two required texts and an optional one.
struct Release {
    std::string version;
    std::string download;
    std::optional<std::string> checksum;

    // The order of the members here matters beyond style: a record with several bad members
    // reports the first one listed, and encode writes the keys in this same order. Reordering them
    // changes the expected results below.
    static constexpr auto jsonSchema() {
        return json::schema<Release>("Release", json::Member{"version", &Release::version},
                                     json::Member{"download", &Release::download},
                                     json::Member{"checksum", &Release::checksum});
    }
};

using Case = JsonError::Case;

// The message must not be empty, because expectFailures looks at its last character to choose
// between an exact and a prefix comparison.
struct Failure {
    const char* json;
    Case errorCase;
    std::string message;
};

// Decodes each text as Record and expects a JsonError. An exception of another type is not caught
// here and ends the whole test, so the remaining rows would not run.
template <class Record>
void expectFailures(const std::vector<Failure>& failures) {
    for (const auto& f : failures) {
        SCOPED_TRACE(f.json);
        try {
            JsonUtil::parse<Record>(f.json);
            // Reached only when parse returned normally. The failure is non-fatal, so later rows
            // are still tried.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.errorCase(), f.errorCase);
            if (f.message.back() == '*') {
                // Searching backwards from position 0 can match only at the very start, which
                // makes this a "begins with" test. For "Data Corrupted: *" the star is dropped and
                // the remaining 16 characters are compared.
                EXPECT_EQ(error.message().rfind(f.message.substr(0, f.message.size() - 1), 0), 0u)
                    << error.message();
            } else {
                EXPECT_EQ(error.message(), f.message);
            }
        }
    }
}

TEST(JsonUtilTest, EachDecodingFailureBecomesItsJsonErrorWithAReadableMessage) {
    // A trailing "*" means "begins with".
    expectFailures<Release>({
        {"", Case::DataCorrupted,
         "Data Corrupted: The given data was not valid JSON (parse error at line 1, column 1: syntax error "
         "while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal)."},
        {"not json", Case::DataCorrupted,
         "Data Corrupted: The given data was not valid JSON (parse error at*"},
        {"{\"version\": \"1\"", Case::DataCorrupted, "Data Corrupted: *"},
        {"{\"version\": \"\xFF\", \"download\": \"u\"}", Case::DataCorrupted, "Data Corrupted: *"},
        {"{\"version\": \"1.0\"}", Case::KeyNotFound,
         "Key 'download' not found: No value associated with key \"download\"."},
        {"{\"version\": null, \"download\": \"u\"}", Case::ValueNotFound,
         "Value of type String not found: Expected String value but found null instead."},
        {"{\"version\": 2, \"download\": \"u\"}", Case::TypeMissMatch,
         "Type mismatch: String in Expected to decode String but found a number instead."},
        // Members are decoded in declaration order; the first problem wins.
        {"{\"version\": [\"1\"]}", Case::TypeMissMatch,
         "Type mismatch: String in Expected to decode String but found an array instead."},
        {"{\"download\": \"u\", \"version\": null}", Case::ValueNotFound,
         "Value of type String not found: *"},
        {"{\"version\": \"1\", \"download\": \"u\", \"checksum\": false}", Case::TypeMissMatch,
         "Type mismatch: String in Expected to decode String but found a boolean instead."},
        // Something other than an object where the record is expected.
        {"[]", Case::TypeMissMatch,
         "Type mismatch: Release in Expected to decode Release but found an array instead."},
        {"\"text\"", Case::TypeMissMatch,
         "Type mismatch: Release in Expected to decode Release but found a string instead."},
        {"42", Case::TypeMissMatch,
         "Type mismatch: Release in Expected to decode Release but found a number instead."},
        {"null", Case::ValueNotFound,
         "Value of type Release not found: Expected Release value but found null instead."},
    });
}

TEST(JsonUtilTest, OptionalMembersMayBeMissingOrNullAndUndeclaredMembersAreIgnored) {
    // "Version" holds a number, so matching keys without regard to case would end in a type
    // mismatch here instead of a decoded record.
    Release release = JsonUtil::parse<Release>(
        R"({"extra": {"deep": [1, null, true]}, "download": "https://x/p.pkg", "version": "2.1", "checksum": null,
            "Version": 7})");
    EXPECT_EQ(release.version, "2.1");
    EXPECT_EQ(release.download, "https://x/p.pkg");
    EXPECT_EQ(release.checksum, std::nullopt);

    // Every member of SettingsContents is optional, so an empty object decodes to the default
    // value.
    EXPECT_EQ(JsonUtil::parse<SettingsContents>("{}"), SettingsContents{});
    // Keys match exactly: no case or naming conversion.
    EXPECT_EQ(JsonUtil::parse<SettingsContents>(R"({"apibaseurl": "x", "Region": "eu", "SentryDsn": null})"),
              (SettingsContents{"eu", std::nullopt, std::nullopt}));
    // Being optional excuses only a missing or null value; a value of the wrong type is still an
    // error.
    expectFailures<SettingsContents>({
        {"{\"Region\": 1}", Case::TypeMissMatch, "Type mismatch: String in *"},
        {"[{\"ApiBaseUrl\": \"https://x\"}]", Case::TypeMissMatch, "Type mismatch: SettingsContents in *"},
    });
}

TEST(JsonUtilTest, EncodingWritesPresentMembersInDeclarationOrder) {
    Release release{"1.0", "https://x/\"p\".pkg", std::nullopt};
    // An absent optional is left out of the text altogether, not written as null.
    EXPECT_EQ(JsonUtil::encode(release), R"({"version":"1.0","download":"https://x/\"p\".pkg"})");
    release.checksum = "ab12";
    std::string encoded = JsonUtil::encode(release);
    EXPECT_EQ(encoded, R"({"version":"1.0","download":"https://x/\"p\".pkg","checksum":"ab12"})");
    EXPECT_EQ(JsonUtil::parse<Release>(encoded).checksum, "ab12");
}

TEST(JsonUtilTest, JsonErrorHasOnlyTheGenericDescription) {
    JsonError error(Case::TypeMissMatch, "Type mismatch: ...");
    // The message passed to the constructor shows up in description() but not in
    // localizedDescription().
    EXPECT_EQ(error.localizedDescription(), "The operation couldn\u2019t be completed. (JsonError error 2.)");
    EXPECT_EQ(error.description(), "TypeMissMatch(\"Type mismatch: ...\")");
}

}  // namespace
