#include "Platform/launchd/BlessRequest.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "Platform/Text.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {
namespace {

constexpr std::string_view kVerb = "bless";
constexpr std::string_view kOk = "ok";
constexpr std::string_view kError = "error ";
constexpr std::size_t kMaximumCodeDigits = 9;

bool isControlByteOrSpace(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

// A word of the request: something between single spaces.
bool isWord(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), isControlByteOrSpace);
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view withoutLineFeed(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

bool BlessRequest::isWellFormed() const {
    return isWord(domain) && isWord(label) && xpc::isPlainServiceName(label) &&
           authorization.size() == kAuthorizationDigits && isLowerHex(authorization) &&
           encode().size() - 1 <= kMaximumLine;
}

std::string BlessRequest::encode() const {
    return std::string(kVerb) + " " + domain + " " + label + " " + authorization + "\n";
}

std::optional<BlessRequest> BlessRequest::decode(std::string_view line) {
    line = withoutLineFeed(line);
    if (line.size() > kMaximumLine) {
        return std::nullopt;
    }
    auto words = text::components(line, ' ');
    if (words.size() != 4 || words[0] != kVerb) {
        return std::nullopt;
    }
    BlessRequest request{words[1], words[2], words[3]};
    if (!request.isWellFormed()) {
        return std::nullopt;
    }
    return request;
}

std::string BlessReply::encode() const {
    if (ok()) {
        return std::string(kOk) + "\n";
    }
    // A message is one line on the wire.
    std::string text = message;
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return std::string(kError) + std::to_string(code) + " " + text + "\n";
}

std::optional<BlessReply> BlessReply::decode(std::string_view line) {
    line = withoutLineFeed(line);
    if (line == kOk) {
        return BlessReply{};
    }
    if (line.substr(0, kError.size()) != kError) {
        return std::nullopt;
    }
    line.remove_prefix(kError.size());
    std::size_t space = line.find(' ');
    std::string_view digits = line.substr(0, space);
    if (digits.empty() || digits.size() > kMaximumCodeDigits ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int code = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (code == 0) {
        return std::nullopt;
    }
    std::string message = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
    return BlessReply{code, std::move(message)};
}

}  // namespace platform::launchd
