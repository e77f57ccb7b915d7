/*
 * Tests parsing XML property lists into a PropertyList tree. A valid document is compared as a
 * whole with a tree built by hand, which covers the type and value of its entries. Bytes that form
 * no list give error 3840, whereas a missing file gives the read error 260.
 */
#include "Platform/PropertyList.hpp"

#include <gtest/gtest.h>

#include "Platform/Error.hpp"
#include "tests/support/TempDir.hpp"

using platform::NSError;
using platform::PropertyList;

namespace {

// Adds a correct declaration and plist element, so that a refused body is refused for its own
// content.
std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

}  // namespace

TEST(PropertyListTest, ReadsEveryKindOfValue) {
    PropertyList list = PropertyList::parse(
        xmlList("<dict><key>Label</key><string>tarnwick.Corvex</string>"
                "<key>On</key><true/><key>Off</key><false/>"
                "<key>Count</key><integer>-3</integer><key>Ratio</key><real>0.5</real>"
                "<key>Bytes</key><data>AAEC</data>"
                "<key>Items</key><array><string>a</string><integer>7</integer></array>"
                "<key>Nested</key><dict><key>tarnwick.Corvex</key><true/></dict></dict>"));

    // AAEC is base64 for the bytes 0, 1 and 2. The length 3 must be given, since a string made
    // from the literal alone would end at its leading zero byte. std::string and std::int64_t are
    // spelled out to fix the kind of each value without relying on conversions.
    PropertyList::Dictionary expected{
        {"Label", PropertyList(std::string("tarnwick.Corvex"))},
        {"On", PropertyList(true)},
        {"Off", PropertyList(false)},
        {"Count", PropertyList(std::int64_t{-3})},
        {"Ratio", PropertyList(0.5)},
        {"Bytes", PropertyList(PropertyList::Data{std::string("\x00\x01\x02", 3)})},
        {"Items",
         PropertyList(PropertyList::Array{PropertyList(std::string("a")), PropertyList(std::int64_t{7})})},
        {"Nested", PropertyList(PropertyList::Dictionary{{"tarnwick.Corvex", PropertyList(true)}})},
    };
    EXPECT_EQ(list, PropertyList(expected));
    EXPECT_EQ(*list.find("Label")->asString(), "tarnwick.Corvex");
    // A null pointer stands for an absent key, and also for a lookup in a value that is no
    // dictionary, such as the string under Label.
    EXPECT_EQ(list.find("Missing"), nullptr);
    EXPECT_EQ(list.find("Label")->find("anything"), nullptr);
}

TEST(PropertyListTest, RefusesBytesThatAreNoPropertyList) {
    // Three hundred nested arrays are well-formed, so this list is refused for its depth alone.
    std::string deep;
    for (int i = 0; i < 300; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 300; ++i) {
        deep += "</array>";
    }
    // The two broken documents differ: one closes plist while its dict is still open, the other
    // simply ends early.
    for (const std::string& bytes : {std::string(), std::string("not a list"), xmlList("<dict><key>a</key>"),
                                     std::string("<plist version=\"1.0\"><dict>"), xmlList(deep)}) {
        try {
            PropertyList::parse(bytes);
            ADD_FAILURE() << "parsed: " << bytes.substr(0, 60);
        } catch (const NSError& error) {
            EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
            EXPECT_EQ(error.code(), 3840);
            EXPECT_EQ(error.localizedDescription(),
                      "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        }
    }
}

TEST(PropertyListTest, ReadingAMissingFileIsTheFileError) {
    tarn::test::TempDir folder;
    try {
        PropertyList::read((folder / "missing.plist").string());
        FAIL() << "read a missing file";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 260);
    }
}
