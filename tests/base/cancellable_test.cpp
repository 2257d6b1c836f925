/*
 * Exercises cancellation tokens in three ways: the hooks a token runs, the spread of a cancel down
 * a tree of children, and the order of a cancel against a commit in progress. Copies of a token
 * share one state, so a cancel through a copy reaches the hooks of the original. A hook stays
 * registered as long as the handle from on_cancel lives.
 */
#include "base/cancellable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tessarin;

TEST(Cancellable, CallbacksRunOnceAndAHookThatWentNeverRuns) {
    base::Cancellable token;
    int first = 0, second = 0, gone = 0;
    auto a = token.on_cancel([&] { ++first; });
    auto b = token.on_cancel([&] { ++second; });
    {
        auto c = token.on_cancel([&] { ++gone; });
    }
    base::Cancellable copy = token;
    // Joining at once lets the plain int counts be read without a lock, and the second cancel then
    // meets a token that is already cancelled.
    std::thread([copy] { copy.cancel(); }).join();
    token.cancel();
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(gone, 0);
    // Registered after the fact: runs at once.
    int late = 0;
    auto d = token.on_cancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(Cancellable, AChildFollowsItsParentButNotTheOtherWayRound) {
    base::Cancellable parent;
    base::Cancellable child = parent.child();
    base::Cancellable grandchild = child.child();
    base::Cancellable sibling = parent.child();
    sibling.cancel();
    EXPECT_FALSE(parent.is_cancelled());
    EXPECT_FALSE(child.is_cancelled());
    parent.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_TRUE(grandchild.is_cancelled());
    // A child made after the cancel starts out cancelled.
    EXPECT_TRUE(parent.child().is_cancelled());
}

TEST(Cancellable, ACancelThatReturnedCameBeforeACommitOrAfterItWholly) {
    base::Cancellable token;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> committed{false};
    std::atomic<bool> cancel_returned{false};
    bool ran = false;
    std::thread committer([&] {
        ran = token.run_unless_cancelled([&] {
            entered = true;
            while (!release) std::this_thread::yield();
            committed = true;
        });
    });
    while (!entered) std::this_thread::yield();
    std::thread canceller([&] {
        token.cancel();
        // Whoever cancels may undo the commit: it is whole by now.
        EXPECT_TRUE(committed);
        cancel_returned = true;
    });
    // The commit still spins on `release`, so a cancel that had returned by now would have
    // overtaken it.
    EXPECT_FALSE(cancel_returned);
    release = true;
    committer.join();
    canceller.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(token.run_unless_cancelled([] { ADD_FAILURE() << "committed after the cancel"; }));
}
