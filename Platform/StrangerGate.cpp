/*
 * Decides whether an unchecked peer may hold a connection and whether a line about a refused one
 * may be written. admit reads the peer's account from the kernel and draws a ticket from that
 * account's budget; refusalLine asks the rate limiter.
 */
#include "Platform/StrangerGate.hpp"

#include <sys/socket.h>

namespace platform {

// The interval becomes a rate per second: the default 6'000 ms gives 1 / 6.0, about 0.17.
StrangerGate::StrangerGate(StrangerLimits limits)
    : limits_(limits),
      budget_(limits.uncheckedPerAccount),
      refusalLines_(1.0 / std::chrono::duration<double>(limits.refusalLineInterval).count(),
                    limits.refusalLineBurst) {}

std::optional<StrangerGate::Pass> StrangerGate::admit(int connectedSocket, Clock::time_point now) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connectedSocket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    std::optional<AccountBudget::Ticket> ticket = budget_.admit(credentials.uid);
    if (!ticket) {
        return std::nullopt;
    }
    return Pass(std::move(*ticket), now + limits_.uncheckedTimeout);
}

std::optional<std::string> StrangerGate::refusalLine(std::string_view text) {
    if (!refusalLines_.allow()) {
        return std::nullopt;
    }
    std::string line(text);
    if (std::uint64_t leftOut = refusalLines_.takeSuppressed()) {
        line += " (" + std::to_string(leftOut) + " such lines left out before)";
    }
    return line;
}

}  // namespace platform
