#include "Platform/AccountBudget.hpp"

#include <gtest/gtest.h>
#include <vector>

using platform::AccountBudget;

TEST(AccountBudgetTest, EachAccountHoldsAtMostItsShareAndGetsItBackWithItsTickets) {
    AccountBudget budget(2);
    std::vector<AccountBudget::Ticket> first;
    for (int i = 0; i < 2; ++i) {
        auto ticket = budget.admit(1500);
        ASSERT_TRUE(ticket);
        first.push_back(std::move(*ticket));
    }
    EXPECT_FALSE(budget.admit(1500));
    // Another account's share is its own.
    auto other = budget.admit(1501);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->account(), 1501u);

    first.pop_back();
    EXPECT_EQ(budget.heldBy(1500), 1u);
    EXPECT_TRUE(budget.admit(1500));  // taken and at once given back
    first.front().release();
    first.front().release();  // a second release gives back nothing more
    EXPECT_EQ(budget.heldBy(1500), 0u);
    EXPECT_EQ(budget.heldBy(1501), 1u);
}

TEST(AccountBudgetTest, MovedTicketsGiveTheirShareBackOnceAndMayOutliveTheBudget) {
    std::optional<AccountBudget::Ticket> kept;
    {
        AccountBudget budget(1);
        auto ticket = budget.admit(7);
        ASSERT_TRUE(ticket);
        AccountBudget::Ticket moved = std::move(*ticket);
        ticket.reset();
        EXPECT_EQ(budget.heldBy(7), 1u);
        kept.emplace(std::move(moved));
        EXPECT_FALSE(budget.admit(7));
    }
    kept.reset();  // the budget has gone; its counts live on with the ticket
}

TEST(AccountBudgetTest, ABudgetOfNothingAdmitsNobody) {
    AccountBudget budget(0);
    EXPECT_FALSE(budget.admit(0));
    EXPECT_EQ(budget.heldBy(0), 0u);
}
