#include "Platform/sec/VerificationCache.hpp"

namespace platform::sec {

VerificationCache& VerificationCache::shared() {
    static VerificationCache cache;
    return cache;
}

std::shared_ptr<const StaticCode> VerificationCache::staticCodeFor(const ExecutableFile& file) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(file.identity()); it != entries_.end()) {
            return it->second;
        }
    }
    auto verified = StaticCode::verify(file);
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.count(file.identity())) {
        entries_.erase(entries_.begin());
    }
    return entries_.try_emplace(file.identity(), std::move(verified)).first->second;
}

}  // namespace platform::sec
