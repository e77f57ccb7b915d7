#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A URL as the platform's URL type keeps it: the text it was made from, which may be absolute (with a
// scheme) or relative.
//
// Parsing from text follows the platform's classic (RFC 2396) parser:
//  - an empty text is no URL;
//  - every character must be one that a URL may hold unescaped: letters, digits, the marks
//    - _ . ! ~ * ' ( ), the reserved ; / ? : @ & = + $ , and the brackets [ ] of IPv6 hosts;
//    "%" must start an escape of two hexadecimal digits; "#" may appear once, to start the fragment;
//  - anything else (a space, ", <, >, \, ^, `, {, |, }, control characters, non-ASCII bytes) makes the
//    text no URL;
//  - a text whose first ":" follows a letter and then only letters, digits, "+", "-" or "." has that
//    scheme; any other valid text (such as "example.com/path") is a valid relative URL without scheme.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);
    // A file URL for an absolute path ("file:///tmp/a%20b"); folders end in "/".
    static Url fileURL(std::string_view path, bool isDirectory = false);

    const std::string& absoluteString() const { return text_; }
    // The scheme as written, or empty for a relative URL.
    std::string scheme() const;
    bool isFileURL() const;
    // The host of an absolute URL with an authority, without port or user part.
    std::string host() const;
    // The percent-decoded path ("/tmp/a b" for the file URL above; "/api/v1" for an http URL).
    std::string path() const;
    // Path components as the platform lists them: "/" first for an absolute path, then each name.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    Url appendingPathComponent(std::string_view component) const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string rawPath() const;

    std::string text_;
};

// The path's components in the URL's manner ("/" first for an absolute path).
std::vector<std::string> pathComponentsOf(std::string_view path);

}  // namespace platform
