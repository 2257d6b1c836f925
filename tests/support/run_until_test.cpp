// The tests' own wait: what it lets the main loop run while it waits.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/home.h"

using namespace tessarin;

TEST(RunUntil, IdleWorkRunsWhileTheWaitsTurnsAreSlowerThanItsTick) {
    // On a loaded machine every turn of the loop can take longer than the
    // wait's own 10 ms wake-up tick; each turn here is made that slow on
    // purpose. Idle work (a terminal reading its child's output, the
    // toolkit measuring text) must still run at the first turn with nothing
    // more pressing, not wait behind a tick that is due at every turn.
    bool idle_ran = false;
    const guint idle = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &idle_ran, nullptr);
    int turns = 0;
    test::run_until([&] {
        if (idle_ran || ++turns > 20) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return false;
    });
    EXPECT_TRUE(idle_ran) << "after " << turns << " turns";
    if (!idle_ran) g_source_remove(idle);
}
