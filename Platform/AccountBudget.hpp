#pragma once

#include <sys/types.h>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// How many connections each account may hold at a root service before they have been checked. A
// service that every account can reach must not let one account take all of its descriptors or memory;
// a connection that has passed its check gives its ticket back and no longer counts. Safe to use from
// several threads at once; a ticket may outlive the budget it came from.
class AccountBudget {
    struct Counts {
        std::mutex mutex;
        std::map<uid_t, std::size_t> held;
    };

  public:
    // One connection's share of its account's budget, given back when the ticket goes away.
    class Ticket {
      public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        uid_t account() const { return account_; }
        // Gives the share back now; nothing more happens when the ticket goes away.
        void release();

      private:
        friend class AccountBudget;
        Ticket(std::shared_ptr<Counts> counts, uid_t account)
            : counts_(std::move(counts)), account_(account) {}

        std::shared_ptr<Counts> counts_;
        uid_t account_;
    };

    explicit AccountBudget(std::size_t perAccount);

    // A ticket for one more unchecked connection of the account, or nothing when it holds its share.
    std::optional<Ticket> admit(uid_t account);
    std::size_t heldBy(uid_t account) const;
    std::size_t perAccount() const { return perAccount_; }

  private:
    const std::size_t perAccount_;
    const std::shared_ptr<Counts> counts_;
};

}  // namespace platform
