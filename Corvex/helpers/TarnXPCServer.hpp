#pragma once

#include <memory>

#include "Common/xpc/TransportServer.hpp"
#include "Corvex/Actions.hpp"

// The helper's XPC service on its Mach service: the four routes of the contract, served for clients of
// the helper's own signing team, with one route state for the life of the process.
class TarnXPCServer {
  public:
    // Serves for good. Fails with TarnXPCError.createError when the server cannot be made (the cause is
    // logged first).
    [[noreturn]] void start();

  private:
    // The configured server, not yet started, or nothing (after logging why).
    std::shared_ptr<transport::TransportServer> createServer(const std::shared_ptr<Actions>& actions);

    std::shared_ptr<transport::TransportServer> server;
};
