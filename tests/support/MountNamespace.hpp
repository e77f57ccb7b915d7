#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn::test {

// The outcome of a body run in a private mount namespace: the texts it returned, or why it could not
// run (the system does not allow the namespace).
struct NamespacedRun {
    std::optional<std::vector<std::string>> output;
    std::string skipReason;
};

// Runs the body in a forked child inside a private mount namespace, so mounts it makes (a tmpfs volume,
// a read-only file, a system log socket) vanish with it and never reach the host. The body returns the
// texts the test checks; gtest assertions do not work in the child, so a body that throws ends the run
// with the exception's text as an error, reported by ADD_FAILURE in the caller.
NamespacedRun runInMountNamespace(const std::function<std::vector<std::string>()>& body);

// Mounts a fresh tmpfs at the folder (which must exist); throws on failure. Only inside the body above.
void mountTmpfs(const std::string& folder);
// Makes the file read-only for everyone, root included, by binding it read-only onto itself.
void bindReadOnly(const std::string& file);

}  // namespace tarn::test
