/*
 * Compiles the pattern on each call, searches once and hands back group 1, turning a compile
 * failure into an empty result.
 */
#include "Common/http/CaptureGroup.hpp"

#include "Platform/Console.hpp"
#include "Platform/Regex.hpp"

std::optional<std::string> captureGroup(std::string_view text, std::string_view pattern) {
    std::optional<platform::Regex> regex;
    try {
        regex.emplace(pattern);
    } catch (const platform::Error& error) {
        platform::console::printLine("Invalid regex: " + error.localizedDescription());
        return std::nullopt;
    }
    auto match = regex->firstMatch(text);
    // Group 0 is the whole match, so a pattern without a capture group gives a single entry and no
    // result.
    if (!match || match->groups.size() < 2) {
        return std::nullopt;
    }
    return match->groups[1];
}
