/*
 * Validates, builds and takes apart URLs while storing nothing but their text. parse accepts text
 * as it stands, whereas fileURL and appendingPathComponent escape the path they are given. Parts
 * are worked out anew on each call: scheme, host and rawPath start from schemeLength, which
 * locates the colon after the scheme. A path goes from rawPath, still escaped, through path, which
 * decodes it, to the component functions.
 */
#include "Platform/Url.hpp"

#include <cctype>

namespace platform {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAllowedUnescaped(char c) {
    // The bound keeps out bytes above ASCII that a locale may count as letters. "%" and "#" are
    // absent from the list below because parse treats them separately and percentEncodePath must
    // escape them.
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
        return true;
    }
    static constexpr std::string_view kAllowed = "-_.!~*'();/?:@&=+$,[]";
    return kAllowed.find(c) != std::string_view::npos;
}

// Gives the index of the colon that ends the scheme, or 0 for none, which is unambiguous because a
// scheme has at least one letter. "localhost:8080" gives 9, so "localhost" counts as a scheme; in
// "example.com/path" the slash ends the search with 0.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return 0;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hexadecimal
// digits after it is copied as it is.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string percentEncodePath(std::string_view path) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        // These four are legal in a URL, but a bare "?" would start the query, so "a?b" becomes
        // "a%3Fb". A slash stays, so a path keeps its structure.
        if (isAllowedUnescaped(c) && c != '?' && c != ';' && c != '[' && c != ']') {
            out.push_back(c);
        } else {
            auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    bool fragmentSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return std::nullopt;
            }
            i += 2;
        } else if (c == '#') {
            if (fragmentSeen) {
                return std::nullopt;
            }
            fragmentSeen = true;
        } else if (!isAllowedUnescaped(c)) {
            return std::nullopt;
        }
    }
    return Url(std::string(text));
}

Url Url::fileURL(std::string_view path, bool isDirectory) {
    std::string encoded = percentEncodePath(path);
    if (isDirectory && (encoded.empty() || encoded.back() != '/')) {
        encoded.push_back('/');
    }
    return Url("file://" + encoded);
}

std::string Url::scheme() const { return text_.substr(0, schemeLength(text_)); }

bool Url::isFileURL() const {
    std::string s = scheme();
    // Schemes compare without regard to case, so "FILE" counts too.
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s == "file";
}

std::string Url::host() const {
    std::size_t schemeEnd = schemeLength(text_);
    if (schemeEnd == 0 || text_.compare(schemeEnd, 3, "://") != 0) {
        return {};
    }
    std::size_t start = schemeEnd + 3;
    std::size_t end = text_.find_first_of("/?#", start);
    std::string authority = text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    // The user part is gone by now, so "me@host:80" has become "host:80". Brackets come before the
    // port is cut off, since an IPv6 address contains colons itself.
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

std::string Url::rawPath() const {
    std::size_t schemeEnd = schemeLength(text_);
    std::size_t start = schemeEnd == 0 ? 0 : schemeEnd + 1;
    if (text_.compare(start, 2, "//") == 0) {
        // After an authority the path begins at the next slash; when "?" or "#" comes first, the
        // path is empty.
        start = text_.find_first_of("/?#", start + 2);
        if (start == std::string::npos) {
            return {};
        }
    }
    std::size_t end = text_.find_first_of("?#", start);
    return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Url::path() const {
    std::string decoded = percentDecode(rawPath());
    // The platform reports a folder's path without its closing slash.
    if (decoded.size() > 1 && decoded.back() == '/') {
        // The length test above keeps the root "/" intact.
        decoded.pop_back();
    }
    return decoded;
}

std::vector<std::string> pathComponentsOf(std::string_view path) {
    std::vector<std::string> components;
    if (!path.empty() && path[0] == '/') {
        components.emplace_back("/");
    }
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) {
            next = path.size();
        }
        // Empty names are skipped, so "/tmp//a/" gives "/", "tmp" and "a".
        if (next > pos) {
            components.emplace_back(path.substr(pos, next - pos));
        }
        pos = next + 1;
    }
    return components;
}

std::vector<std::string> Url::pathComponents() const { return pathComponentsOf(path()); }

std::string Url::lastPathComponent() const {
    auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

Url Url::appendingPathComponent(std::string_view component) const {
    // The new name goes in front of a query or fragment: "a?q=1" with "b c" gives "a/b%20c?q=1".
    std::size_t end = text_.find_first_of("?#", schemeLength(text_));
    std::string base = text_.substr(0, end);
    std::string rest = end == std::string::npos ? std::string() : text_.substr(end);
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    return Url(base + percentEncodePath(component) + rest);
}

}  // namespace platform
