/*
 * Writes a line of text straight to standard output or standard error with the write system call.
 */
#include "Platform/Console.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace platform::console {
namespace {

void writeLine(int fd, std::string_view text) {
    std::string line(text);
    // Joining the line feed to the text first lets a single write carry both.
    line.push_back('\n');
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Other errors drop the rest of the line, and the caller is not told.
            return;
        }
        // After a short write the loop goes on with the bytes still left.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void printLine(std::string_view text) { writeLine(STDOUT_FILENO, text); }
void printErrorLine(std::string_view text) { writeLine(STDERR_FILENO, text); }

}  // namespace platform::console
