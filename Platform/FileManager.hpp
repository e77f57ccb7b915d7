#pragma once

#include <string>
#include <string_view>

#include "Platform/Error.hpp"
#include "Platform/Url.hpp"

namespace platform::fs {

// The account's folders, as the platform's file manager names them for the user domain.
std::string homeDirectory();
Url libraryDirectory();  // $HOME/Library
Url cachesDirectory();   // $HOME/Library/Caches
// A temporary folder private to the user (mode 0700): $TMPDIR when it is set, as the platform sets it
// to a per-user folder; otherwise /tmp/user-UID, created on first use and refused when another account
// owns it or can enter it. A hardened program never sees TMPDIR (its loader drops it), so it always
// takes /tmp/user-UID, whoever its invoker is.
Url temporaryDirectory();
// The system's temporary folder, shared by every account; it is sticky, so only an item's owner may
// remove or rename what lies in it.
inline constexpr const char* kSystemTemporaryFolder = "/tmp";

// Whether anything exists at the path (symbolic links followed), as the file manager answers it.
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates an empty file with default attributes; false when it cannot.
bool createFile(const std::string& path);
// Creates an empty file only when nothing is at the path, so that an existing file (a log another
// thread has just begun) is never truncated; true when something exists there afterwards.
bool ensureFileExists(const std::string& path);
// Each of these throws the platform's file error (NSCocoaErrorDomain, with the file's path and the
// underlying POSIX error) on failure.
void removeItem(const std::string& path);
void createDirectory(const std::string& path, bool withIntermediateDirectories);
void moveItem(const std::string& from, const std::string& to);
std::string readFile(const std::string& path);
// A regular file of at most maxBytes that lies in folder, opened without following any link out of the
// folder (nor the folder itself when it is a link) and without waiting, so a FIFO is refused rather than
// read for ever; no more than maxBytes are ever read. Throws the platform's read errors naming the file:
// a missing one (260), one that is no regular file or lies outside the folder (256), a larger one (263).
// No byte of the file is ever part of an error.
std::string readFileBeneath(const std::string& folder, const std::string& name, std::size_t maxBytes);
// A whole file as UTF-8 text (a leading byte-order mark dropped); other bytes fail with the platform's
// unknown-text-encoding error (NSCocoaErrorDomain 264).
std::string readTextFile(const std::string& path);
// Opens an existing file for appending, writes the bytes with one write at the then current end of the
// file and closes it; appends from several threads or processes never interleave within one call.
void appendToFile(const std::string& path, std::string_view bytes);

enum class FileOperation { read, write, remove, createFolder, move };
// The platform's error for a failed file operation with the given errno.
NSError fileError(FileOperation operation, const std::string& path, int errnoValue,
                  const std::string& destination = {});
// Whether a read error says there is no such file or no permission to read it: what someone who may not
// see a file learns of it either way.
bool isNoSuchFileOrForbidden(const NSError& error);

}  // namespace platform::fs
