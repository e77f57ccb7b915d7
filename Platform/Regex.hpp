#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.hpp"

namespace platform {

// A compiled regular expression in the platform's dialect (ICU): "\d" takes decimal digits of any
// script, "." matches anything but a line break, "$" matches at the end of the text (and before a final
// line break), and there are no options.
class Regex {
public:
    // Throws the platform's error (NSCocoaErrorDomain 2048, "The value “…” is invalid.") when the
    // pattern does not compile.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    struct Match {
        // One entry per group, group 0 the whole match; absent for a group that took no part.
        std::vector<std::optional<std::string>> groups;
    };
    // The first (leftmost) match in the whole text.
    std::optional<Match> firstMatch(std::string_view text) const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
