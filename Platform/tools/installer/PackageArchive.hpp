#pragma once

#include <functional>
#include <stdexcept>
#include <string>

struct archive;
struct archive_entry;

namespace installer {

// A package that cannot be read or installed; the text says why.
class PackageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A package file: a tar archive, plain or compressed, read from one open descriptor so that both passes
// over it see the same file.
class PackageArchive {
  public:
    explicit PackageArchive(int fd) : fd_(fd) {}

    // Calls the visitor with every member in order; throws PackageError when the file is no tar
    // archive or is damaged.
    void forEachMember(const std::function<void(archive_entry*)>& visit) const;
    // Writes every member for which accept gives true below the current working folder.
    void extract(const std::function<bool(archive_entry*)>& accept) const;

  private:
    struct archive* openReader() const;
    int fd_;
};

}  // namespace installer
