#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sec {

// The layout of a signed executable: the code bytes, then the signature (a CMS message in DER), then a
// footer of 16 bytes: the signature's length as an unsigned 64-bit big-endian number, and the magic
// "TarnSig1". A verifier finds the footer at the end of the file; signing again replaces the whole trailer.
// The code stays an ordinary executable: the loader ignores bytes after what its headers describe.
class SignatureTrailer {
  public:
    static constexpr std::string_view kMagic = "TarnSig1";
    static constexpr std::uint64_t kFooterSize = 16;
    // Far more than a signature with its certificate chain takes; a larger length is a damaged trailer.
    static constexpr std::uint64_t kMaxSignatureSize = 1u << 20;

    enum class State {
        absent,   // no magic at the end: the file is not signed
        damaged,  // the magic with a length that cannot be right
        present,
    };

    struct Found {
        State state = State::absent;
        std::uint64_t codeLength = 0;  // the whole file when absent
        std::string signature;
    };

    // Reads the trailer of an open file of the given size; a file that cannot be read counts as damaged.
    static Found read(int fd, std::uint64_t fileSize);
    static std::string encode(std::string_view signature);
};

}  // namespace platform::sec
