/*
 * Checks that write() puts whole buffers into a file stream or throws a NetworkError that tells a
 * bad buffer from a failing stream.
 */
#include "Common/http/helpers/OutputStreamWrite.hpp"

#include "Common/http/NetworkError.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/Thrown.hpp"

#include <gtest/gtest.h>

using platform::FileOutputStream;
using platform::Url;

namespace {

// Returns nullopt when write() succeeds, so a missing error shows up as a failed comparison.
std::optional<NetworkError::Case> failureOf(FileOutputStream& stream, const char* bytes, std::size_t length) {
    auto error = tarn::test::thrownBy<NetworkError>([&] { write(stream, bytes, length); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
}

}  // namespace

TEST(OutputStreamWriteTest, WritesEverythingOrFailsWithTheStreamsError) {
    tarn::test::TempDir dir;
    std::string big(1 << 20, 'b');
    auto stream = FileOutputStream::make(Url::fileURL((dir / "out").string()), false);
    stream->open();
    write(*stream, big.data(), big.size());
    write(*stream, "tail", 4);
    write(*stream, nullptr, 0);  // nothing to write, nothing to check
    stream->close();
    EXPECT_EQ(tarn::test::readFile(dir / "out"), big + "tail");

    // The stream is closed by now, yet the null buffer is what gets reported: the pointer is
    // checked before the stream is used.
    EXPECT_EQ(failureOf(*stream, nullptr, 4), NetworkError::Case::InvalidBuffer);
    EXPECT_EQ(failureOf(*stream, "data", 4), NetworkError::Case::BufferWrite);  // closed
    // Neither make() nor open() signals the missing parent folder; the first write does.
    auto unopenable = FileOutputStream::make(Url::fileURL((dir / "missing" / "out").string()), false);
    unopenable->open();
    EXPECT_EQ(failureOf(*unopenable, "data", 4), NetworkError::Case::BufferWrite);
    EXPECT_FALSE(FileOutputStream::make(*Url::parse("http://example.com/out"), false));
}
