#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/home.h"

using namespace tessarin;

namespace {

// Runs one turn of the default context without waiting; true when a
// source was dispatched.
bool one_turn() {
    return g_main_context_iteration(nullptr, FALSE);
}

void drain() {
    while (one_turn()) {
    }
}

}  // namespace

TEST(Channel, AWatchedReceiverIsWokenBySendsAndHearsTheEndOnce) {
    drain();
    auto [sender, receiver] = base::make_channel<int>();
    std::vector<int> got;
    int ends = 0;
    receiver.watch([&](int v) { got.push_back(v); }, [&] { ++ends; });
    // Nothing sent: an idle loop is not woken.
    EXPECT_FALSE(g_main_context_pending(nullptr));
    std::thread worker([s = std::move(sender)]() mutable {
        for (int i = 0; i < 1000; ++i) s.send(i);
    });
    worker.join();
    ASSERT_TRUE(test::run_until([&] { return ends == 1; }));
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[size_t(i)], i);
    drain();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST(Channel, ABurstYieldsToTheLoopWhenItsBudgetIsSpent) {
    drain();
    auto [sender, receiver] = base::make_channel<int>();
    int got = 0;
    receiver.watch([&](int) { ++got; }, {}, G_PRIORITY_DEFAULT, std::chrono::microseconds(0));
    for (int i = 0; i < 5; ++i) sender.send(i);
    // One value per turn with no budget at all.
    EXPECT_TRUE(one_turn());
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(one_turn());
    EXPECT_EQ(got, 2);
    drain();
    EXPECT_EQ(got, 5);
}

TEST(Channel, AReceiverDestroyedInItsOwnCallbackHearsNoMore) {
    drain();
    auto [sender, receiver] = base::make_channel<int>();
    auto held = std::make_unique<base::Receiver<int>>(std::move(receiver));
    int got = 0;
    held->watch([&](int) {
        ++got;
        held.reset();
    });
    for (int i = 0; i < 3; ++i) sender.send(i);
    drain();
    EXPECT_EQ(got, 1);
    EXPECT_FALSE(sender.send(9));
}

// A worker that owns the receiving end takes values in order while the
// sender lives, and learns of the sender's end once all is taken.
TEST(Channel, ABlockingReceiverTakesEverythingThenHearsTheEnd) {
    auto [sender, receiver] = base::make_channel<int>();
    std::vector<int> got;
    bool ended = false;
    std::thread worker([&got, &ended, receiver = std::move(receiver)]() mutable {
        while (auto value = receiver.receive()) got.push_back(*value);
        ended = true;
    });
    for (int i = 0; i < 1000; ++i) sender.send(i);
    { auto gone = std::move(sender); }
    worker.join();
    EXPECT_TRUE(ended);
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
}
