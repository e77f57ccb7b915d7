#include "Platform/AccountBudget.hpp"

#include <utility>

namespace platform {

AccountBudget::AccountBudget(std::size_t perAccount)
    : perAccount_(perAccount), counts_(std::make_shared<Counts>()) {}

std::optional<AccountBudget::Ticket> AccountBudget::admit(uid_t account) {
    std::lock_guard lock(counts_->mutex);
    std::size_t& held = counts_->held[account];
    if (held >= perAccount_) {
        if (held == 0) {
            counts_->held.erase(account);
        }
        return std::nullopt;
    }
    ++held;
    return Ticket(counts_, account);
}

std::size_t AccountBudget::heldBy(uid_t account) const {
    std::lock_guard lock(counts_->mutex);
    auto it = counts_->held.find(account);
    return it == counts_->held.end() ? 0 : it->second;
}

AccountBudget::Ticket::Ticket(Ticket&& other) noexcept
    : counts_(std::exchange(other.counts_, nullptr)), account_(other.account_) {}

AccountBudget::Ticket& AccountBudget::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        counts_ = std::exchange(other.counts_, nullptr);
        account_ = other.account_;
    }
    return *this;
}

AccountBudget::Ticket::~Ticket() {
    release();
}

void AccountBudget::Ticket::release() {
    if (!counts_) {
        return;
    }
    std::lock_guard lock(counts_->mutex);
    auto it = counts_->held.find(account_);
    if (it != counts_->held.end() && --it->second == 0) {
        counts_->held.erase(it);
    }
    counts_.reset();
}

}  // namespace platform
