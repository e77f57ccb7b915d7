#pragma once

#include <string>

// The connection opening of Platform/xpc/Handshake.hpp done by hand on a raw socket, for tests that play
// one end of a connection byte by byte.
namespace tarn::test {

// The server's part: sends a fresh token and reads the client's answer; true when it holds the token.
bool openAsServer(int socket);
// A /bin/sh command that writes exactly these bytes to its standard output, for a child process that
// writes on a socket it inherited.
std::string printfCommand(const std::string& bytes);
// The client's part: reads the server's token (nothing when none came) and, unless told not to, answers.
std::string takeToken(int socket, bool answer = true);

}  // namespace tarn::test
