#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/sec/ExecutableFile.hpp"
#include "Platform/sec/SecError.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::sec {

// The root-side answer to "which code runs in this process", for an account that may not look at a
// process itself (no other account may read /proc/PID/exe of a root process). launchd answers on a socket
// that every account may reach, one question per connection:
//
//   the asker sends the line "which-code" with the process descriptor (pidfd) of the process in question;
//   launchd reads, as root, the executable that process runs and answers with one line
//     "ok DEVICE INODE SIZE CHANGE-SECONDS CHANGE-NANOSECONDS HARDENED" and then the executable's path,
//   or "error STATUS" (noSuchCode once the process has ended or when the descriptor names none), and
//   closes the connection.
//
// The answer comes from launchd's look at the process, never from the process itself. It carries no
// descriptor of the executable, which would let any account read a program it may not read: the asker
// opens the path itself, with its own rights, and checks that it finds that very identity there.
class CodeAuthority {
  public:
    // Accounts reach the socket; the folder of launchd's control socket is root's alone.
    inline static const xpc::RendezvousSetting kRendezvous{"/var/run/launchd-authority", false};
    static constexpr const char* kSocketName = "code";

    static constexpr std::string_view kRequest = "which-code\n";
    // What launchd reads of one asker at most, and what an asker reads of an answer at most.
    static constexpr std::size_t kMaximumRequest = 64;
    static constexpr std::size_t kMaximumAnswer = 256 + 4096;
    // How long an asker waits for launchd to answer.
    static constexpr std::chrono::seconds kAnswerTimeout{5};

    struct Answer {
        OSStatus status = status::success;
        ExecutableIdentity identity;
        std::string path;
        bool hardened = false;

        std::string encode() const;
        // Nothing for bytes that are no well-formed answer.
        static std::optional<Answer> decode(std::string_view bytes);
        bool operator==(const Answer&) const = default;
    };

    // Asks launchd about the process the descriptor names. Throws SecError: the answer's status when it
    // is not success; signatureNotReadable when no authority answers (none listens, the socket is not
    // root's, or it did not answer in time), as for a process this account may not look at.
    static Answer ask(int pidFd);
};

}  // namespace platform::sec
