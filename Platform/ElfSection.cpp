/*
 * Extracts one named section from a 64-bit little-endian ELF file without loading the whole file.
 * SectionFile opens the file, records its size and serves bounds-checked reads. On top of it,
 * readSection validates the header, loads the section table, then the table of names, and compares
 * names until one matches. Offsets and sizes found in the file are checked before use, and a bad
 * one ends in the corrupt-file error.
 */
#include "Platform/ElfSection.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/FileManager.hpp"

namespace platform::elf {
namespace {

class SectionFile {
  public:
    explicit SectionFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        // The error is built from errno, so no other call may come between the failing open or
        // fstat and the throw.
        if (!fd_ || ::fstat(fd_.get(), &info) != 0) {
            throw fs::fileError(fs::FileOperation::read, path, errno);
        }
        // Anything but a regular file is refused, and reported with the directory error whatever
        // its kind, because the bounds checks rely on a meaningful file size.
        if (!S_ISREG(info.st_mode)) {
            throw fs::fileError(fs::FileOperation::read, path, EISDIR);
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
    }

    // The bytes at [offset, offset + length), all of them within the file.
    std::string read(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting instead of adding offset and length avoids wraparound. In a 100-byte file,
        // offset 60 allows a length of 40 but not 41. The check comes before the allocation, so a
        // length field in the file cannot request more memory than the file's size.
        if (offset > size_ || length > size_ - offset) {
            throw corrupt();
        }
        std::string bytes(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            ssize_t n =
                ::pread(fd_.get(), bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw fs::fileError(fs::FileOperation::read, path_, errno);
            }
            // The range was inside the file when it was opened, so reaching the end here means the
            // file has shrunk since.
            if (n == 0) {
                throw corrupt();
            }
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    // Copying the bytes into a real object avoids alignment trouble at odd file offsets; T must be
    // trivially copyable.
    template <class T>
    T readRecord(std::uint64_t offset) const {
        T record{};
        std::string bytes = read(offset, sizeof record);
        std::memcpy(&record, bytes.data(), sizeof record);
        return record;
    }

    NSError corrupt() const {
        auto components = pathComponentsOf(path_);
        std::string name = components.empty() ? path_ : components.back();
        return NSError("NSCocoaErrorDomain", 259,
                       {{NSError::kLocalizedDescriptionKey, "The file \u201C" + name +
                                                                "\u201D couldn\u2019t be opened because it "
                                                                "isn\u2019t in the correct format."},
                        {"NSFilePath", path_}});
    }

  private:
    std::string path_;
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

Elf64_Ehdr checkedHeader(const SectionFile& file) {
    auto header = file.readRecord<Elf64_Ehdr>(0);
    bool isElf = std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                 header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB;
    // These checks carry readSection: the entry size must match because it steps by
    // sizeof(Elf64_Shdr), the name-table index must be below the section count because it indexes
    // the vector, and the last test keeps the offset sum from wrapping. A file with no sections
    // fails here, since no index is below 0.
    if (!isElf || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        header.e_shoff > UINT64_MAX - std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)) {
        throw file.corrupt();
    }
    return header;
}

// The name at an offset of the section-name table, which must end inside the table.
std::string_view nameAt(const std::string& names, std::uint32_t offset) {
    if (offset >= names.size()) {
        return {};
    }
    std::string_view rest(names.data() + offset, names.size() - offset);
    std::size_t end = rest.find('\0');
    return end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
}

}  // namespace

std::optional<std::string> readSection(const std::string& path, std::string_view name) {
    SectionFile file(path);
    auto header = checkedHeader(file);
    std::vector<Elf64_Shdr> sections;
    for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
        // With the table at offset 1000 and 64-byte entries, section 2 is read from 1128.
        sections.push_back(
            file.readRecord<Elf64_Shdr>(header.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr)));
    }
    const auto& namesSection = sections[header.e_shstrndx];
    std::string names = file.read(namesSection.sh_offset, namesSection.sh_size);
    for (const auto& section : sections) {
        // A SHT_NOBITS section, such as .bss, occupies no bytes in the file, so its offset and
        // size must not be used for a read. The first section with a matching name wins.
        if (section.sh_type != SHT_NOBITS && nameAt(names, section.sh_name) == name) {
            return file.read(section.sh_offset, section.sh_size);
        }
    }
    return std::nullopt;
}

}  // namespace platform::elf
