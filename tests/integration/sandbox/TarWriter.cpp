/*
 * Appends each member to archive_ as a 512-byte header, its content and zero padding up to a full
 * block. The public methods differ in the type flag, mode and link they hand to member, and bytes
 * adds the two zero blocks of the end marker to a copy, so more members can follow.
 */
#include "TarWriter.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tarn::test {
namespace {

constexpr std::size_t kBlock = 512;

void put(std::string& header, std::size_t offset, std::size_t width, const std::string& text) {
    if (text.size() > width) {
        throw std::invalid_argument("tar field too long: " + text);
    }
    header.replace(offset, text.size(), text);
}

// Fills all but the last byte with digits, which leaves a NUL there: 0644 in width 8 becomes
// "0000644".
void putOctal(std::string& header, std::size_t offset, std::size_t width, unsigned long value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lo", static_cast<int>(width - 1), value);
    put(header, offset, width, digits);
}

}  // namespace

void TarWriter::member(const std::string& name, char type, const std::string& content, int mode,
                       const std::string& link) {
    std::string header(kBlock, '\0');
    put(header, 0, 100, name);
    putOctal(header, 100, 8, static_cast<unsigned long>(mode));
    putOctal(header, 108, 8, 0);
    putOctal(header, 116, 8, 0);
    putOctal(header, 124, 12, content.size());
    putOctal(header, 136, 12, 1700000000);
    header[156] = type;
    put(header, 157, 100, link);
    put(header, 257, 6, std::string("ustar\0", 6));
    put(header, 263, 2, "00");
    // The checksum counts its own field as eight spaces, so this comes after every other field is
    // set. The digits and a NUL then replace seven of them, and the last space stays.
    put(header, 148, 8, std::string(8, ' '));
    unsigned long sum = 0;
    for (unsigned char c : header) {
        sum += c;
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06lo", sum);
    header.replace(148, 7, std::string(checksum, 6) + '\0');
    // The outer remainder matters for full blocks: 5 bytes get 507 of padding, 512 get none.
    archive_ += header + content + std::string((kBlock - content.size() % kBlock) % kBlock, '\0');
}

TarWriter& TarWriter::file(const std::string& name, const std::string& content, int mode) {
    member(name, '0', content, mode, "");
    return *this;
}

TarWriter& TarWriter::folder(const std::string& name) {
    member(name, '5', "", 0755, "");
    return *this;
}

TarWriter& TarWriter::symbolicLink(const std::string& name, const std::string& target) {
    member(name, '2', "", 0777, target);
    return *this;
}

TarWriter& TarWriter::hardLink(const std::string& name, const std::string& target,
                               const std::string& content) {
    if (!content.empty()) {
        // Only the pax form gives a hard link data: an extended header first makes this member one.
        const std::string record = " comment=data\n";
        // A pax record's length includes its own digits: 14 bytes plus 2 gives "16 comment=data".
        member("PaxHeader", 'x', std::to_string(record.size() + 2) + record, 0644, "");
    }
    member(name, '1', content, 0644, target);
    return *this;
}

std::string TarWriter::bytes() const {
    return archive_ + std::string(2 * kBlock, '\0');
}

}  // namespace tarn::test
