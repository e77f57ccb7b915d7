/*
 * Checks how service names become socket paths, which folder is used, and when a listener may use
 * that folder or take over a path in it. The tests work on real directories and sockets in
 * temporary folders, because the outcome depends on file modes, owners and what already lies at
 * the path. Refusals are compared by error case through one shared helper.
 */
#include "Platform/xpc/Rendezvous.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "Platform/xpc/ChannelError.hpp"
#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

using platform::xpc::ChannelError;
using platform::xpc::RendezvousSetting;
using tarn::test::TempDir;

namespace {

// Runs the action and returns the case of the ChannelError it throws. An exception of another type
// passes through and fails the test.
ChannelError::Case failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ChannelError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no error";
    // The failure is already recorded, so this value just satisfies the return type. A caller
    // expecting socketFailure still fails when nothing was thrown.
    return ChannelError::Case::socketFailure;
}

}  // namespace

TEST(RendezvousTest, OnlyPlainNamesMapToASocketInTheFolder) {
    RendezvousSetting setting{"/var/run/xpc", false};
    EXPECT_EQ(platform::xpc::servicePath(setting, "tarnwick.Corvex"), "/var/run/xpc/tarnwick.Corvex");
    // Leading dots alone do not disqualify a name; just the exact names "." and ".." are refused
    // below.
    EXPECT_EQ(platform::xpc::servicePath(setting, "..hidden"), "/var/run/xpc/..hidden");
    // The last name is built with an explicit length of 3 to keep its embedded null byte; as a C
    // string it would end after "a" and name a different file.
    for (const std::string& name : std::vector<std::string>{
             "", ".", "..", "a/b", "/etc/passwd", "../tarnwick.Corvex", "x/..", std::string("a\0b", 3)}) {
        EXPECT_FALSE(platform::xpc::isPlainServiceName(name)) << name;
        EXPECT_EQ(failureOf([&] { platform::xpc::servicePath(setting, name); }),
                  ChannelError::Case::invalidServiceName)
            << name;
    }
    // This name has no slash, but the path would take 13 + 120 = 133 characters, more than the 108
    // bytes Linux gives a Unix socket path.
    EXPECT_EQ(failureOf([&] { platform::xpc::servicePath(setting, std::string(120, 'n')); }),
              ChannelError::Case::invalidServiceName);
}

TEST(RendezvousTest, TheFolderIsTheDefaultUnlessTheTestSettingNamesOne) {
    tarn::test::ScopedEnv env;
    env.unset(platform::xpc::kRendezvousFolderVariable);
    EXPECT_EQ(RendezvousSetting::current().folder, "/var/run/xpc");
    EXPECT_FALSE(RendezvousSetting::current().isTestSetting);
    env.set(platform::xpc::kRendezvousFolderVariable, "/tmp/elsewhere");
    EXPECT_EQ(RendezvousSetting::current().folder, "/tmp/elsewhere");
    EXPECT_TRUE(RendezvousSetting::current().isTestSetting);
}

TEST(RendezvousTest, AListenerRefusesAFolderThatOthersCanWrite) {
    TempDir dir;
    auto folder = dir / "xpc";
    struct Case {
        mode_t mode;
        bool isTestSetting;
        bool accepted;
    };
    // For the default folder, write permission for the group (0775) or for others (0757) is enough
    // to refuse it, and the sticky bit in 01777 does not make up for it. The last row shows that a
    // test setting accepts even 0777.
    for (auto [mode, isTestSetting, accepted] : std::vector<Case>{{0755, false, true},
                                                                  {0700, false, true},
                                                                  {0775, false, false},
                                                                  {0757, false, false},
                                                                  {01777, false, false},
                                                                  {0777, true, true}}) {
        std::filesystem::create_directories(folder);
        // Setting the mode explicitly makes it exact whatever the umask, and resets the folder
        // that the previous row left behind.
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        RendezvousSetting setting{folder, isTestSetting};
        if (accepted) {
            EXPECT_NO_THROW(platform::xpc::prepareListenerFolder(setting)) << std::oct << mode;
        } else {
            EXPECT_EQ(failureOf([&] { platform::xpc::prepareListenerFolder(setting); }),
                      ChannelError::Case::insecureRendezvous)
                << std::oct << mode;
        }
    }
    // Changing the owner needs privileges, so this part runs as root alone. Mode 0755 was accepted
    // in the first row, so the refusal here must come from the foreign owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(failureOf([&] {
                      platform::xpc::prepareListenerFolder({folder, false});
                  }),
                  ChannelError::Case::insecureRendezvous);
    }
    // A missing folder is made, writable by its owner only.
    auto fresh = dir / "fresh";
    platform::xpc::prepareListenerFolder({fresh, false});
    auto perms = std::filesystem::status(fresh).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_all, std::filesystem::perms::owner_all);
    // Read and search permission for group and others is left open: both 0700 and 0755 would pass.
    EXPECT_EQ(perms & (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
              std::filesystem::perms::none);
}

TEST(RendezvousTest, AStaleSocketIsReplacedButALiveOneOrAnotherFileIsNot) {
    TempDir dir;
    RendezvousSetting setting{dir.path(), true};
    {
        // Bound and closed without removing its file, as by a listener that was killed.
        platform::FileDescriptor stale = platform::xpc::bindServiceSocket("svc", setting);
    }
    // Without the leftover socket file, the next bind would succeed on an empty path and prove
    // nothing about replacement.
    ASSERT_TRUE(std::filesystem::is_socket(dir / "svc"));
    // This descriptor must stay open for the checks below, since it is what makes the service a
    // live one.
    platform::FileDescriptor live = platform::xpc::bindServiceSocket("svc", setting);
    EXPECT_TRUE(platform::xpc::connectToService("svc", setting));
    EXPECT_EQ(failureOf([&] { platform::xpc::bindServiceSocket("svc", setting); }),
              ChannelError::Case::serviceInUse);
    // On Linux, connecting to a Unix socket needs write permission on its file, so 0666 lets
    // clients of other users connect.
    EXPECT_EQ((std::filesystem::status(dir / "svc").permissions() & std::filesystem::perms::all),
              std::filesystem::perms(0666));

    tarn::test::writeFile(dir / "plain", "keep me");
    // An ordinary file is reported as a socket failure rather than as a service in use, and its
    // content must survive the attempt.
    EXPECT_EQ(failureOf([&] { platform::xpc::bindServiceSocket("plain", setting); }),
              ChannelError::Case::socketFailure);
    EXPECT_EQ(tarn::test::readFile(dir / "plain"), "keep me");
    EXPECT_EQ(failureOf([&] { platform::xpc::connectToService("absent", setting); }),
              ChannelError::Case::socketFailure);
}
