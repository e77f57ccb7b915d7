/*
 * Pins how C++ values map to XPC objects and how strictly they are read back. ValueCoder finds the
 * Coding specialization for a type; the ones below show a record described by a list of fields, a
 * type that writes nothing, and a record that holds such a type. The tests go from single values
 * to records and then to failures, where the coding path must lead to the exact key or index.
 * Encoding and decoding are checked against handwritten objects, so the wire format itself is held
 * fixed.
 */
#include "Common/xpc/ValueCoder.hpp"

#include "tests/support/Thrown.hpp"
#include "tests/support/XpcObjects.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tarn::test::xpc;
using tarn::test::thrownBy;
using transport::Bytes;
using transport::DecodingError;
using transport::EncodingError;
using transport::Uuid;
using transport::ValueCoder;

namespace {

// Covers a required text, an optional, a list and a flag, so one record exercises several kinds of
// field together.
struct Package {
    std::string name;
    std::optional<std::string> checksum;
    std::vector<std::string> tags;
    bool verified = false;
};

// A value whose coding forgets to write anything, and a record that holds one.
struct Silent {};
struct Holder {
    Silent inner;
};

}  // namespace

// An explicit specialization has to be declared before the first use that would instantiate Coding
// for this type, so these stand above the tests.
template <>
struct transport::Coding<Package> : transport::RecordCoding<Package> {
    static std::string typeName() { return "Package"; }
    // Pairs each wire key with the member it fills. The key texts are the format: renaming one
    // changes the encoded dictionary and the names shown in error messages, while renaming a
    // member does not.
    static constexpr auto fields =
        std::tuple(recordField("name", &Package::name), recordField("checksum", &Package::checksum),
                   recordField("tags", &Package::tags), recordField("verified", &Package::verified));
};

template <>
struct transport::Coding<Silent> {
    // This name appears in the error raised when nothing was encoded, as in "Silent did not encode
    // any values."
    static std::string typeName() { return "Silent"; }
    static void encode(const Silent&, Encoder&) {}
    static Silent decode(const Decoder&) { return {}; }
};

template <>
struct transport::Coding<Holder> : transport::RecordCoding<Holder> {
    static std::string typeName() { return "Holder"; }
    // The key given here becomes the coding path when the inner value fails to encode.
    static constexpr auto fields = std::tuple(recordField("inner", &Holder::inner));
};

TEST(ValueCoderTest, EachValueKindEncodesToItsObjectAndBack) {
    const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // Rows hold values of different types, so the typed encode and decode calls are hidden behind
    // std::function and the loop can treat the rows alike.
    struct Row {
        const char* what;
        std::function<Object()> encode;
        Object expected;
        std::function<bool(const Object&)> decodesBack;
    };
    // Deduces the type from the value and uses it again for decoding, so a row can't encode one
    // type and decode another. The closures capture the value by copy because they run after this
    // call has returned.
    auto row = [](const char* what, auto value, Object expected) {
        using T = decltype(value);
        return Row{what, [value] { return ValueCoder::encode(value); }, std::move(expected),
                   [value](const Object& object) { return ValueCoder::decode<T>(object) == value; }};
    };
    // Integers are widened to 64 bits and keep their signedness: the 8-bit -5 becomes a signed
    // object and the 16-bit 65535 an unsigned one. The large rows guard the range, as -9000000000
    // doesn't fit in 32 bits and 18000000000000000000 exceeds the signed 64-bit maximum. The byte
    // string is given a length of 3 because its first byte is zero and would otherwise end it.
    const Row rows[] = {
        row("text", std::string("caf\xc3\xa9"), str("caf\xc3\xa9")),
        row("boolean", true, boolean(true)),
        row("narrow signed", std::int8_t{-5}, Object::int64(-5)),
        row("signed", std::int64_t{-9'000'000'000}, Object::int64(-9'000'000'000)),
        row("narrow unsigned", std::uint16_t{65535}, Object::uint64(65535)),
        row("unsigned", std::uint64_t{18'000'000'000'000'000'000u},
            Object::uint64(18'000'000'000'000'000'000u)),
        row("double", 2.5, Object::double_(2.5)),
        row("absent optional", std::optional<std::string>(), null()),
        row("present optional", std::optional<std::string>("x"), str("x")),
        row("list of texts", std::vector<std::string>{"a", "b"}, array({str("a"), str("b")})),
        row("bytes", Bytes{std::string("\0\x01\xff", 3)}, data(std::string("\0\x01\xff", 3))),
        row("identifier", *Uuid::parse(uuid), str(uuid)),
    };
    for (const Row& r : rows) {
        Object encoded = r.encode();
        EXPECT_EQ(encoded, r.expected) << r.what << ": " << encoded.description();
        // Reads the expected object, not the encoded one, so decoding is tested even when encoding
        // went wrong.
        EXPECT_TRUE(r.decodesBack(r.expected)) << r.what;
    }
}

