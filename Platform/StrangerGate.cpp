#include "Platform/StrangerGate.hpp"

#include <sys/socket.h>

namespace platform {

StrangerGate::StrangerGate(StrangerLimits limits)
    : limits_(limits),
      budget_(limits.uncheckedPerAccount),
      refusalLines_(1.0 / std::chrono::duration<double>(limits.refusalLineInterval).count(),
                    limits.refusalLineBurst) {}

std::optional<AccountBudget::Ticket> StrangerGate::admit(int connectedSocket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connectedSocket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return budget_.admit(credentials.uid);
}

}  // namespace platform
