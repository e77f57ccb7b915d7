// Writes one section of an executable to standard output, as the blessing reads the launchd list that
// the helper carries:  embedded-section FILE SECTION
#include <cstdio>
#include <string>

#include "Platform/ElfSection.hpp"
#include "Platform/Error.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embedded-section FILE SECTION\n");
        return 2;
    }
    try {
        auto bytes = platform::elf::readSection(argv[1], argv[2]);
        if (!bytes) {
            std::fprintf(stderr, "embedded-section: %s has no section %s\n", argv[1], argv[2]);
            return 1;
        }
        return std::fwrite(bytes->data(), 1, bytes->size(), stdout) == bytes->size() ? 0 : 1;
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "embedded-section: %s\n", error.localizedDescription().c_str());
        return 1;
    }
}
