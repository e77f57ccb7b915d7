/*
 * Runs the installer tool as a process of its own on packages made in temporary folders, and
 * checks its exit status, its messages and what is on disk afterwards. Ordinary packages are
 * packed with tar from a real folder; those with escaping names, links or a chosen order of
 * members are put together with TarWriter. A refusal has to leave the target as it was, so those
 * tests look at the disk as well as at the message. None of the tests asks for the sandbox.
 */
#include <gtest/gtest.h>
#include <filesystem>

#include "SandboxRun.hpp"
#include "TarWriter.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using tarn::test::ProgramOutcome;
using tarn::test::readFile;
using tarn::test::runProgram;
using tarn::test::TarWriter;
using tarn::test::TempDir;
using tarn::test::writeFile;

namespace {

const std::string kInstaller = std::string(TARN_TOOLS_DIR) + "/installer";

// The exit status and the printed text come back together, so callers can check a refusal's reason
// as well as its status.
ProgramOutcome install(const fs::path& package, const fs::path& target) {
    return runProgram(kInstaller, {"-pkg", package.string(), "-target", target.string()});
}

// The folder test comes first because fs::is_empty throws for a missing path; a target that was
// removed gives false here and not an exception.
bool isEmptyFolder(const fs::path& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

}  // namespace

// Both package forms go through the same steps: tar packs a payload folder, the installer unpacks
// it, and the test compares contents, the execute bit, a link and the target's own mode.
TEST(InstallerTest, InstallsATarPackageIntoTheTarget) {
    struct Case {
        std::string file;
        std::string tarFlags;
        std::string packageName;
    };
    // The package name is the file name without its archive suffix. "Product-2.1.tar.gz" must
    // become "Product-2.1": both suffixes go, but the dot in the version stays.
    for (const Case& c : {Case{"TarnwickDesktop.pkg", "-cf", "TarnwickDesktop"},
                          Case{"Product-2.1.tar.gz", "-czf", "Product-2.1"}}) {
        SCOPED_TRACE(c.file);
        TempDir work;
        fs::path payload = work / "payload";
        writeFile(payload / "Applications/Tarnwick.app/Contents/MacOS/Tarnwick", "#!/bin/sh\n");
        fs::permissions(payload / "Applications/Tarnwick.app/Contents/MacOS/Tarnwick", fs::perms(0755));
        writeFile(payload / "Library/Tarnwick/readme.txt", "hello\n");
        fs::create_symlink("MacOS", payload / "Applications/Tarnwick.app/Contents/Current");
        // The payload's own folder entry ("./") must not change the target folder.
        fs::permissions(payload, fs::perms(0700));
        fs::path package = work / c.file;
        // Packing "." from inside the payload gives the archive an entry for the payload folder
        // itself, with its mode 0700. The assertion stops the test here, since nothing below means
        // anything without a package.
        ASSERT_EQ(
            runProgram("/usr/bin/tar", {c.tarFlags, package.string(), "-C", payload.string(), "."}).status,
            0);
        fs::path target = work / "target";
        fs::create_directory(target);
        // Set explicitly so that the umask has no say. The payload folder is 0700, so a mode taken
        // over from its entry would show up in the last check.
        fs::permissions(target, fs::perms(0755));

        ProgramOutcome outcome = install(package, target);

        EXPECT_EQ(outcome.status, 0);
        // The whole output is compared, so an extra warning or a missing line fails the test as
        // well.
        EXPECT_EQ(outcome.output, "installer: Package name is " + c.packageName + "\n" +
                                      "installer: Installing at base path " + target.string() + "\n" +
                                      "installer: The install was successful.\n");
        EXPECT_EQ(readFile(target / "Library/Tarnwick/readme.txt"), "hello\n");
        fs::path program = target / "Applications/Tarnwick.app/Contents/MacOS/Tarnwick";
        // The mask leaves just the owner's execute bit, the part of the mode this test cares
        // about.
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        // read_symlink gives the link's text, so a link rewritten to an absolute path would fail
        // even if it led to the same folder.
        EXPECT_EQ(fs::read_symlink(target / "Applications/Tarnwick.app/Contents/Current"), "MacOS");
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
    }
}

TEST(InstallerTest, RefusesAPackageOrTargetItCannotUse) {
    TempDir work;
    writeFile(work / "notes.pkg", "these are no archive\n");
    fs::create_directory(work / "folder.pkg");
    // A sound archive, so that in the last case nothing but the missing target can be the reason
    // for the refusal.
    writeFile(work / "good.pkg", TarWriter().file("a.txt", "a").bytes());
    fs::path target = work / "target";
    fs::create_directory(target);
    struct Case {
        fs::path package;
        fs::path target;
        std::string line;
    };
    // Ends inside an open quote; the cases add the path and the closing "'.".
    const std::string invalidPath = "installer: Error - the package path specified was invalid: '";
    for (const Case& c : {
             Case{work / "missing.pkg", target, invalidPath + (work / "missing.pkg").string() + "'."},
             Case{work / "folder.pkg", target, invalidPath + (work / "folder.pkg").string() + "'."},
             Case{work / "notes.pkg", target,
                  "installer: Error - the package '" + (work / "notes.pkg").string() +
                      "' could not be read: "},
             Case{work / "good.pkg", work / "no-such-target",
                  "installer: Error - the target specified was invalid: '" +
                      (work / "no-such-target").string() + "'."},
         }) {
        SCOPED_TRACE(c.package.string());
        ProgramOutcome outcome = install(c.package, c.target);
        EXPECT_EQ(outcome.status, 1);
        // rfind from position 0 tests for a prefix. The line for notes.pkg stops after "could not
        // be read: ", which leaves the archive reader's own reason open.
        EXPECT_EQ(outcome.output.rfind(c.line, 0), 0u) << outcome.output;
        EXPECT_EQ(outcome.output.find("The install was successful"), std::string::npos);
        EXPECT_TRUE(isEmptyFolder(target));
    }
}

TEST(InstallerTest, RefusesMembersThatWouldBeWrittenOutsideTheTarget) {
    TempDir work;
    // A sibling of the target, so "../outside" as seen from the target leads here. In the third
    // case "sub/../../outside/escaped" goes into sub, back to the target, up to the work folder
    // and then into outside.
    fs::path outside = work / "outside";
    writeFile(outside / "victim", "untouched");
    struct Case {
        // The member the message must name. For the symbolic link that is "link/escaped", the file
        // behind the link, and not the link itself.
        std::string refusedMember;
        TarWriter package;
    };
    // Each starts with a harmless member: a refused package writes nothing at all.
    auto harmless = [] { return TarWriter().file("good.txt", "fine"); };
    std::vector<Case> cases{
        {"../outside/escaped", harmless().file("../outside/escaped", "x")},
        {(outside / "escaped").string(), harmless().file((outside / "escaped").string(), "x")},
        {"sub/../../outside/escaped", harmless().folder("sub/").file("sub/../../outside/escaped", "x")},
        {"link/escaped", harmless().symbolicLink("link", outside.string()).file("link/escaped", "x")},
        {"victim", harmless().hardLink("victim", "../outside/victim").file("victim", "overwritten")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.refusedMember);
        fs::path target = work / "target";
        // The target is made anew for each case and removed at the end, so that files left by one
        // case cannot fail the next.
        fs::create_directory(target);
        fs::path package = work / "unsafe.pkg";
        writeFile(package, c.package.bytes());
        ProgramOutcome outcome = install(package, target);

        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find("installer: Error - the package '" + package.string() +
                                      "' has an unsafe member '" + c.refusedMember + "'"),
                  std::string::npos)
            << outcome.output;
        EXPECT_FALSE(fs::exists(outside / "escaped"));
        // Writing through a hard link would change this file without creating a new one, so its
        // contents are compared too.
        EXPECT_EQ(readFile(outside / "victim"), "untouched");
        // Even good.txt, which precedes the refused member, must be missing: members have to be
        // checked before the first is written.
        EXPECT_TRUE(isEmptyFolder(target));
        fs::remove_all(target);
    }
}

