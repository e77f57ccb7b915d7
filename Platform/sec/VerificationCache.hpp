#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/sec/ExecutableFile.hpp"
#include "Platform/sec/StaticCode.hpp"

namespace platform::sec {

// Verification results by the identity of the executable they were made from (device, inode, size,
// change time), so that a peer checked on every message is verified once per program it runs: the same
// identity reuses the result, and any change of the file or a different program is verified afresh.
// Safe to use from several threads at once.
class VerificationCache {
  public:
    // The cache that the code of processes uses unless given another.
    static VerificationCache& shared();

    explicit VerificationCache(std::size_t capacity = 64) : capacity_(capacity) {}

    // The verified static code of an open executable: the remembered one for its identity, or a new
    // verification, which is then remembered. Verification runs outside the lock; when two threads verify
    // the same identity at once, both get the result that was remembered first.
    std::shared_ptr<const StaticCode> staticCodeFor(const ExecutableFile& file);
    // The remembered verification for an identity, or nothing.
    std::shared_ptr<const StaticCode> find(const ExecutableIdentity& identity);

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::map<ExecutableIdentity, std::shared_ptr<const StaticCode>> entries_;
};

}  // namespace platform::sec
