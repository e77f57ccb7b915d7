/*
 * Checks, trims and splits UTF-8 text. The two public trimming functions share one template and
 * differ only in the predicate for the characters to drop; decoding and character categories come
 * from ICU. Splitting compares single bytes and decodes nothing.
 */
#include "Platform/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform::text {
namespace {

bool isWhitespaceOrNewline(UChar32 c) {
    // By category these are control characters, so the separator test below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isControlCharacter(UChar32 c) {
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// The text without the leading and trailing characters that the predicate names; an undecodable byte
// ends the trimming on its side.
template <class IsTrimmed>
std::string trimming(std::string_view text, IsTrimmed isTrimmed) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(data, next, length, c);
        // U8_NEXT sets c negative for an ill-formed sequence; start has not moved yet, so those
        // bytes stay in the result.
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    // Going back stops at start, so text made up only of trimmed characters skips this loop and
    // gives an empty string.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(data, start, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int32_t>(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string trimmingControlCharacters(std::string_view text) {
    return trimming(text, isControlCharacter);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

std::vector<std::string> components(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // Without a further separator end is npos, and substr stops at the end of the text. For
        // "a:" split at ":" the last start is 2, the text's size, which gives the empty final
        // piece.
        pieces.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

}  // namespace platform::text
