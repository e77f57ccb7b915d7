#include "Common/AppLogger.hpp"

#include <array>

namespace {

constexpr std::string_view kContinuationIndent = "    ";

// The line breaks besides LF, as UTF-8; CR LF comes before CR so that it counts as one.
constexpr std::array<std::string_view, 5> kOtherLineBreaks = {"\r\n", "\r", "\u0085", "\u2028", "\u2029"};

std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    if (text[at] == '\n') {
        return 1;
    }
    for (std::string_view lineBreak : kOtherLineBreaks) {
        if (text.substr(at, lineBreak.size()) == lineBreak) {
            return lineBreak.size();
        }
    }
    return 0;
}

std::string withIndentedContinuationLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (std::size_t length = lineBreakAt(text, at)) {
            out += '\n';
            out += kContinuationIndent;
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace

std::string logMessage(LogLevel level, std::string_view processName, std::string_view text) {
    std::string message = "[";
    message += processName;
    message += level == LogLevel::info ? "] INFO: " : "] ERROR: ";
    message += text;
    return withIndentedContinuationLines(message);
}
