/*
 * Exercises the file helper in a temporary home: where the product folder lies, how a download is
 * moved into it, how a file is hashed, and how bundled resources are read. The fixture points HOME
 * at a fresh folder before a test body runs, so the helper's paths resolve there. The resource
 * tests need no such home and read from the test program's own bundle. Failures are checked by
 * error code and message, together with what is left on disk.
 */
#include "Common/FileHelper.hpp"

#include <gtest/gtest.h>
#include <filesystem>

#include "tests/support/ScopedEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace fs = std::filesystem;
using platform::Url;
using tarn::test::readFile;
using tarn::test::writeFile;

namespace {

class FileHelperTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so home already exists when its path is
    // put into HOME.
    FileHelperTest() { env.set("HOME", home.path().string()); }

    fs::path productFolder() const { return home / "Library/Caches/TarnwickDesktop"; }

    tarn::test::TempDir home{"tarn-files"};
    tarn::test::ScopedEnv env;
};

TEST_F(FileHelperTest, TheProductFolderLiesInTheCachesFolderAndIsNotCreated) {
    EXPECT_EQ(FileHelper::getCacheDir().path(), productFolder().string());
    EXPECT_TRUE(FileHelper::getCacheDir().isFileURL());
    // Asking for the folder only works out its path; even the parent Library folder is not made.
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST_F(FileHelperTest, MoveToCacheCreatesMissingFoldersAndReplacesAnOlderFile) {
    writeFile(home / "download-1.tmp", "first package");
    Url moved =
        FileHelper::moveToCache(Url::fileURL((home / "download-1.tmp").string()), "TarnwickDesktop.pkg");
    EXPECT_EQ(moved.path(), (productFolder() / "TarnwickDesktop.pkg").string());
    EXPECT_EQ(readFile(productFolder() / "TarnwickDesktop.pkg"), "first package");
    // The source is gone afterwards: this is a move, not a copy.
    EXPECT_FALSE(fs::exists(home / "download-1.tmp"));

    writeFile(home / "download-2.tmp", "second package");
    // The same target name is used again, so the file from the first move is in the way and has to
    // give way.
    FileHelper::moveToCache(Url::fileURL((home / "download-2.tmp").string()), "TarnwickDesktop.pkg");
    EXPECT_EQ(readFile(productFolder() / "TarnwickDesktop.pkg"), "second package");
}

TEST_F(FileHelperTest, AMissingSourceFailsWithThePlatformsErrorAfterTheOldFileIsRemoved) {
    writeFile(productFolder() / "TarnwickDesktop.pkg", "old package");
    try {
        FileHelper::moveToCache(Url::fileURL((home / "gone.tmp").string()), "TarnwickDesktop.pkg");
        FAIL() << "moved";
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4);
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message open.
        EXPECT_EQ(error.localizedDescription().rfind("\u201Cgone.tmp\u201D couldn\u2019t be moved", 0), 0u);
    }
    // The older file is removed before the move is tried, so a failed move leaves no package under
    // the target name.
    EXPECT_FALSE(fs::exists(productFolder() / "TarnwickDesktop.pkg"));
}

TEST_F(FileHelperTest, AFolderInTheWayOfTheProductFolderFailsTheMove) {
    // A plain file takes the product folder's name, so that folder cannot be created.
    writeFile(home / "Library/Caches/TarnwickDesktop", "a file, not a folder");
    writeFile(home / "download.tmp", "package");
    EXPECT_THROW(
        FileHelper::moveToCache(Url::fileURL((home / "download.tmp").string()), "TarnwickDesktop.pkg"),
        platform::NSError);
    // The failure comes before the source is touched, and the download keeps its content.
    EXPECT_EQ(readFile(home / "download.tmp"), "package");
}

TEST_F(FileHelperTest, ChecksumsAreLowercaseDigestsOfTheWholeFile) {
    // An empty file is valid input and has a digest of its own; it is not treated as an error.
    writeFile(home / "empty", "");
    writeFile(home / "package", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(FileHelper::getChecksumOf(Url::fileURL((home / "empty").string())),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FileHelper::getChecksumOf(Url::fileURL((home / "package").string())),
              "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    try {
        // A folder can be named by a file URL but has no bytes to hash, so the platform's read
        // error is expected.
        FileHelper::getChecksumOf(Url::fileURL(home.path().string(), true));
        FAIL() << "hashed a folder";
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.code(), 256);
    }
}

// This test program is built into TestBundle.app/Contents/MacOS; its resources come from
// tests/fixtures/TestBundle.
TEST(FileHelperResourceTest, ResourcesAreFoundByBaseNameAndTypeAndReadAsText) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // nothing: FileNotFound
    };
    // Base name and type must both match: Notice.md exists, yet "Notice.txt" and a bare "Notice"
    // are not found.
    const Case cases[] = {
        {"Notice.md", "# Notice\n\nSome **bold** words, and \u00E9t\u00E9.\n"},
        {"Marked.txt", "marked as UTF-8\n"},
        // Only the first two pieces count: base name "Archive", type "tar".
        {"Archive.tar.gz", "the tar piece\n"},
        {"Missing.md", std::nullopt},
        {"Notice.txt", std::nullopt},
        {"Notice", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Both outcomes are covered: a text returned where none is expected differs from the
            // empty optional, and an error where a text is expected fails in the catch block.
            EXPECT_EQ(FileHelper::getResource(c.name), c.text);
        } catch (const FileError& error) {
            EXPECT_FALSE(c.text);
            EXPECT_EQ(error.errorCase(), FileError::Case::FileNotFound);
        }
    }
}

TEST(FileHelperResourceTest, AResourceThatIsNotUtf8FailsWithThePlatformsReadError) {
    try {
        // The resource is found, so the error is about its content and comes from the platform,
        // not from FileError.
        FileHelper::getResource("Latin1.txt");
        FAIL() << "read";
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.code(), 264);
        EXPECT_EQ(error.localizedDescription(),
                  "The file \u201CLatin1.txt\u201D couldn\u2019t be opened because the text encoding of its "
                  "contents "
                  "can\u2019t be determined.");
    }
}

}  // namespace
