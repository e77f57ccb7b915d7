/*
 * Turns a code directory into its line-based text and back, and computes the SHA-256 that goes
 * into it. Encoding writes the fields in one fixed order, and decoding consumes the text from the
 * front in that same order, so each accepted text has a single reading. Decoding checks names and
 * digests, while encoding writes whatever the fields hold; a caller therefore validates names
 * first.
 */
#include "Platform/sec/CodeDirectory.hpp"

#include <openssl/evp.h>
#include <memory>

#include "Platform/sec/ExecutableFile.hpp"

namespace platform::sec {
namespace {

constexpr std::string_view kHeader = "tarn-code-directory 1\n";

// Takes the next line if it starts with the key; advances the text past it.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key) {
    // On a mismatch the text stays untouched, which lets decode probe for an optional line and
    // then try the next key. With the key "team=", the text "team=AB\nsha256=..." yields "AB" and
    // leaves "sha256=...".
    if (text.substr(0, key.size()) != key) {
        return std::nullopt;
    }
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = text.substr(key.size(), end - key.size());
    text.remove_prefix(end + 1);
    return value;
}

// A SHA-256 digest in lowercase hexadecimal.
bool isDigest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string CodeDirectory::encode() const {
    std::string out(kHeader);
    out += "identifier=" + identifier + "\n";
    if (teamIdentifier) {
        out += "team=" + *teamIdentifier + "\n";
    }
    out += "sha256=" + codeHash + "\n";
    if (infoPlistHash) {
        out += "info-plist=" + *infoPlistHash + "\n";
    }
    return out;
}

std::optional<CodeDirectory> CodeDirectory::decode(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader) {
        return std::nullopt;
    }
    text.remove_prefix(kHeader.size());
    CodeDirectory directory;
    auto identifier = takeLine(text, "identifier=");
    if (!identifier || !isValidName(*identifier)) {
        return std::nullopt;
    }
    directory.identifier = *identifier;
    if (auto team = takeLine(text, "team=")) {
        if (!isValidName(*team)) {
            return std::nullopt;
        }
        directory.teamIdentifier = std::string(*team);
    }
    auto hash = takeLine(text, "sha256=");
    if (!hash || !isDigest(*hash)) {
        return std::nullopt;
    }
    directory.codeHash = *hash;
    if (auto info = takeLine(text, "info-plist=")) {
        if (!isDigest(*info)) {
            return std::nullopt;
        }
        directory.infoPlistHash = std::string(*info);
    }
    // Anything left over rejects the whole text: an unknown line, a repeated last line, or a team
    // line that comes after the hash.
    if (!text.empty()) {
        return std::nullopt;
    }
    return directory;
}

bool CodeDirectory::isValidName(std::string_view name) {
    if (name.empty() || name.size() > 255) {
        return false;
    }
    for (char c : name) {
        // Line breaks fall below the space, so a valid name cannot add a line to the encoded text.
        // Bytes beyond ASCII fail too, whether char is signed or not.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::optional<std::string> CodeDirectory::hashCode(int fd, std::uint64_t length) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    // A file shorter than length also makes this false, so a digest of partial code is never
    // returned.
    bool read = readChunks(fd, 0, length, [&context](std::string_view chunk) {
        return EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()) == 1;
    });
    if (!read) {
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(context.get(), digest, &digestLength);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // The high half of the byte comes first: 0xa7 becomes "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xf];
    }
    return hex;
}

}  // namespace platform::sec
