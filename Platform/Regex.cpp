/*
 * Compiles a pattern with ICU and searches UTF-8 text with it. ICU works on UTF-16, so pattern and
 * subject are converted on the way in and each matched group on the way out. The compiled pattern
 * sits behind an owning raw pointer that a move leaves null, so firstMatch must not be called on a
 * moved-from object.
 */
#include "Platform/Regex.hpp"

#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace platform {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : impl_(new Impl) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    impl_->pattern.reset(icu::RegexPattern::compile(text, 0, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern) {
        // The destructor does not run for a constructor that throws, so the Impl has to be freed
        // here.
        delete impl_;
        impl_ = nullptr;
        std::string value(pattern);
        throw NSError("NSCocoaErrorDomain", 2048,
                      {{NSError::kLocalizedDescriptionKey, "The value \u201C" + value + "\u201D is invalid."},
                       {"NSInvalidValue", value}});
    }
}

Regex::~Regex() { delete impl_; }

Regex::Regex(Regex&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        delete impl_;
        impl_ = other.impl_;
        other.impl_ = nullptr;
    }
    return *this;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The matcher refers to the subject without copying it, so the subject must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    Match match;
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        int32_t start = matcher->start(group, status);
        if (U_FAILURE(status) || start < 0) {
            match.groups.emplace_back(std::nullopt);
            // ICU calls return at once on a failed status, so without this reset the later groups
            // would come out absent as well.
            status = U_ZERO_ERROR;
            continue;
        }
        std::string utf8;
        matcher->group(group, status).toUTF8String(utf8);
        match.groups.emplace_back(std::move(utf8));
    }
    return match;
}

}  // namespace platform
