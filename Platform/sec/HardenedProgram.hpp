#pragma once

#include <string>

namespace platform::sec {

// A signed program runs hardened: its file is set-group-id to a group made for code signing, which no
// account belongs to. Whoever starts it, the kernel then runs it in secure-exec mode: the loader ignores
// the preload, audit and library-path variables (and drops TMPDIR and their kin from the environment), and
// the process is not dumpable, so no other account can trace it or read or write its memory. A tracer
// that is not root keeps the kernel from applying the group, and the program is then not hardened.
//
// The build hardens every program right after signing it; whatever installs a signed program elsewhere
// (the sandbox, the blessing) installs it with installHardened.

// The group the build was configured with (the CMake setting TARN_HARDENED_GROUP).
std::string hardenedGroup();

// The mode of a hardened program: set-group-id, and writable by its owner only.
inline constexpr unsigned kHardenedMode = 02755;

// Makes the file at path hardened where it lies: its group becomes the given one and its mode
// kHardenedMode; its owner stays. Throws NSError (NSPOSIXErrorDomain) saying what to do when that cannot
// be done: no such group, not allowed to give the file that group (only root and the group's members
// may), or a file system that ignores set-group-id.
void makeHardened(const std::string& path, const std::string& group = hardenedGroup());

// Copies the program at source to destination, made hardened (and owned by the caller) before it appears
// there; a file already at destination is replaced at once. Throws as makeHardened, and NSError
// (NSPOSIXErrorDomain) when the source cannot be read or the destination not written.
void installHardened(const std::string& source, const std::string& destination,
                     const std::string& group = hardenedGroup());
// The same from a program already open for reading (read from its start, whatever its offset), so that
// what was checked through that descriptor is what gets installed.
void installHardened(int source, const std::string& destination, const std::string& group = hardenedGroup());

}  // namespace platform::sec
