/*
 * Reads and writes the trailer that holds a signature. Reading works backwards from the end of the
 * file: the footer gives the length, and the length gives where the signature starts and the code
 * ends.
 */
#include "Platform/sec/SignatureTrailer.hpp"

#include "Platform/sec/ExecutableFile.hpp"

namespace platform::sec {
namespace {

bool readExactly(int fd, std::uint64_t offset, std::string& out, std::uint64_t length) {
    out.clear();
    out.reserve(length);
    return readChunks(fd, offset, length, [&out](std::string_view chunk) {
        out.append(chunk);
        return true;
    });
}

}  // namespace

SignatureTrailer::Found SignatureTrailer::read(int fd, std::uint64_t fileSize) {
    Found found;
    found.codeLength = fileSize;
    if (fileSize < kFooterSize) {
        return found;
    }
    std::string footer;
    if (!readExactly(fd, fileSize - kFooterSize, footer, kFooterSize)) {
        found.state = State::damaged;
        return found;
    }
    if (std::string_view(footer).substr(8) != kMagic) {
        return found;
    }
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) {
        length = (length << 8) | static_cast<unsigned char>(footer[i]);
    }
    // From here on the magic is present, so every early return means damaged, not unsigned.
    found.state = State::damaged;
    if (length == 0 || length > kMaxSignatureSize || length > fileSize - kFooterSize) {
        return found;
    }
    // In a file of 1000 bytes with a length of 200 the code takes 784 bytes and the signature
    // starts at 784.
    found.codeLength = fileSize - kFooterSize - length;
    if (readExactly(fd, found.codeLength, found.signature, length)) {
        found.state = State::present;
    }
    return found;
}

std::string SignatureTrailer::encode(std::string_view signature) {
    std::string out(signature);
    std::uint64_t length = signature.size();
    // Highest byte first, as read expects: a length of 300 ends in the bytes 0x01 0x2c.
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xff));
    }
    out.append(kMagic);
    return out;
}

}  // namespace platform::sec
