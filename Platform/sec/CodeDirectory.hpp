#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sec {

// What a signature seals: the code identifier, the signing team, the SHA-256 of the code bytes (all of
// the file before the signature trailer) and, for the program of an app bundle, the SHA-256 of the
// bundle's Info.plist, so that what the bundle says of itself (the helpers it may bless) is as much the
// signer's as its code. Encoded as lines of text:
//
//   tarn-code-directory 1
//   identifier=tarnwick.Lantrel
//   team=TARNDEV001            (left out when the signing certificate names no team)
//   sha256=<64 lowercase hexadecimal digits>
//   info-plist=<64 lowercase hexadecimal digits>    (only for a program of a bundle)
struct CodeDirectory {
    std::string identifier;
    std::optional<std::string> teamIdentifier;
    std::string codeHash;
    std::optional<std::string> infoPlistHash;

    std::string encode() const;
    // Nothing for anything but the exact form above.
    static std::optional<CodeDirectory> decode(std::string_view text);

    // Identifiers and teams are printable ASCII without spaces, at most 255 characters.
    static bool isValidName(std::string_view name);
    // SHA-256 of the first length bytes of an open file, in lowercase hexadecimal; nothing on a read error.
    static std::optional<std::string> hashCode(int fd, std::uint64_t length);
};

}  // namespace platform::sec
