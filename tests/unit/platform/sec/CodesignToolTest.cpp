/*
 * Runs the signing tool as a separate program and compares its exit status, its output and the
 * files it leaves. Signing tests work on copies of probes in a temporary directory, while display
 * and verify read the probes in place. The results of signing are read back through StaticCode,
 * and once by running the signed program itself. The statuses tell apart success (0), a failed
 * operation (1) and an incomplete command line (2).
 */
#include <gtest/gtest.h>
#include <filesystem>

#include "Platform/Subprocess.hpp"
#include "Platform/sec/StaticCode.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using namespace tarn::test::codesigning;
using platform::ChildOutput;
using platform::Subprocess;
using tarn::test::TempDir;

namespace {

struct Run {
    int status;
    std::string output;
};

// Reads the output to its end before waiting, since a child that fills the pipe would otherwise
// block and never exit.
Run run(const std::string& program, const std::vector<std::string>& arguments) {
    auto child = Subprocess::launch(program, arguments, ChildOutput::combinedPipe);
    std::string output = child->readOutputToEnd();
    return {child->waitUntilExit(), output};
}

// The order matters to callers: the key's path is element 1, which the failure cases overwrite to
// sign with a wrong or missing key.
std::vector<std::string> signArguments(const std::string& team, const std::string& identifier,
                                       const std::string& file) {
    return {"--sign",
            signingFile("team-" + team + ".key"),
            "--certificate",
            signingFile("team-" + team + ".pem"),
            "--chain",
            signingFile("intermediate.pem"),
            "--identifier",
            identifier,
            file};
}

}  // namespace

TEST(CodesignToolTest, SigningAgainReplacesTheTrailer) {
    TempDir dir;
    std::string program = copyExecutable(probe("unsigned"), dir / "program");
    // Taken before the first signing, to show that a signature makes the file longer.
    auto unsignedSize = std::filesystem::file_size(program);

    ASSERT_EQ(run(kCodesignTool, signArguments(kTeam, "tarnwick.First", program)).status, 0);
    auto firstSize = std::filesystem::file_size(program);
    EXPECT_GT(firstSize, unsignedSize);
    EXPECT_EQ(StaticCode::atPath(program)->signingInformation()->identifier, "tarnwick.First");

    // The second signature uses another team and identifier, so anything left of the first would
    // show in what is read back.
    ASSERT_EQ(run(kCodesignTool, signArguments(kOtherTeam, "tarnwick.Second", program)).status, 0);
    auto code = StaticCode::atPath(program);
    ASSERT_EQ(code->signatureStatus(), status::success);
    EXPECT_EQ(code->signingInformation()->identifier, "tarnwick.Second");
    EXPECT_EQ(code->teamIdentifier(), kOtherTeam);
    // One trailer of about the same size, not two.
    EXPECT_LT(std::filesystem::file_size(program), firstSize + 64);
    // The tool must also keep the file executable, or the run below could not start it.
    EXPECT_TRUE((std::filesystem::status(program).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none);

    // The signed file is still the program, and it sees its new team.
    auto self = run(program, {"self"});
    EXPECT_EQ(self.status, 0);
    EXPECT_EQ(self.output, "team=" + kOtherTeam + "\npath=" + program + "\n");
}

TEST(CodesignToolTest, DisplayAndVerifyTellWhatTheSignatureSays) {
    // The output is compared as a whole, so the order of lines counts too: the authorities run
    // from the leaf through the intermediate to the root.
    auto display = run(kCodesignTool, {"--display", probe("team")});
    EXPECT_EQ(display.status, 0);
    EXPECT_EQ(display.output, "Executable=" + probe("team") +
                                  "\nIdentifier=tarnwick.Lantrel\nTeamIdentifier=" + kTeam +
                                  "\nAuthority=Tarnwick Code Signing: " + kTeam +
                                  "\nAuthority=Tarnwick Development Code Signing CA"
                                  "\nAuthority=Tarnwick Development Root CA\nAnchor=trusted\n");

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    // A negative verdict names the program, whereas a requirement that does not compile is
    // reported under the tool's own name. Offset 12 in that row is the end of "anchor apple",
    // where a further word was expected.
    const Case cases[] = {
        {{"--verify", "--requirement", sameTeamRequirement(kTeam), probe("team")},
         0,
         probe("team") + ": valid on disk\n" + probe("team") + ": satisfies the requirement\n"},
        {{"--verify", "--requirement", sameTeamRequirement(kTeam), probe("other-team")},
         1,
         probe("other-team") + ": code failed to satisfy specified code requirement(s)\n"},
        {{"--verify", probe("unsigned")}, 1, probe("unsigned") + ": code object is not signed at all\n"},
        {{"--display", probe("unsigned")}, 1, probe("unsigned") + ": code object is not signed at all\n"},
        {{"--verify", "--requirement", "anchor apple", probe("team")},
         1,
         "codesign: invalid or corrupted code requirement(s): expected 'generic' at offset 12\n"},
    };
    for (const auto& c : cases) {
        auto result = run(kCodesignTool, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.output;
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(CodesignToolTest, FailedSigningLeavesTheFileAsItWas) {
    TempDir dir;
    // The arguments come from a function because they need the path of the copy, and because one
    // case has to damage that copy first.
    struct Case {
        std::string what;
        std::function<std::vector<std::string>(const std::string&)> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"key of another team",
         [](const std::string& file) {
             auto arguments = signArguments(kTeam, "tarnwick.Lantrel", file);
             arguments[1] = signingFile("team-" + kOtherTeam + ".key");
             return arguments;
         },
         "does not belong to the certificate"},
        {"missing key",
         [](const std::string& file) {
             auto arguments = signArguments(kTeam, "tarnwick.Lantrel", file);
             arguments[1] = "/nonexistent/key.pem";
             return arguments;
         },
         "Unable to read the private key /nonexistent/key.pem"},
        {"identifier with a space",
         [](const std::string& file) { return signArguments(kTeam, "tarnwick Lantrel", file); },
         "is not printable ASCII without spaces"},
        {"damaged trailer",
         [](const std::string& file) {
             flipByte(file, -16);
             return signArguments(kTeam, "tarnwick.Lantrel", file);
         },
         "The signature trailer of " + (dir / "program").string() + " is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a new copy of the signed probe, so damage from one case does not
        // reach the next.
        std::string program = copyExecutable(probe("team"), dir / "program");
        auto arguments = c.arguments(program);
        // Must come after the arguments are built. In the damaged trailer case building them
        // changes the file, and a snapshot taken earlier would differ even if the tool wrote
        // nothing.
        std::string before = tarn::test::readFile(program);
        auto result = run(kCodesignTool, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(tarn::test::readFile(program), before);
        // One entry means that the program is alone in the directory: a failed signing has left no
        // temporary file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    // Certificate, identifier and file are absent here, which gives 2 and not the 1 of a signing
    // that was tried and failed.
    EXPECT_EQ(run(kCodesignTool, {"--sign", "key"}).status, 2);
}
