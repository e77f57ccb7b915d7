#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How much of a file is held in memory at a time while hashing it.
inline constexpr std::size_t kSha256ReadPiece = 1 << 20;

// The SHA-256 digest of a file's whole content, read in pieces so that memory does not grow with the
// file. Throws the platform's file-reading error (a folder fails as reading it would).
Sha256Digest sha256OfFile(const std::string& path);
Sha256Digest sha256(std::string_view bytes);

// Two lowercase hexadecimal digits per byte, in order, without separators.
std::string hexString(std::span<const std::uint8_t> bytes);

}  // namespace platform::crypto
