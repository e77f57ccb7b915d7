/*
 * Hardens copies of the unsigned probe and judges the result from outside, by file mode, group and
 * owner and by what the copy prints when it runs. Two routes are driven: installHardened called
 * directly, and the harden tool run on a file where it lies. The helpers start programs as the
 * test's own account or as nobody, and the refusal tests compare whole messages and look at what a
 * failed attempt leaves behind. The tests change owners and switch accounts, so they need root.
 */
#include "Platform/sec/HardenedProgram.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Error.hpp"
#include "Platform/Subprocess.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

namespace fs = std::filesystem;
using namespace platform::sec;
using tarn::test::readFile;
using tarn::test::TempDir;
using tarn::test::codesigning::probe;

namespace {

// An account of every Linux system, for running programs as someone who is not root.
constexpr uid_t kNobody = 65534;

struct Outcome {
    int status;
    std::string output;
};

Outcome run(const std::string& program, const std::vector<std::string>& arguments) {
    auto child = platform::Subprocess::launch(program, arguments, platform::ChildOutput::combinedPipe);
    std::string output = child->readOutputToEnd();
    // The output is read to its end before this wait, because a child that fills the pipe blocks
    // until somebody reads it.
    return {child->waitUntilExit(), output};
}

// setpriv replaces itself with the command, so the status and output are the command's own.
// Clearing the supplementary groups keeps the child from inheriting a membership that would let it
// assign the hardened group.
Outcome runAsNobody(const std::vector<std::string>& command) {
    std::vector<std::string> arguments{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run("/usr/bin/setpriv", arguments);
}

// Without the group this yields -1, which no file has as its group, so a comparison fails instead
// of matching by chance.
gid_t hardenedGid() {
    struct group* entry = getgrnam(hardenedGroup().c_str());
    return entry ? entry->gr_gid : static_cast<gid_t>(-1);
}

// A failed stat is recorded but does not stop the test; the caller then gets an all-zero record.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// A folder that the account nobody may enter, for programs it runs and files it owns.
fs::path openFolder(const TempDir& dir) {
    // Mode 0755: others need the execute bit to reach the files inside, but only the owner may add
    // or replace entries.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    return dir.path();
}

}  // namespace

TEST(HardenedProgramTest, AHardenedProgramRunsInSecureModeWhoeverStartsIt) {
    TempDir dir;
    fs::path folder = openFolder(dir);
    const fs::path installed = folder / "installed";
    tarn::test::writeFile(installed, "an older program in the way");
    installHardened(probe("unsigned"), installed.string());
    // Hardened where it lies, as the build does after signing: the owner stays.
    const fs::path inPlace = folder / "in-place";
    fs::copy_file(probe("unsigned"), inPlace);
    // Must come before the hardening, since Linux clears the set-group-id bit of an executable
    // when its owner changes.
    ASSERT_EQ(chown(inPlace.c_str(), kNobody, kNobody), 0);
    Outcome tool = run(TARN_HARDEN_TOOL, {inPlace.string()});
    ASSERT_EQ(tool.status, 0) << tool.output;

    EXPECT_EQ(readFile(installed), readFile(probe("unsigned")));
    // The written-out uid_t{0} gives both pairs the same type, which the braced list needs.
    for (const auto& [path, owner] : {std::pair{installed, uid_t{0}}, std::pair{inPlace, kNobody}}) {
        SCOPED_TRACE(path);
        struct stat info = statOf(path);
        // The mask drops the file type but keeps the set-user-id, set-group-id and sticky bits, so
        // a stray special bit fails too.
        EXPECT_EQ(info.st_mode & 07777, kHardenedMode);
        EXPECT_EQ(info.st_gid, hardenedGid());
        EXPECT_EQ(info.st_uid, owner);
        // Root gets secure mode as well: what counts is that the effective group differs from the
        // real one at exec.
        EXPECT_EQ(run(path, {"hardening"}).output, "secure=1 dumpable=0\n");
        EXPECT_EQ(runAsNobody({path, "hardening"}).output, "secure=1 dumpable=0\n");
    }
    // The same program, not hardened.
    EXPECT_EQ(run(probe("unsigned"), {"hardening"}).output, "secure=0 dumpable=1\n");
    // Just the two programs remain, so neither route left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(HardenedProgramTest, WhatCannotBeHardenedFailsSayingHowToFixIt) {
    TempDir dir;
    fs::path folder = openFolder(dir);

    auto missing = tarn::test::thrownBy<platform::NSError>(
        [&] { installHardened(probe("unsigned"), (folder / "copy").string(), "tarn-no-such-group"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->localizedDescription(),
              "Cannot make " + (folder / "copy").string() +
                  " run hardened: there is no group \"tarn-no-such-group\" for signed programs; create it as "
                  "root with \"groupadd --system tarn-no-such-group\" (./run deps does)");
    // The refusal leaves no unhardened copy that could be taken for an installed one.
    EXPECT_FALSE(fs::exists(folder / "copy"));

    // An account outside the group may own the file, and still not give it the group.
    const fs::path owned = folder / "owned";
    fs::copy_file(probe("unsigned"), owned);
    ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0);
    Outcome refused = runAsNobody({TARN_HARDEN_TOOL, owned.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "harden: Cannot make " + owned.string() +
                                  " run hardened: only root and members of the group \"" + hardenedGroup() +
                                  "\" may give a file that group and keep its set-group-id bit (build as "
                                  "root)\n");
    // The owner may change the mode even when the group is refused, so the bit is checked
    // separately; left set, it would apply the file's own group, nobody.
    EXPECT_EQ(statOf(owned).st_mode & S_ISGID, 0u);
}

// A file system mounted nosuid would run the program without its group: no secure mode, and no error.
TEST(HardenedProgramTest, AFileSystemThatIgnoresSetGroupIdIsRefused) {
    TempDir dir;
    const std::string volume = (dir / "nosuid").string();
    fs::create_directory(volume);
    auto namespaced = tarn::test::runInMountNamespace([&]() -> std::vector<std::string> {
        if (mount("tmpfs", volume.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0) {
            throw std::runtime_error(std::string("mounting a tmpfs: ") + std::strerror(errno));
        }
        try {
            installHardened(probe("unsigned"), volume + "/copy");
        } catch (const platform::Error& error) {
            // Emptiness is tested in here because the tmpfs is mounted in this namespace. The bool
            // becomes "1" when nothing was left on the volume.
            return {error.localizedDescription(), std::to_string(fs::is_empty(volume))};
        }
        // Reached only when nothing was thrown; this single line then fails the comparison with
        // the two expected ones.
        return {"installed"};
    });
    if (!namespaced.output) {
        GTEST_SKIP() << namespaced.skipReason;
    }
    EXPECT_EQ(*namespaced.output,
              (std::vector<std::string>{"Cannot make " + volume +
                                            "/copy run hardened: its file system is mounted nosuid, where "
                                            "set-group-id has no effect; build or install it elsewhere",
                                        "1"}));
}
