/*
 * Inspects the built helper executable itself: the two property lists embedded as sections, and
 * the signature that covers them. The helpers below read a section, parse it and turn lookups into
 * plain strings, with marker texts for what is absent or of the wrong type. One test goes further
 * and compiles the client requirement found in the list, then applies it to signed and unsigned
 * probe programs.
 */
#include <gtest/gtest.h>

#include "Platform/ElfSection.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/StaticCode.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using platform::PropertyList;
using namespace platform::sec;
using namespace tarn::test::codesigning;

namespace {

const std::string kHelper = TARN_HELPER_EXECUTABLE;

// A missing section is reported here without stopping the test, because gtest's ASSERT macros
// cannot be used in a function that returns a value; parsing then goes on with empty text.
PropertyList embeddedList(const std::string& section) {
    auto bytes = platform::elf::readSection(kHelper, section);
    EXPECT_TRUE(bytes) << "no section " << section;
    return PropertyList::parse(bytes.value_or(""));
}

// A null pointer or a value that is no array gives an empty list. An item that is no string keeps
// its place as a marker, so the size and order still match the array.
std::vector<std::string> strings(const PropertyList* array) {
    std::vector<std::string> out;
    for (const auto& item : array && array->asArray() ? *array->asArray() : PropertyList::Array{}) {
        out.push_back(item.asString() ? *item.asString() : "<not a string>");
    }
    return out;
}

// A missing key and a value of another type both give the marker, so a comparison fails with
// readable text and no null pointer is followed.
std::string stringAt(const PropertyList& list, const std::string& key) {
    const auto* value = list.find(key);
    return value && value->asString() ? *value->asString() : "<missing>";
}

}  // namespace

TEST(HelperPropertyListsTest, LaunchdListNamesTheJobAndItsOneMachService) {
    auto list = embeddedList("__launchd_plist");
    ASSERT_TRUE(list.asDictionary());
    // The exact size matters: a further key in the job description would fail here.
    EXPECT_EQ(list.asDictionary()->size(), 2u);
    EXPECT_EQ(stringAt(list, "Label"), TARN_HELPER_LABEL);
    const auto* services = list.find("MachServices");
    ASSERT_TRUE(services && services->asDictionary());
    EXPECT_EQ(*services->asDictionary(), (PropertyList::Dictionary{{TARN_HELPER_LABEL, PropertyList(true)}}));
}

TEST(HelperPropertyListsTest, InformationListNamesTheHelperAndTheAppThatMayInstallIt) {
    auto list = embeddedList("__info_plist");
    EXPECT_EQ(stringAt(list, "CFBundleIdentifier"), TARN_HELPER_LABEL);
    EXPECT_EQ(stringAt(list, "CFBundleInfoDictionaryVersion"), "6.0");
    EXPECT_EQ(stringAt(list, "CFBundleName"), "Corvex");
    EXPECT_EQ(strings(list.find("CFBundleSupportedPlatforms")), std::vector<std::string>{"MacOSX"});
    EXPECT_EQ(stringAt(list, "CFBundleVersion"), "1.0");
    EXPECT_EQ(stringAt(list, "LSMinimumSystemVersion"), "12.4");
    EXPECT_EQ(strings(list.find("SMAuthorizedClients")), std::vector<std::string>{kClientRequirement});
}

TEST(HelperPropertyListsTest, AuthorizedClientRequirementAcceptsOnlyTheAppOfOurTeam) {
    // The parsed list is a temporary that lives to the end of this statement, long enough for
    // strings() to copy the texts out of it.
    auto clients = strings(embeddedList("__info_plist").find("SMAuthorizedClients"));
    ASSERT_EQ(clients.size(), 1u);
    auto requirement = Requirement::compile(clients[0]);
    struct Case {
        std::string probe;
        OSStatus expected;
    };
    // A wrong team and a wrong identifier both fail the requirement, while code without a
    // signature gives a status of its own.
    const Case cases[] = {
        {"team", status::success},
        {"other-team", status::requirementFailed},
        {"other-identifier", status::requirementFailed},
        {"unsigned", status::notSigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        EXPECT_EQ(StaticCode::atPath(probe(c.probe))->checkValidity(&requirement), c.expected);
    }
}

TEST(HelperPropertyListsTest, SignatureCoversTheEmbeddedLists) {
    // Signing runs after the lists are in the file; a list added afterwards would break the signature.
    auto code = StaticCode::atPath(kHelper);
    // The identifier and team are read only once the signature has been found valid.
    ASSERT_EQ(code->signatureStatus(), status::success);
    EXPECT_EQ(code->signingInformation()->identifier, TARN_HELPER_LABEL);
    EXPECT_EQ(code->teamIdentifier(), kTeam);
}
