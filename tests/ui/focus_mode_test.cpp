/*
 * Checks when plain Escape runs the window's "focus-mode" command. The mode's record is filled and
 * cleared by hand and a handler counts activations, so the key handling is tested apart from what
 * the mode does to the window.
 */
#include "ui/focus_mode.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/gobject.h"
#include "base/signal.h"
#include "support/app.h"
#include "support/home.h"

using namespace tessarin;

namespace {

using FocusModeTest = test::AppTest;

}  // namespace

TEST_F(FocusModeTest, PlainEscapeLeavesFocusModeOnlyWhileItIsOnAndItsCommandIsEnabled) {
    auto window = open();
    GAction* command = g_action_map_lookup_action(G_ACTION_MAP(window.get()), "focus-mode");
    ASSERT_TRUE(command && G_IS_SIMPLE_ACTION(command));
    int runs = 0;
    base::connect<void(GSimpleAction*, GVariant*)>(command, "activate",
                                                   [&runs](GSimpleAction*, GVariant*) { ++runs; });
    const auto none = GdkModifierType(0);

    // Off: Escape goes on to the focused widget.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window, GDK_KEY_Escape, 0, none));

    // Filling the record turns the mode on without activating the command, so the count stays at 0
    // until Escape is accepted.
    ui::focus_mode_state(window).emplace();
    // The command is disabled while nothing binds it.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window, GDK_KEY_Escape, 0, none));
    g_simple_action_set_enabled(G_SIMPLE_ACTION(command), TRUE);
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window, GDK_KEY_Escape, 0, GDK_SHIFT_MASK));
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window, GDK_KEY_a, 0, none));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(ui::escape_leaves_focus_mode(window, GDK_KEY_Escape, 0, none));
    EXPECT_EQ(runs, 1);

    ui::focus_mode_state(window).reset();
    // The command is still enabled here, so the refusal comes from the cleared record alone.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window, GDK_KEY_Escape, 0, none));
    EXPECT_EQ(runs, 1);
}
