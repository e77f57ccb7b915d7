#include "Platform/PrivateCopy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Error.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

namespace fs = std::filesystem;
using platform::FileDescriptor;
using platform::NSError;
using platform::fs::PrivateCopy;
using tarn::test::readFile;
using tarn::test::TempDir;
using tarn::test::thrownBy;
using tarn::test::writeFile;

namespace {

// Uses lstat, so a symbolic link would show its own mode and not that of its target. The mask
// keeps the permission, set-id and sticky bits and drops the file type.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class PrivateCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(parent());
        // The mode of a new folder depends on the process's umask, so it is set explicitly to a
        // value that make accepts.
        fs::permissions(parent(), fs::perms::owner_all);
    }
    fs::path parent() const { return folder / "private"; }

    // Source files are written here, beside the private parent and not in it, so whatever appears
    // in the parent was put there by make.
    TempDir folder;
};

}  // namespace

TEST_F(PrivateCopyTest, CopiesIntoAFreshPrivateFolderThatGoesWithTheCopy) {
    writeFile(folder / "TarnwickDesktop.pkg", "package bytes");
    // Declared outside the block, so that the paths can still be checked once the copy object is
    // gone.
    std::string copyPath, copyFolder;
    {
        auto copy =
            PrivateCopy::make((folder / "TarnwickDesktop.pkg").string(), parent().string(), "tarn.copy.");
        copyPath = copy.path();
        copyFolder = fs::path(copyPath).parent_path().string();
        EXPECT_EQ(copy.sourcePath(), (folder / "TarnwickDesktop.pkg").string());
        EXPECT_EQ(fs::path(copyPath).filename(), "TarnwickDesktop.pkg");
        EXPECT_EQ(fs::path(copyFolder).parent_path(), parent());
        // rfind from position 0 matches the prefix at the start of the name only; exactly six more
        // characters must follow it.
        EXPECT_EQ(fs::path(copyFolder).filename().string().rfind("tarn.copy.", 0), 0u);
        EXPECT_EQ(fs::path(copyFolder).filename().string().size(), std::string("tarn.copy.").size() + 6);
        EXPECT_EQ(modeOf(copyFolder), 0700u);
        EXPECT_EQ(modeOf(copyPath), 0600u);
        // What was copied stays, whatever becomes of the original.
        writeFile(folder / "TarnwickDesktop.pkg", "other bytes");
        EXPECT_EQ(readFile(copyPath), "package bytes");
    }
    EXPECT_FALSE(fs::exists(copyFolder));
    EXPECT_TRUE(fs::is_empty(parent()));
}

