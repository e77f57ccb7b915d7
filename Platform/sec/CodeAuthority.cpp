/*
 * Asks a root-run service over a local socket which executable a process runs and whether it runs
 * hardened, for callers whose own account may not look at that process. The question is a fixed
 * request with the process descriptor attached. The reply is read until the peer closes the
 * connection and then parsed strictly. Encoding and decoding of the reply sit side by side and
 * must change together.
 */
#include "Platform/sec/CodeAuthority.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "Platform/DescriptorPassing.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/xpc/ChannelError.hpp"

namespace platform::sec {
namespace {

// The next space-separated decimal number of the text; false when there is none.
template <class Number>
bool nextNumber(std::string_view& text, Number& value) {
    // For "12 7" this stores 12 and leaves "7"; the last number leaves the text empty, which
    // decode relies on to detect surplus fields. A word such as "12x" fails because the parse must
    // reach its end.
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size()) {
        return false;
    }
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    return true;
}

SecError noAuthority() {
    return SecError(status::signatureNotReadable);
}

// Only launchd, which runs as root, answers: a socket of anyone else is no authority.
bool servedByRoot(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == 0;
}

bool sendRequest(int socket, int pidFd) {
    // A partial send counts as failure, since the request is never resumed.
    return sendWithDescriptors(socket, CodeAuthority::kRequest, std::span<const int>(&pidFd, 1)) ==
           static_cast<ssize_t>(CodeAuthority::kRequest.size());
}

// The whole answer, up to the end of the connection; nothing when it breaks, times out or is too long.
std::optional<std::string> receiveAnswer(int socket) {
    std::string answer;
    char buffer[1024];
    for (;;) {
        ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // An expired receive timeout also lands here, as recv then fails with EAGAIN.
            return std::nullopt;
        }
        if (n == 0) {
            return answer;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so the buffer can outgrow the limit by at most one read of
        // 1024 bytes.
        if (answer.size() > CodeAuthority::kMaximumAnswer) {
            return std::nullopt;
        }
    }
}

}  // namespace

std::string CodeAuthority::Answer::encode() const {
    if (status != status::success) {
        return "error " + std::to_string(status) + "\n";
    }
    // The path comes last and after the newline, so it may itself hold spaces or newlines: "ok 5 9
    // 100 20 30 1", a newline, then "/bin/x".
    return "ok " + std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.size) + " " + std::to_string(identity.changeSeconds) + " " +
           std::to_string(identity.changeNanoseconds) + " " + (hardened ? "1" : "0") + "\n" + path;
}

std::optional<CodeAuthority::Answer> CodeAuthority::Answer::decode(std::string_view bytes) {
    std::size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = bytes.substr(0, lineEnd);
    std::string_view rest = bytes.substr(lineEnd + 1);
    Answer answer;
    constexpr std::string_view kError = "error ", kOk = "ok ";
    if (line.substr(0, kError.size()) == kError) {
        line.remove_prefix(kError.size());
        // An error line carrying the success status is refused; otherwise ask would return an
        // answer with no identity or path.
        if (!nextNumber(line, answer.status) || !line.empty() || !rest.empty() ||
            answer.status == status::success) {
            return std::nullopt;
        }
        return answer;
    }
    if (line.substr(0, kOk.size()) != kOk) {
        return std::nullopt;
    }
    line.remove_prefix(kOk.size());
    int hardened = -1;
    ExecutableIdentity& id = answer.identity;
    if (!nextNumber(line, id.device) || !nextNumber(line, id.inode) || !nextNumber(line, id.size) ||
        !nextNumber(line, id.changeSeconds) || !nextNumber(line, id.changeNanoseconds) ||
        !nextNumber(line, hardened) || !line.empty() || (hardened != 0 && hardened != 1) || rest.empty() ||
        rest.front() != '/' || rest.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    answer.hardened = hardened == 1;
    answer.path = std::string(rest);
    return answer;
}

// Failure to connect, send, receive or decode becomes signatureNotReadable, while an error status
// the authority itself reports is thrown unchanged.
CodeAuthority::Answer CodeAuthority::ask(int pidFd) {
    FileDescriptor socket;
    try {
        socket = xpc::connectToService(kSocketName, kRendezvous);
    } catch (const xpc::ChannelError&) {
        throw noAuthority();
    }
    timeval timeout{static_cast<time_t>(kAnswerTimeout.count()), 0};
    // The order matters: the timeouts are in place before anything is sent or awaited, and the
    // peer's uid is checked before the descriptor is handed over. Each timeout bounds a single
    // socket call, not the whole exchange.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        !servedByRoot(socket.get()) || !sendRequest(socket.get(), pidFd)) {
        throw noAuthority();
    }
    std::optional<std::string> bytes = receiveAnswer(socket.get());
    std::optional<Answer> answer = bytes ? Answer::decode(*bytes) : std::nullopt;
    if (!answer) {
        throw noAuthority();
    }
    if (answer->status != status::success) {
        throw SecError(answer->status);
    }
    return *answer;
}

}  // namespace platform::sec
