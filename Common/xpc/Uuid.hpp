#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transport {

// A request identifier, kept in its canonical text form: upper-case hexadecimal digits in groups of 8,
// 4, 4, 4 and 12 joined by hyphens.
class Uuid {
  public:
    static Uuid random();
    // Accepts either letter case; anything that is not a UUID text gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    const std::string& text() const { return text_; }
    bool operator==(const Uuid&) const = default;

  private:
    explicit Uuid(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace transport