TEST_F(PrivateCopyTest, ALinkAFolderOrAMissingFileIsAReadErrorOfTheGivenPath) {
    writeFile(folder / "real.pkg", "bytes");
    fs::create_symlink(folder / "real.pkg", folder / "link.pkg");
    fs::create_directory(folder / "folder.pkg");
    struct Case {
        std::string name;
        long code;
    };
    // The link is refused although it leads to a readable file, and with the same code as a
    // folder. The absent file alone gives 260.
    const Case cases[] = {{"link.pkg", 256}, {"folder.pkg", 256}, {"missing.pkg", 260}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (folder / c.name).string();
        auto error = thrownBy<NSError>([&] { PrivateCopy::make(path, parent().string(), "tarn.copy."); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        // The error has to name the path the caller passed, not one inside the private folder.
        EXPECT_EQ(error->userInfo().at("NSFilePath"), path);
    }
    EXPECT_TRUE(fs::is_empty(parent()));
}

TEST_F(PrivateCopyTest, AParentThatOthersMayWriteOrThatIsMissingIsRefusedByItsOwnName) {
    writeFile(folder / "real.pkg", "bytes");
    const std::string refused =
        "You don\u2019t have permission to save the file in the folder \u201Cprivate\u201D.";
    for (auto mode :
         {fs::perms::owner_all | fs::perms::group_write, fs::perms::owner_all | fs::perms::others_all}) {
        fs::permissions(parent(), mode);
        auto error = thrownBy<NSError>(
            [&] { PrivateCopy::make((folder / "real.pkg").string(), parent().string(), "tarn.copy."); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 513);
        EXPECT_EQ(error->localizedDescription(), refused);
    }
    EXPECT_TRUE(fs::is_empty(parent()));
    auto missing = thrownBy<NSError>([&] {
        PrivateCopy::make((folder / "real.pkg").string(), (folder / "missing").string(), "tarn.copy.");
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), 4);
    EXPECT_EQ(missing->localizedDescription(), "The folder \u201Cmissing\u201D doesn\u2019t exist.");
    // A sticky folder such as /tmp keeps others from replacing what we make in it.
    fs::permissions(parent(), fs::perms::all | fs::perms::sticky_bit);
    EXPECT_NO_THROW(PrivateCopy::make((folder / "real.pkg").string(), parent().string(), "tarn.copy."));
}

// A caller that opened the package itself hands over the descriptor: what it reads is copied, whatever
// lies at the path by then, and only a regular file is taken.
TEST_F(PrivateCopyTest, AnOpenDescriptorIsCopiedAndOnlyARegularFileIsTaken) {
    const std::string path = (folder / "TarnwickDesktop.pkg").string();
    writeFile(path, "checked bytes");
    FileDescriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    fs::remove(path);
    writeFile(path, "swapped bytes");
    {
        auto copy = PrivateCopy::make(std::move(opened), path, parent().string(), "tarn.copy.");
        EXPECT_EQ(copy.sourcePath(), path);
        EXPECT_EQ(fs::path(copy.path()).filename(), "TarnwickDesktop.pkg");
        EXPECT_EQ(readFile(copy.path()), "checked bytes");
    }

    fs::create_symlink(path, folder / "link.pkg");
    struct Case {
        const char* what;
        FileDescriptor source;
    };
    Case cases[] = {
        {"a folder", FileDescriptor(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))},
        {"a link as itself",
         FileDescriptor(::open((folder / "link.pkg").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC))},
        {"no descriptor", FileDescriptor()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = thrownBy<NSError>([&] {
            PrivateCopy::make(std::move(c.source), "/given/path.pkg", parent().string(), "tarn.copy.");
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 256);
        EXPECT_EQ(error->userInfo().at("NSFilePath"), "/given/path.pkg");
    }
    EXPECT_TRUE(fs::is_empty(parent()));
}

// A sweep takes only the copies that no live process holds: the folder of a process that ended without
// removing its copy goes; a live copy, a link or another account's folder of the same name stays.
TEST_F(PrivateCopyTest, ASweepRemovesOnlyTheCopiesThatNoLiveProcessHolds) {
    const std::string source = (folder / "TarnwickDesktop.pkg").string();
    writeFile(source, "package bytes");
    auto live = PrivateCopy::make(source, parent().string(), "tarn.copy.");

    // Another process makes a copy, says where, and ends without removing it once told to.
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto copy = PrivateCopy::make(source, parent().string(), "tarn.copy.");
        std::string where = fs::path(copy.path()).parent_path().string() + "\n";
        char go = 0;
        bool told = ::write(fromChild[1], where.data(), where.size()) == static_cast<ssize_t>(where.size()) &&
                    ::read(toChild[0], &go, 1) == 1;
        ::_exit(told ? 0 : 1);
    }
    char buffer[4096] = {};
    std::string abandoned;
    for (ssize_t n; abandoned.find('\n') == std::string::npos &&
                    (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) {
        abandoned.append(buffer, static_cast<std::size_t>(n));
    }
    abandoned.pop_back();

    fs::create_symlink(folder.path(), parent() / "tarn.copy.linked");
    fs::create_directory(parent() / "tarn.copy.others");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((parent() / "tarn.copy.others").c_str(), 65534, 65534), 0);
    }

    PrivateCopy::removeAbandoned(parent().string(), "tarn.copy.");
    EXPECT_TRUE(fs::exists(abandoned)) << "still held by its process";

    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(abandoned)) << "nobody removed it at the end";
    PrivateCopy::removeAbandoned(parent().string(), "tarn.copy.");
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live.path()));
    EXPECT_TRUE(fs::is_symlink(parent() / "tarn.copy.linked"));
    EXPECT_TRUE(fs::exists(source));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(parent() / "tarn.copy.others"));
    }
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
        ::close(fd);
    }
}
