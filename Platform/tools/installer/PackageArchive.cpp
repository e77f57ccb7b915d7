/*
 * Reads a tar package through libarchive and writes chosen members to disk. Each pass opens a
 * fresh reader that rewinds the shared descriptor, so passes must run one after another, not
 * nested. Both passes walk the headers in package order and hand each entry to a callback;
 * extraction then copies the data and finally closes the writer. Failures become PackageError.
 */
#include "PackageArchive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <memory>

namespace installer {
namespace {

struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
    void operator()(struct archive* writer) const { archive_write_free(writer); }
};

// The text belongs to the handle, so it is copied into a string, which stays valid after the
// handle is freed.
std::string reasonOf(struct archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown archive error";
}

// Names stay relative and never climb out, even if the file changed after it was checked, and no
// symbolic link on disk is written through: not the package's own, and not one the target already held
// (a link the target holds where a member goes is replaced, never followed).
constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

void copyData(struct archive* reader, struct archive* writer) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return;
        }
        // libarchive's codes fall with severity: end of file is 1, OK is 0, a warning is negative
        // and failures are lower still. Below ARCHIVE_WARN therefore means a real failure, and a
        // block that came with a warning is still copied.
        if (status < ARCHIVE_WARN) {
            throw PackageError(reasonOf(reader));
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            throw PackageError(reasonOf(writer));
        }
    }
}

}  // namespace

// The caller owns the returned reader and must free it; the descriptor stays open for the next
// pass. One that cannot seek, such as a pipe, is refused.
struct archive* PackageArchive::openReader() const {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        throw PackageError("the package cannot be read from its start");
    }
    struct archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_tar(reader);
    if (archive_read_open_fd(reader, fd_, 64 * 1024) != ARCHIVE_OK) {
        std::string reason = reasonOf(reader);
        archive_read_free(reader);
        throw PackageError(reason);
    }
    return reader;
}

void PackageArchive::forEachMember(const std::function<void(archive_entry*)>& visit) const {
    std::unique_ptr<struct archive, ReaderDeleter> reader(openReader());
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        // The entry belongs to the reader and is reused for the next header, so a visitor has to
        // copy what it wants to keep.
        visit(entry);
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            throw PackageError(reasonOf(reader.get()));
        }
    }
    if (status != ARCHIVE_EOF) {
        throw PackageError(reasonOf(reader.get()));
    }
}

void PackageArchive::extract(const std::function<bool(archive_entry*)>& accept) const {
    std::unique_ptr<struct archive, ReaderDeleter> reader(openReader());
    std::unique_ptr<struct archive, WriterDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), kExtractFlags);
    archive_write_disk_set_standard_lookup(writer.get());
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        // The next header call skips the data of a member that was not accepted. An accept that
        // throws ends the pass, and members written before it stay on disk.
        if (!accept(entry)) {
            continue;
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw PackageError(std::string(archive_entry_pathname(entry)) + ": " + reasonOf(writer.get()));
        }
        if (archive_entry_size(entry) > 0) {
            copyData(reader.get(), writer.get());
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw PackageError(std::string(archive_entry_pathname(entry)) + ": " + reasonOf(writer.get()));
        }
    }
    if (status != ARCHIVE_EOF) {
        throw PackageError(reasonOf(reader.get()));
    }
    // libarchive puts off some work, such as folder times, until the close, so its result counts
    // too; here even a warning fails the extraction.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw PackageError(reasonOf(writer.get()));
    }
}

}  // namespace installer
