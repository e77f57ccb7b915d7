/*
 * Checks the SHA-256 digests of files and of bytes in memory against the same expected values.
 * Short inputs have fixed digests, while inputs sized by the read piece are compared with the
 * sha256sum tool, which must therefore be installed in /usr/bin. For unreadable paths the expected
 * error is the one fs::readFile gives.
 */
#include "Platform/Sha256.hpp"

#include <gtest/gtest.h>

#include "Platform/FileManager.hpp"
#include "Platform/Subprocess.hpp"
#include "tests/support/TempDir.hpp"

using namespace platform::crypto;

namespace {

// Bytes that do not repeat with the read piece, so a dropped or repeated piece changes the digest.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The start value must not be zero, or the shifts and XORs would yield zero forever. Being
    // fixed, it gives the same bytes on each run.
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// The peer tool's digest of the same file, computed by another implementation.
std::string sha256sumOf(const std::string& path) {
    auto tool =
        platform::Subprocess::launch("/usr/bin/sha256sum", {path}, platform::ChildOutput::combinedPipe);
    // Reads to the end before waiting; the other way round, a child with a full pipe and a waiting
    // parent could block each other.
    std::string output = tool->readOutputToEnd();
    EXPECT_EQ(tool->waitUntilExit(), 0) << output;
    // The tool prints the digest first, 32 bytes as 64 hex digits, and then the file name.
    return output.substr(0, 64);
}

TEST(Sha256Test, FileDigestsAreLowercaseHexOfTheWholeContent) {
    tarn::test::TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        std::string digest;  // empty: ask sha256sum
    };
    // One exact piece checks that reaching the end of the file on a piece boundary adds nothing to
    // the digest. The last case leaves 12345 bytes over after three pieces.
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a few bytes", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"one piece exactly", patterned(kSha256ReadPiece), ""},
        {"larger than three pieces", patterned(3 * kSha256ReadPiece + 12345), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = (dir / "file").string();
        tarn::test::writeFile(path, c.content);
        std::string expected = c.digest.empty() ? sha256sumOf(path) : c.digest;
        EXPECT_EQ(hexString(sha256OfFile(path)), expected);
        EXPECT_EQ(hexString(sha256(c.content)), expected);
    }
}

TEST(Sha256Test, AFolderOrAMissingFileFailsWithThePlatformsReadError) {
    tarn::test::TempDir dir;
    for (const auto& path : {dir.path().string(), (dir / "missing").string()}) {
        SCOPED_TRACE(path);
        std::string expected;
        try {
            // Taking the expected text from readFile keeps both functions to the same error
            // without fixing the codes here.
            platform::fs::readFile(path);
        } catch (const platform::NSError& error) {
            expected = error.description();
        }
        try {
            sha256OfFile(path);
            ADD_FAILURE() << "hashed";
        } catch (const platform::NSError& error) {
            EXPECT_EQ(error.description(), expected);
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        }
    }
}

}  // namespace
