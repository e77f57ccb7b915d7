// installer: installs a package into a target folder:  installer -pkg PATH -target FOLDER
// A package is a tar archive, plain or compressed; its members are written below the target.
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MemberCheck.hpp"
#include "PackageArchive.hpp"
#include "Platform/Console.hpp"

namespace {

using installer::MemberCheck;
using installer::PackageArchive;
using installer::PackageError;
using platform::console::printErrorLine;
using platform::console::printLine;

constexpr int kFailure = 1;

struct Options {
    std::string package;
    std::string target;
};

// Arguments are read as pairs of flag and value; a flag given twice keeps its last value, and an
// unknown flag ends the parsing with nothing.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "-pkg" || flag == "-package") {
            options.package = argv[i + 1];
        } else if (flag == "-target" || flag == "-tgt") {
            options.target = argv[i + 1];
        } else {
            return std::nullopt;
        }
    }
    // An even argc means a word without a partner: for "-pkg a -target b -tgt" argc is 6, the loop
    // takes two pairs and the last word is caught here.
    if (argc % 2 == 0 || options.package.empty() || options.target.empty()) {
        return std::nullopt;
    }
    return options;
}

// "TarnwickDesktop.pkg" and "TarnwickDesktop.tar.gz" are both the package "TarnwickDesktop".
std::string packageName(const std::string& path) {
    std::filesystem::path name = std::filesystem::path(path).filename();
    // Endings come off one at a time from the right: "TarnwickDesktop.tar.gz" loses ".gz", then
    // ".tar". An ending outside the list stops the loop, so "app-1.2.pkg" gives "app-1.2".
    for (;;) {
        std::string extension = name.extension().string();
        if (extension != ".pkg" && extension != ".tar" && extension != ".gz" && extension != ".tgz" &&
            extension != ".bz2" && extension != ".xz" && extension != ".zst") {
            return name.string();
        }
        name = name.stem();
    }
}

bool isTargetItself(archive_entry* entry) {
    std::string name = archive_entry_pathname(entry);
    return name.find_first_not_of("./") == std::string::npos;
}

// A null link target means the entry is no hard link; it becomes an empty string, for which
// admit() skips the target rules.
std::optional<std::string> refusalOf(MemberCheck& check, archive_entry* entry) {
    const char* hardLink = archive_entry_hardlink(entry);
    return check.admit(archive_entry_pathname(entry), hardLink ? hardLink : "");
}

// Reads every member once before anything is written, so that a refused package leaves the target
// untouched.
MemberCheck checkedMembers(const PackageArchive& archive, const std::string& path) {
    MemberCheck check;
    // Names are copied out because the entries do not outlive their visit, and judged after the
    // walk: a link "a" that comes after a member "a/b" must already be known when "a/b" is judged.
    std::vector<std::pair<std::string, std::string>> members;
    try {
        archive.forEachMember([&](archive_entry* entry) {
            const char* hardLink = archive_entry_hardlink(entry);
            members.emplace_back(archive_entry_pathname(entry), hardLink ? hardLink : "");
            if (archive_entry_filetype(entry) == AE_IFLNK) {
                check.noteSymbolicLink(archive_entry_pathname(entry));
            }
        });
    } catch (const PackageError& error) {
        throw PackageError("the package '" + path + "' could not be read: " + error.what());
    }
    for (const auto& [name, hardLink] : members) {
        if (auto reason = check.admit(name, hardLink)) {
            throw PackageError("the package '" + path + "' has an unsafe member '" + name + "' (" + *reason +
                               ")");
        }
    }
    // Only the earlier members are forgotten. The noted links stay for the extraction pass, where
    // a hard link's target must again have come first.
    check.restart();
    return check;
}

int install(const Options& options) {
    // Opened before the chdir below, so a relative package path is taken from the caller's folder,
    // and held open so that both passes use the same file.
    int fd = ::open(options.package.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // The type is asked of the open descriptor, not of the path, so it describes the very file
    // that will be read.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        printErrorLine("installer: Error - the package path specified was invalid: '" + options.package +
                       "'.");
        return kFailure;
    }
    if (::stat(options.target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        printErrorLine("installer: Error - the target specified was invalid: '" + options.target + "'.");
        return kFailure;
    }
    PackageArchive archive(fd);
    MemberCheck check;
    try {
        check = checkedMembers(archive, options.package);
    } catch (const PackageError& error) {
        printErrorLine(std::string("installer: Error - ") + error.what() + ".");
        return kFailure;
    }
    printLine("installer: Package name is " + packageName(options.package));
    printLine("installer: Installing at base path " + options.target);
    try {
        // Members have relative names and extract() writes below the working folder, so entering
        // the target is what puts them there.
        if (::chdir(options.target.c_str()) != 0) {
            throw PackageError("the target cannot be entered");
        }
        archive.extract([&](archive_entry* entry) {
            // A link is noted before its own entry is judged. The first pass's links are still in
            // check, so this adds just those it did not see.
            if (archive_entry_filetype(entry) == AE_IFLNK) {
                check.noteSymbolicLink(archive_entry_pathname(entry));
            }
            // Checked again as written: the file may have changed since the first pass.
            if (auto reason = refusalOf(check, entry)) {
                throw PackageError(std::string(archive_entry_pathname(entry)) + ": " + *reason);
            }
            // The target's own entry ("./") would change the target folder's owner and mode.
            return !isTargetItself(entry);
        });
    } catch (const PackageError& error) {
        printErrorLine(std::string("installer: The install failed. (") + error.what() + ")");
        return kFailure;
    }
    printLine("installer: The install was successful.");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parseOptions(argc, argv);
    if (!options) {
        printErrorLine("Usage: installer -pkg <pathToPackage> -target <folder>");
        return kFailure;
    }
    return install(*options);
}
