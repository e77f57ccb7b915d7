/*
 * Checks reading a section by name from an ELF file, with the running test program as the valid
 * sample. An absent section gives an empty optional, whereas a file that is missing or cannot be
 * read as ELF throws an NSError.
 */
#include "Platform/ElfSection.hpp"

#include <gtest/gtest.h>

#include "Platform/Error.hpp"
#include "Platform/FileManager.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

using platform::NSError;
using tarn::test::TempDir;
using tarn::test::thrownBy;
using tarn::test::writeFile;

namespace {

// On Linux this link leads to the executable of the process that opens it.
const std::string kSelf = "/proc/self/exe";

}  // namespace

TEST(ElfSectionTest, ReadsANamedSectionAndNothingForAMissingOne) {
    // The test relies on the compiler's identification in .comment, so stripping that section from
    // the test program makes it fail.
    auto comment = platform::elf::readSection(kSelf, ".comment");
    ASSERT_TRUE(comment);
    EXPECT_NE(comment->find("GCC"), std::string::npos);
    EXPECT_EQ(platform::elf::readSection(kSelf, "__launchd_plist"), std::nullopt);
    // A prefix of a section's name names no section.
    EXPECT_EQ(platform::elf::readSection(kSelf, ".comm"), std::nullopt);
}

TEST(ElfSectionTest, FilesThatAreNoExecutableFailWithThePlatformsErrors) {
    TempDir folder;
    std::string self = platform::fs::readFile(kSelf);
    writeFile(folder / "text", "<?xml version=\"1.0\"?>\n");
    // 64 bytes is the size of a 64-bit ELF header, so the header is whole but the section table it
    // points to lies past the end of the file. Like the half file, this must give 259, the same
    // code as plain text.
    writeFile(folder / "header-only", self.substr(0, 64));
    writeFile(folder / "cut", self.substr(0, self.size() / 2));
    struct Case {
        std::string name;
        long code;
    };
    const Case cases[] = {{"missing", 260}, {"text", 259}, {"header-only", 259}, {"cut", 259}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error =
            thrownBy<NSError>([&] { platform::elf::readSection((folder / c.name).string(), ".comment"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error->code(), c.code);
    }
}
