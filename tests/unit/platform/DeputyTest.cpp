#include "Platform/Deputy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Platform/Error.hpp"
#include "tests/support/TempDir.hpp"

using platform::Credentials;
using platform::fs::Deputy;
using tarn::test::TempDir;
using tarn::test::writeFile;

namespace {

// An account of no one on this machine, with a group of its own and one supplementary group.
constexpr uid_t kAccount = 1500;
constexpr gid_t kGroup = 1500;
constexpr gid_t kMemberOf = 1600;

// The platform's read-error code for the account's open, or 0 when it opened; the bytes read through
// the descriptor the deputy handed back go to `read`.
long openAs(const Credentials& account, const std::string& path, std::string* read = nullptr) {
    try {
        platform::FileDescriptor fd = Deputy(account).openForReading(path);
        if (read) {
            char buffer[64];
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            read->assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        return 0;
    } catch (const platform::NSError& error) {
        return error.code();
    }
}

void make(const std::filesystem::path& path, mode_t mode, gid_t group = 0) {
    writeFile(path, "bytes of " + path.filename().string());
    ASSERT_EQ(::chown(path.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

}  // namespace

// The deputy takes on other accounts' credentials, which only root may: this runs as root, as CI does.
TEST(DeputyTest, FilesAreOpenedWithTheAccountsRightsForEveryFolderOnThePath) {
    ASSERT_EQ(::geteuid(), 0u) << "run as root: the deputy takes on other accounts' credentials";
    TempDir dir("deputy");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    make(dir / "open.pkg", 0644);
    make(dir / "root-only.pkg", 0600);
    make(dir / "group.pkg", 0640, kMemberOf);
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
    make(dir / "closed" / "inside.pkg", 0644);
    std::filesystem::create_directory_symlink(dir / "closed", dir / "folder-link");
    std::filesystem::create_symlink(dir / "open.pkg", dir / "final-link");
    std::filesystem::create_symlink(dir / "none.pkg", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);

    const Credentials member{kAccount, kGroup, {kGroup, kMemberOf}};
    const Credentials outsider{kAccount, kGroup, {kGroup}};
    constexpr long kOpened = 0, kNoSuchFile = 260, kNoPermission = 257, kCannotOpen = 256;
    struct Case {
        std::string path;
        const Credentials& account;
        long expected;
    } cases[] = {
        {"open.pkg", outsider, kOpened},
        {"root-only.pkg", outsider, kNoPermission},
        {"group.pkg", member, kOpened},
        {"group.pkg", outsider, kNoPermission},
        {"closed/inside.pkg", outsider, kNoPermission},
        {"folder-link/inside.pkg", outsider, kNoPermission},
        {"none.pkg", outsider, kNoSuchFile},
        {"dangling", outsider, kNoSuchFile},
        // A final link is never opened, wherever it leads.
        {"final-link", outsider, kCannotOpen},
        // Opened without waiting for a writer; what it is, is for the caller to check.
        {"fifo", outsider, kOpened},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openAs(c.account, (dir / c.path).string()), c.expected) << c.path;
    }
    // Root itself could open all of them; the descriptor handed back reads the file.
    std::string bytes;
    EXPECT_EQ(openAs(member, (dir / "group.pkg").string(), &bytes), kOpened);
    EXPECT_EQ(bytes, "bytes of group.pkg");
    EXPECT_EQ(openAs(Credentials{0, 0, {0}}, (dir / "root-only.pkg").string()), kOpened);
}
