#pragma once

#include <string>

#include "Platform/FileDescriptor.hpp"

namespace platform::fs {

// A copy of a file in a fresh folder that only the running account can write (mode 0700, made with a
// random name inside a folder of the account or the superuser that nobody else may write, or that is
// sticky), so that the bytes that were checked stay the bytes that are used, whoever could write the
// original. The copy and its folder are removed when the object goes away. While it lives, the folder
// is locked (flock), so a sweep (removeAbandoned) in another process leaves it alone; the folder of a
// process that ended without removing it (killed, or gone by _Exit) is unlocked and goes with the next
// sweep.
class PrivateCopy {
  public:
    // Opens sourcePath once, without following a final symbolic link, and copies what that descriptor
    // reads into a fresh folder in parentFolder named folderPrefix plus six random characters, under the
    // source's own file name. Throws the platform's file errors: reading errors name sourcePath (a
    // folder or a link gives the read error of a file that cannot be read); a parent folder that others
    // could write is refused as a folder the account may not write to.
    static PrivateCopy make(const std::string& sourcePath, const std::string& parentFolder,
                            const std::string& folderPrefix);
    // The same from a descriptor the caller opened itself (with another account's rights, say). It must
    // be a regular file, which a link opened as itself (O_PATH | O_NOFOLLOW) is not; sourcePath names
    // it in errors and gives the copy its file name.
    static PrivateCopy make(FileDescriptor source, std::string sourcePath, const std::string& parentFolder,
                            const std::string& folderPrefix);

    // Removes the copies' folders in parentFolder (named folderPrefix plus six characters, the running
    // account's own, not links) that no process holds any longer. Never fails: what cannot be removed
    // stays for a later sweep.
    static void removeAbandoned(const std::string& parentFolder, const std::string& folderPrefix);

    PrivateCopy(PrivateCopy&& other) noexcept;
    PrivateCopy& operator=(PrivateCopy&&) = delete;
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    ~PrivateCopy();

    const std::string& sourcePath() const { return sourcePath_; }
    const std::string& path() const { return path_; }

  private:
    PrivateCopy(std::string sourcePath, std::string folder, FileDescriptor folderLock, std::string path)
        : sourcePath_(std::move(sourcePath)),
          folder_(std::move(folder)),
          folderLock_(std::move(folderLock)),
          path_(std::move(path)) {}

    std::string sourcePath_;
    std::string folder_;
    // Held until the destructor has removed the folder.
    FileDescriptor folderLock_;
    std::string path_;
};

}  // namespace platform::fs
