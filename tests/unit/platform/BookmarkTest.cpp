/*
 * Checks that bookmark data holds the item's path as readable text and can be made only for an
 * item that exists, and that a program outside any bundle reports its own folder as its location.
 */
#include "Platform/Bookmark.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Error.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>

using platform::Url;
using platform::bookmark::bookmarkData;

TEST(BookmarkTest, BookmarkDataNamesTheItemAndNeedsItToExist) {
    tarn::test::TempDir folder("tarn-bookmark");
    std::string bookmark = bookmarkData(Url::fileURL(folder.path().string(), true));
    EXPECT_NE(bookmark.find(folder.path().string()), std::string::npos) << bookmark;

    // Nothing was created as "gone" in the fresh folder, so the call must throw instead of
    // returning data for a path that leads nowhere.
    auto missing = tarn::test::thrownBy<platform::NSError>(
        [&] { bookmarkData(Url::fileURL((folder / "gone").string())); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(missing->code(), 260);
}

TEST(BookmarkTest, AProgramOutsideABundleIsLocatedAtItsOwnFolder) {
    // Unit test programs are built into tests/unit, outside any bundle.
    EXPECT_EQ(platform::bundle::mainBundleLocation().path(), std::string(TARN_BINARY_DIR) + "/tests/unit");
}