TEST(ValueCoderTest, IdentifierTextIsCanonicalUpperCase) {
    // Lower-case input is accepted but not preserved: the identifier is printed in upper case, so
    // comparing texts needs the canonical form on both sides.
    Uuid id = ValueCoder::decode<Uuid>(str("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(ValueCoder::encode(id), str("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    std::string random = Uuid::random().text();
    EXPECT_EQ(random.size(), 36u);
    EXPECT_EQ(ValueCoder::decode<Uuid>(str(random)).text(), random);
}

TEST(ValueCoderTest, DecodingIsStrictAboutKinds) {
    struct Row {
        std::function<void()> decode;
        DecodingError::Case errorCase;
        std::string description;
    };
    // The object kind is checked before the number. A signed 1 is refused as an unsigned value
    // although it would fit, and an integer is not taken for a boolean or a double. When the kind
    // is right but the content is not, the case is dataCorrupted: 300 is a signed integer but lies
    // outside the Int8 range of -128 to 127.
    const Row rows[] = {
        {[] { ValueCoder::decode<std::string>(boolean(true)); }, DecodingError::Case::typeMismatch,
         "Expected a string but found a boolean. (coding path: <root>)"},
        {[] { ValueCoder::decode<std::string>(null()); }, DecodingError::Case::typeMismatch,
         "Expected a string but found null. (coding path: <root>)"},
        {[] { ValueCoder::decode<bool>(Object::int64(1)); }, DecodingError::Case::typeMismatch,
         "Expected a boolean but found a 64-bit signed integer. (coding path: <root>)"},
        {[] { ValueCoder::decode<std::int64_t>(Object::uint64(1)); }, DecodingError::Case::typeMismatch,
         "Expected a 64-bit signed integer but found a 64-bit unsigned integer. (coding path: <root>)"},
        {[] { ValueCoder::decode<std::uint32_t>(Object::int64(1)); }, DecodingError::Case::typeMismatch,
         "Expected a 64-bit unsigned integer but found a 64-bit signed integer. (coding path: <root>)"},
        {[] { ValueCoder::decode<std::int8_t>(Object::int64(300)); }, DecodingError::Case::dataCorrupted,
         "Number 300 does not fit in Int8. (coding path: <root>)"},
        {[] { ValueCoder::decode<double>(Object::int64(2)); }, DecodingError::Case::typeMismatch,
         "Expected a double but found a 64-bit signed integer. (coding path: <root>)"},
        {[] { ValueCoder::decode<Bytes>(str("abc")); }, DecodingError::Case::typeMismatch,
         "Expected data but found a string. (coding path: <root>)"},
        {[] { ValueCoder::decode<Uuid>(str("E621E1F8-C36C-495A-93FC")); }, DecodingError::Case::dataCorrupted,
         "Attempted to decode UUID from invalid UUID string. (coding path: <root>)"},
        {[] {
             // The first element is good, so the path must name the second one, which is Index 1
             // because positions count from zero.
             ValueCoder::decode<std::vector<std::string>>(array({str("a"), Object::int64(1)}));
         },
         DecodingError::Case::typeMismatch,
         "Expected a string but found a 64-bit signed integer. (coding path: Index 1)"},
    };
    for (const Row& r : rows) {
        auto error = thrownBy<DecodingError>(r.decode);
        ASSERT_TRUE(error) << r.description;
        EXPECT_EQ(error->errorCase(), r.errorCase) << r.description;
        EXPECT_EQ(error->description(), r.description);
    }
}

TEST(ValueCoderTest, RecordIsADictionaryOfItsFields) {
    Package package{"TarnwickDesktop.pkg", std::nullopt, {"full"}, true};
    // The empty checksum is written as an explicit null, so the dictionary has the same keys
    // whether or not the optional holds a value.
    Object expected = dict({{"name", str("TarnwickDesktop.pkg")},
                            {"checksum", null()},
                            {"tags", array({str("full")})},
                            {"verified", boolean(true)}});
    EXPECT_EQ(ValueCoder::encode(package), expected);

    Object withExtra = expected;
    // Keys that the record doesn't list are ignored on decoding, so a sender may add fields
    // without breaking this reader.
    withExtra.set("unknown", Object::int64(7));
    withExtra.set("checksum", str("abc"));
    Package decoded = ValueCoder::decode<Package>(withExtra);
    EXPECT_EQ(decoded.name, "TarnwickDesktop.pkg");
    EXPECT_EQ(decoded.checksum, "abc");
    EXPECT_EQ(decoded.tags, std::vector<std::string>{"full"});
    EXPECT_TRUE(decoded.verified);
}

TEST(ValueCoderTest, RecordDecodingNamesTheMissingKeyAndWhereAValueWentWrong) {
    // The null checksum is valid here, which leaves the absent tags as the one defect. An empty
    // list would have to be sent as an empty array, not left out.
    Object withoutTags = dict({{"name", str("x")}, {"checksum", null()}, {"verified", boolean(true)}});
    auto missing = thrownBy<DecodingError>([&] { ValueCoder::decode<Package>(withoutTags); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), DecodingError::Case::keyNotFound);
    EXPECT_EQ(missing->description(), "Key not found: tags (coding path: <root>)");

    Object badTag = dict({{"name", str("x")},
                          {"checksum", null()},
                          {"tags", array({str("a"), boolean(false)})},
                          {"verified", boolean(true)}});
    auto mismatch = thrownBy<DecodingError>([&] { ValueCoder::decode<Package>(badTag); });
    ASSERT_TRUE(mismatch);
    // The path runs from the outside in: first the record key, then the position in the list.
    EXPECT_EQ(mismatch->codingPath(), (transport::CodingPath{"tags", "Index 1"}));

    auto notDictionary = thrownBy<DecodingError>([] { ValueCoder::decode<Package>(str("x")); });
    ASSERT_TRUE(notDictionary);
    // debugDescription gives the message alone, whereas description appends the coding path.
    EXPECT_EQ(notDictionary->debugDescription(), "Expected a dictionary but found a string.");
}

TEST(ValueCoderTest, AValueThatEncodesNothingIsAnEncodingError) {
    // Writing nothing is an error at any of the depths tried here, and the path tells where: empty
    // at the top, Index 0 in a list, and the field key in a record.
    auto topLevel = thrownBy<EncodingError>([] { ValueCoder::encode(Silent{}); });
    ASSERT_TRUE(topLevel);
    EXPECT_EQ(topLevel->description(), "Silent did not encode any values. (coding path: <root>)");

    auto inList = thrownBy<EncodingError>([] { ValueCoder::encode(std::vector<Silent>{Silent{}}); });
    ASSERT_TRUE(inList);
    EXPECT_EQ(inList->codingPath(), (transport::CodingPath{"Index 0"}));
    auto inRecord = thrownBy<EncodingError>([] { ValueCoder::encode(Holder{}); });
    ASSERT_TRUE(inRecord);
    EXPECT_EQ(inRecord->description(), "Silent did not encode any values. (coding path: inner)");
    // The localized text is general and names neither the type nor the path, so diagnosis needs
    // description instead.
    EXPECT_EQ(inList->localizedDescription(),
              "The data couldn\u2019t be written because it isn\u2019t in the correct format.");
}
