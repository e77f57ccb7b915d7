#pragma once

namespace tarn::test {

// A loopback port that nothing listens on (bound once, then released).
int closedLoopbackPort();
// Whether something accepts connections on the loopback port.
bool acceptsConnections(int port);

}  // namespace tarn::test
