#include "Platform/FileManager.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "tests/support/MountNamespace.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
namespace pfs = platform::fs;
using tarn::test::readFile;
using tarn::test::writeFile;

TEST(FileManagerTest, TheAccountsFoldersLieBelowHome) {
    tarn::test::ScopedEnv env;
    env.set("HOME", "/Users/some one");
    EXPECT_EQ(pfs::libraryDirectory().path(), "/Users/some one/Library");
    EXPECT_EQ(pfs::cachesDirectory().path(), "/Users/some one/Library/Caches");
    // path() keeps the space as it is, whereas absoluteString() percent-encodes it.
    EXPECT_EQ(pfs::cachesDirectory().absoluteString(), "file:///Users/some%20one/Library/Caches");

    tarn::test::TempDir tmp;
    env.set("TMPDIR", tmp.path().string());
    EXPECT_EQ(pfs::temporaryDirectory().path(), tmp.path().string());
    // Without TMPDIR the function still has to name a folder, and that folder must already exist,
    // because the permissions checked next are read from disk.
    env.unset("TMPDIR");
    fs::path own = pfs::temporaryDirectory().path();
    // The mask leaves out the set-id and sticky bits, so the nine access bits alone are compared
    // with 0700.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Each failure is the platform's Cocoa file error with the file's name in its text.
TEST(FileManagerTest, FailuresCarryThePlatformsCodesAndTexts) {
    tarn::test::TempDir dir;
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "b.txt", "b");
    const std::string missing = (dir / "missing.pkg").string();
    struct Case {
        const char* what;
        std::function<void()> operation;
        long code;
        std::string text;
    };
    // The code depends on the operation as well as the cause: a missing file is 260 when read but
    // 4 when removed or appended to. The text may name something other than the path passed in.
    // Creating a.txt/sub names a.txt, the file in the way, and appending names the folder in which
    // the file was expected.
    const Case cases[] = {
        {"read a missing file", [&] { pfs::readFile(missing); }, 260,
         "The file \u201Cmissing.pkg\u201D couldn\u2019t be opened because there is no such file."},
        {"read a folder", [&] { pfs::readFile(dir.path().string()); }, 256,
         "The file \u201C" + dir.path().filename().string() + "\u201D couldn\u2019t be opened."},
        {"remove a missing file", [&] { pfs::removeItem(missing); }, 4,
         "\u201Cmissing.pkg\u201D couldn\u2019t be removed because it doesn\u2019t exist."},
        {"move onto an existing file",
         [&] { pfs::moveItem((dir / "a.txt").string(), (dir / "b.txt").string()); }, 516,
         "\u201Ca.txt\u201D couldn\u2019t be moved to \u201C" + dir.path().filename().string() +
             "\u201D because an item with the same name already exists."},
        {"create a folder below a file", [&] { pfs::createDirectory((dir / "a.txt/sub").string(), true); },
         516,
         "The file \u201Ca.txt\u201D couldn\u2019t be saved in the folder \u201C" +
             dir.path().filename().string() + "\u201D because a file with the same name already exists."},
        {"append to a missing file", [&] { pfs::appendToFile(missing, "x"); }, 4,
         "The folder \u201C" + dir.path().filename().string() + "\u201D doesn\u2019t exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.operation();
            // Reached only when the operation did not throw; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const platform::NSError& error) {
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.localizedDescription(), c.text);
        }
    }
    // The refused move must have left the content of its target alone.
    EXPECT_EQ(readFile(dir / "b.txt"), "b");
}

TEST(FileManagerTest, EnsureFileExistsNeverTruncatesAndAppendAddsAtTheEnd) {
    tarn::test::TempDir dir;
    const std::string path = (dir / "log").string();
    EXPECT_TRUE(pfs::ensureFileExists(path));
    EXPECT_EQ(readFile(path), "");
    pfs::appendToFile(path, "one\n");
    // The file already holds "one\n" here; truncating it would lose that line from the final
    // content.
    EXPECT_TRUE(pfs::ensureFileExists(path));
    pfs::appendToFile(path, "two\n");
    EXPECT_EQ(readFile(path), "one\ntwo\n");
    // Missing parent folders are not created on the way, so the result is false.
    EXPECT_FALSE(pfs::ensureFileExists((dir / "no/such/folder/log").string()));
}

// Across volumes a move is a copy; when the copy fails part-way and its clean-up fails too, the caller
// still gets the platform's file error. An account that cannot read a folder of its own cannot remove
// the copy of it either, so the move runs as an ordinary account, between two fresh volumes.
TEST(FileManagerTest, AFailedMoveAcrossVolumesIsAFileErrorEvenWhenItsCleanUpFails) {
    tarn::test::TempDir dir;
    const fs::path from = dir / "a", to = dir / "b";
    fs::create_directories(from);
    fs::create_directories(to);
    fs::permissions(dir.path(), fs::perms(0755));
    auto run = tarn::test::runInMountNamespace([&] {
        constexpr uid_t kNobody = 65534;
        tarn::test::mountTmpfs(from.string());
        tarn::test::mountTmpfs(to.string());
        if (::chown(from.c_str(), kNobody, kNobody) != 0 || ::chown(to.c_str(), kNobody, kNobody) != 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            throw std::runtime_error("cannot become an ordinary account");
        }
        fs::create_directories(from / "folder/unreadable");
        fs::permissions(from / "folder/unreadable", fs::perms(0333));
        try {
            pfs::moveItem((from / "folder").string(), (to / "folder").string());
            return std::vector<std::string>{"moved"};
        } catch (const platform::NSError& error) {
            return std::vector<std::string>{error.domain(), std::to_string(error.code())};
        }
    });
    if (!run.output) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(*run.output, (std::vector<std::string>{"NSCocoaErrorDomain", "513"}));
}
