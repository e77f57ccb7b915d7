#pragma once

#include <string>
#include <vector>

namespace tarn::test {

// What an attacker does to the transport's server, byte by byte on raw sockets (see TransportTestClient):
//   hold SERVICE N          opens N connections and answers no token; prints "tokens T, closed C" once
//                           each got its token or was closed, then "all closed" once the server has closed
//                           every one (within 30 s)
//   child-writes SERVICE    opens a connection, has "setPKGLocation=own" answered, then a child process
//                           writes "setPKGLocation=child" on it; prints "own answered" and "closed" once the
//                           server has closed the connection
//   exec-writes SERVICE     opens a connection, has "setPKGLocation=own" answered, then runs a shell in its
//                           place, which writes "setPKGLocation=attack" on the connection; prints "own
//                           answered" and, from the shell, "closed" once the server has closed it
//   exec-race SERVICE N PROGRAM ARG...
//                           queues N "noop" requests and one "setPKGLocation=attack" on a new connection,
//                           then runs PROGRAM in its place with the connection kept open as descriptor 3
//   oversized SERVICE N     opens N connections and starts on each a frame of the largest size allowed,
//                           writing as much of it as the socket takes; prints "sent"
//   flood SERVICE N         sends N tiny frames on each of up to N connections, one after the other, as
//                           fast as the server lets it; prints "sent"
// Exit status 0 unless the attack itself could not be made.
int runAttack(const std::vector<std::string>& arguments);

}  // namespace tarn::test
