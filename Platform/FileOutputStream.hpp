#pragma once

#include <memory>
#include <string>

#include "Platform/Url.hpp"

namespace platform {

// An output stream on a file, as the platform's stream for a file URL behaves: making it touches
// nothing on disk; open creates the file (or empties it, unless appending); write reports the number
// of bytes written or -1 once the stream is in error (including a file that could not be opened);
// dropping the stream closes it.
class FileOutputStream {
public:
    // Nothing for a URL that is not a file URL.
    static std::unique_ptr<FileOutputStream> make(const Url& fileURL, bool append);
    ~FileOutputStream();
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    void open();
    long write(const char* bytes, std::size_t maxLength);
    void close();

private:
    FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}

    enum class Status { notOpen, open, closed, error };
    std::string path_;
    bool append_;
    int fd_ = -1;
    Status status_ = Status::notOpen;
};

}  // namespace platform
