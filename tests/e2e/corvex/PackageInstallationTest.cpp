// The helper's package installation with installer fixtures in place of /usr/sbin/installer, run
// in-process by the install probe so that the time-out can be shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/e2e/corvex/HelperScenario.hpp"

using nlohmann::json;
using tarn::test::HelperScenario;

namespace {

// The package lies where the app leaves it, in the account's caches folder.
const std::string kPackage = "/Users/pkg/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg";

struct Installation {
    json outcome;
    std::string digest;  // the package's
    bool installerStarted = false;
    std::string copiesLeft;
};

// Makes the package, puts the fixture (bash, after a line that notes its start) in place of the
// installer, runs any further set-up and then the probe, whose arguments may name the package's digest as
// "$DIGEST".
Installation install(const std::string& fixture, const std::string& probeArguments,
                     const std::string& setUp = "") {
    HelperScenario scenario;
    auto outcome = scenario.run("PACKAGE=" + kPackage + R"SH(
package_at "$PACKAGE"
echo -n "$DIGEST" > "$OUT/digest"
fake_installer ': > "$OUT/installer-started"
)SH" + fixture + "'\n" + setUp + "\n\"$PROBE\" " +
                                probeArguments + R"SH( > "$OUT/outcome"
copies_left > "$OUT/copies-left"
)SH");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    Installation result;
    result.outcome = json::parse(scenario.text("outcome"), nullptr, false);
    result.digest = scenario.text("digest");
    result.installerStarted = scenario.has("installer-started");
    result.copiesLeft = scenario.text("copies-left");
    return result;
}

json failure(const std::string& type, const std::vector<std::string>& texts) {
    return {{"type", type}, {"texts", texts}};
}

// An error enumeration's outcome without its description, which repeats the texts.
json essentials(json outcome) {
    if (outcome.contains("texts")) {
        outcome.erase("description");
    }
    return outcome;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

TEST(PackageInstallationTest, TheInstallersOutcomeBecomesTheReplyOrTheInstallerError) {
    TARN_REQUIRE_SANDBOX();
    const std::string failed = "Package installation failed with exit code ";
    struct Case {
        std::string name;
        std::string variant;
        std::string fixture;
        std::string timeout;
        json expected;
    };
    const Case cases[] = {
        {"success", "actions", "exit 0", "10", {{"result", true}}},
        {"success from the command line", "cli", "exit 0", "10", {{"done", true}}},
        {"exit 1 with output on both streams", "actions", "echo \"out\"; echo \"err\" >&2; exit 1", "10",
         failure("XPCActionError", {failed + "1. " + kPackage, "out\nerr\n"})},
        {"exit 1 from the command line", "cli", "echo \"out\"; exit 1", "10",
         failure("InstallerError", {failed + "1. " + kPackage, "out\n"})},
        {"running past the deadline", "actions", "echo \"started\"; exec sleep 30", "1",
         failure("XPCActionError", {"Unable to install PKG at this time. Timed out", "started\n"})},
        {"output that is no UTF-8", "actions", "printf \"bad \\xff\\xfe\\n\"; exit 2", "10",
         failure("XPCActionError", {failed + "2. " + kPackage, ""})},
        {"a megabyte of output", "actions", "head -c 1048576 /dev/zero | tr \"\\0\" x; exit 3", "10",
         failure("XPCActionError", {failed + "3. " + kPackage, std::string(1 << 20, 'x')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        auto result = install(c.fixture, c.variant + " \"$PACKAGE\" \"$DIGEST\" " + c.timeout);
        EXPECT_EQ(essentials(result.outcome), c.expected);
        EXPECT_TRUE(result.installerStarted);
        EXPECT_EQ(result.copiesLeft, "");
        // Terminated at its deadline rather than left to sleep; a stalled pipe would wait for the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
}

TEST(PackageInstallationTest, APackageThatFailsItsChecksNeverReachesTheInstaller) {
    TARN_REQUIRE_SANDBOX();
    const std::string mismatch = "PKG file checksum does not match expected checksum. Expected: ";
    const std::string missing = "PKG file does not exist at the location";
    struct Case {
        std::string name;
        std::string arguments;
        std::string setUp;
        std::function<json(const std::string& digest)> expected;
    };
    const Case cases[] = {
        {"no location set", "actions '' \"$DIGEST\" 10", "",
         [&](auto&) { return failure("XPCActionError", {missing}); }},
        {"no checksum set", "actions \"$PACKAGE\" '' 10", "",
         [&](auto& digest) { return failure("XPCActionError", {mismatch + ", Got: " + digest}); }},
        {"upper-case checksum", "actions \"$PACKAGE\" \"${DIGEST^^}\" 10", "",
         [&](auto& digest) {
             return failure("XPCActionError", {mismatch + upper(digest) + ", Got: " + digest});
         }},
        {"record without checksum", "cli \"$PACKAGE\" --none 10", "",
         [&](auto& digest) { return failure("InstallerError", {mismatch + ", Got: " + digest}); }},
        {"missing package", "cli /Users/pkg/none.pkg \"$DIGEST\" 10", "",
         [&](auto&) { return failure("InstallerError", {missing}); }},
        // Reading for the digest fails with the platform's error naming the given path: a folder, and a
        // symbolic link, which is never followed.
        {"a folder", "actions /Users/pkg \"$DIGEST\" 10", "",
         [&](auto&) {
             return json{{"type", "NSError"}, {"code", 256}};
         }},
        {"a link to the package", "actions /Users/pkg/link.pkg \"$DIGEST\" 10",
         "ln -s \"$PACKAGE\" /Users/pkg/link.pkg",
         [&](auto&) {
             return json{{"type", "NSError"}, {"code", 256}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = install("exit 0", c.arguments, c.setUp);
        json outcome = essentials(result.outcome);
        if (outcome.value("type", "") == "NSError") {
            EXPECT_NE(outcome.value("description", "").find("NSFilePath=/Users/pkg"), std::string::npos)
                << outcome.dump();
            outcome.erase("description");
        }
        EXPECT_EQ(outcome, c.expected(result.digest));
        EXPECT_FALSE(result.installerStarted);
        EXPECT_EQ(result.copiesLeft, "");
    }
}

TEST(PackageInstallationTest, ThePackageCannotBeSwappedBetweenItsCheckAndTheInstallerRun) {
    TARN_REQUIRE_SANDBOX();
    // The fixture does what anyone who can write the caches folder could: it replaces the checked
    // package, then looks at what it was handed to install.
    auto result = install(R"SH(
printf "replaced" > "/Users/pkg/Library/Caches/TarnwickDesktop/TarnwickDesktop.pkg"
handed=$(sha256sum "$2" | cut -d" " -f1)
[ "$handed" = "$(cat "$OUT/digest")" ] || { echo "handed $handed"; exit 1; }
)SH",
                          "actions \"$PACKAGE\" \"$DIGEST\" 10");
    EXPECT_EQ(result.outcome, json({{"result", true}}));
    EXPECT_TRUE(result.installerStarted);
    EXPECT_EQ(result.copiesLeft, "");
}