// What the target already holds is not the package's: a link there is never followed, and a hard link
// may only name a member that came earlier in the same package.
TEST(InstallerTest, FollowsNoLinkOfTheTargetAndLinksOnlyToEarlierMembers) {
    struct Case {
        std::string name;
        TarWriter package;
        int status;
    };
    // Lies below Applications, which the target holds as a link, so following that link would put
    // the program into the outside folder.
    const std::string app = "Applications/Tarnwick.app/Contents/MacOS/Tarnwick";
    std::vector<Case> cases{
        {"through a link of the target", TarWriter().file(app, "x"), 1},
        // The folder's own entry comes first: the link is replaced by the folder.
        {"onto a link of the target", TarWriter().folder("Applications/").file(app, "x"), 0},
        {"hard link to a file of the target", TarWriter().hardLink("h.txt", "existing.txt", "overwritten"),
         1},
        {"hard link to a later member",
         TarWriter().hardLink("h.txt", "existing.txt", "overwritten").file("existing.txt", "new"), 1},
        // Linked to the link itself, whose data goes nowhere through it.
        {"hard link to a link of the package",
         TarWriter().symbolicLink("l.txt", "existing.txt").hardLink("h.txt", "l.txt", "overwritten"), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since the target starts out with a link and a file that a
        // successful install may replace or add to.
        TempDir work;
        fs::path outside = work / "outside";
        fs::create_directories(outside);
        fs::path target = work / "target";
        fs::create_directories(target);
        fs::create_directory_symlink(outside, target / "Applications");
        writeFile(target / "existing.txt", "untouched");
        writeFile(work / "package.pkg", c.package.bytes());

        ProgramOutcome outcome = install(work / "package.pkg", target);

        EXPECT_EQ(outcome.status, c.status) << outcome.output;
        // Holds for the successful cases too: where the folder entry replaces the link, the
        // program belongs in the target's new folder.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(readFile(target / "existing.txt"), "untouched");
    }

    // A hard link to an earlier member is the same file, with the data the package gives it.
    TempDir work;
    fs::path target = work / "target";
    fs::create_directories(target);
    // The link names "./a.txt" while the member is "a.txt", so the two spellings must count as the
    // same member.
    writeFile(work / "package.pkg",
              TarWriter().file("a.txt", "first").hardLink("b.txt", "./a.txt", "second").bytes());
    ProgramOutcome outcome = install(work / "package.pkg", target);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(fs::equivalent(target / "a.txt", target / "b.txt"));
    // Both names share one file, so the data that came with b.txt replaces "first" under a.txt as
    // well.
    EXPECT_EQ(readFile(target / "a.txt"), "second");
}
