/*
 * Keeps verification results by executable identity, so that a file whose identity is already
 * known is not verified again.
 */
#include "Platform/sec/VerificationCache.hpp"

namespace platform::sec {

VerificationCache& VerificationCache::shared() {
    static VerificationCache cache;
    return cache;
}

std::shared_ptr<const StaticCode> VerificationCache::find(const ExecutableIdentity& identity) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(identity);
    return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<const StaticCode> VerificationCache::staticCodeFor(const ExecutableFile& file) {
    if (auto known = find(file.identity())) {
        return known;
    }
    // Verification runs without the lock, so other threads are not held up. Two threads may verify
    // the same file; try_emplace keeps the first result and both return it.
    auto verified = StaticCode::verify(file);
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.count(file.identity())) {
        entries_.erase(entries_.begin());
    }
    return entries_.try_emplace(file.identity(), std::move(verified)).first->second;
}

}  // namespace platform::sec
