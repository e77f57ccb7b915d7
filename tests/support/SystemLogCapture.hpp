#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarn::test {

// Only inside runInMountNamespace: puts a fresh tmpfs over /dev whose /dev/log is a socket of ours,
// runs the action and returns every message the system log received, in order, without the header
// ("<PRI>date tag: ") that syslog(3) puts before it.
std::vector<std::string> captureSystemLog(const std::function<void()>& action);

}  // namespace tarn::test
