// harden: makes signed programs run hardened, set-group-id to the code-signing group.
//
//   harden [--group NAME] FILE...                      each file where it lies
//   harden [--group NAME] --install SOURCE DESTINATION a hardened copy of SOURCE at DESTINATION
//
// The group is the build's (TARN_HARDENED_GROUP) unless named. Exit status 0 when done, 1 with a line on
// standard error saying what to do when a program cannot be hardened, 2 for a usage error.

#include <string>
#include <vector>

#include "Platform/Console.hpp"
#include "Platform/Error.hpp"
#include "Platform/sec/HardenedProgram.hpp"

namespace {

using namespace platform;

constexpr const char* kUsage =
    "usage: harden [--group NAME] FILE...\n"
    "       harden [--group NAME] --install SOURCE DESTINATION";

struct Options {
    std::string group = sec::hardenedGroup();
    bool install = false;
    std::vector<std::string> files;
};

bool parse(const std::vector<std::string>& words, Options& options) {
    std::size_t i = 0;
    for (; i < words.size() && words[i].rfind("--", 0) == 0; ++i) {
        if (words[i] == "--group" && i + 1 < words.size()) {
            options.group = words[++i];
        } else if (words[i] == "--install") {
            options.install = true;
        } else {
            return false;
        }
    }
    options.files.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    return options.install ? options.files.size() == 2 : !options.files.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(std::vector<std::string>(argv + 1, argv + argc), options)) {
        console::printErrorLine(kUsage);
        return 2;
    }
    try {
        if (options.install) {
            sec::installHardened(options.files[0], options.files[1], options.group);
        } else {
            for (const auto& file : options.files) {
                sec::makeHardened(file, options.group);
            }
        }
    } catch (const Error& error) {
        console::printErrorLine("harden: " + error.localizedDescription());
        return 1;
    }
    return 0;
}
