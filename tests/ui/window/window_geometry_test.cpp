/*
 * Checks which stored window positions are put back and which are refused. The arithmetic of reach
 * is tested alone, against a made-up screen. The fixture's tests write a settings file, open a
 * real window on an X11 display, wait until it is mapped and compare its place with the stored
 * one. The settings must be written before the window opens, and earlier windows must be gone
 * before a new one counts as the first of the process.
 */
#include "ui/window/window_geometry.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/app.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// Sideways 64 pixels must stay on screen: at x = −436 a width of 500 ends at 64, which is enough.
// Downwards the limit is 800 − 64 = 736, and at the top 32 pixels may be hidden.
TEST(PositionOutOfReach, KeepsAtLeastAGripOnScreen) {
    struct Case {
        // 64 bits hold the sum of two 32-bit extremes, such as INT32_MAX + INT32_MAX, without
        // overflow.
        int64_t x, y, width;
        bool out;
    };
    // A 1000 × 800 screen.
    const std::vector<Case> cases = {
        {-600, 100, 500, true},  // right edge at −100
        {-400, 100, 500, false},
        {-437, 100, 500, true},  // 63 pixels left on screen
        {-436, 100, 500, false},
        {100, -33, 500, true},
        {100, -32, 500, false},
        {100, 736, 500, false},
        {100, 737, 500, true},
        {936, 100, 500, false},
        {937, 100, 500, true},
        // A width below 2 counts as 1.
        {63, 100, 0, false},
        {62, 100, 1, true},
        // Hand-edited extremes.
        {INT32_MAX, INT32_MAX, INT32_MAX, true},
        {INT32_MIN, INT32_MIN, INT32_MAX, true},
        {INT32_MIN, 100, INT32_MAX, true},
        {-100, 100, INT32_MAX, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::position_out_of_reach(c.x, c.y, c.width, 1000, 800), c.out) << c.x << ", " << c.y;
}

class WindowPositionTest : public test::AppTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // GTEST_FAIL returns at once, so AppTest::SetUp does not run on another kind of display.
        if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") != 0)
            GTEST_FAIL() << "These tests need an X11 display";
        AppTest::SetUp();
    }
    // The coordinates go in without quotes, so each must be text that TOML reads as an integer.
    void save_position(const std::string& x, const std::string& y, bool maximized = false) {
        test::write_file(
            home_.config_dir() / "settings.toml",
            fmt::format("window_width = 1000\nwindow_height = 700\nwindow_x = {}\nwindow_y = {}\n"
                        "window_maximized = {}\n",
                        x, y, maximized));
    }
    ui::WindowGeometry mapped_geometry(ui::MainWindow* window) {
        // EXPECT rather than ASSERT, which cannot return from a function with a result.
        EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
        test::drain_main_context();
        return ui::window_geometry(window);
    }
};

TEST_F(WindowPositionTest, TheFirstWindowComesBackWhereItWasClosed) {
    save_position("140", "90");
    auto first = open();
    ui::WindowGeometry geometry = mapped_geometry(first);
    ASSERT_TRUE(geometry.has_position);
    EXPECT_EQ(geometry.x, 140);
    EXPECT_EQ(geometry.y, 90);

    // A second window of the process goes where the window manager puts it.
    auto second = open();
    ui::WindowGeometry other = mapped_geometry(second);
    EXPECT_FALSE(other.x == 140 && other.y == 90);
    // Destroying skips the close request that gtk_window_close emits below, so the two windows end
    // in different ways.
    gtk_window_destroy(GTK_WINDOW(second.get()));
    second.reset();

    // Closing stores the place, and the next start restores it.
    gtk_window_close(GTK_WINDOW(first.get()));
    ASSERT_TRUE(test::run_until([&] { return windows().empty(); }));
    first.reset();
    config::Settings saved = config::load_settings();
    EXPECT_EQ(saved.window_x, 140);
    EXPECT_EQ(saved.window_y, 90);
}

TEST_F(WindowPositionTest, PositionsOutOfReachOrOfAMaximizedWindowAreNotApplied) {
    struct Case {
        std::string x, y;
        bool maximized;
        bool applied;
    };
    // The window is wider than its least width, so it keeps 1000 pixels.
    const std::vector<Case> cases = {
        {"-1100", "100", false, false},  // right edge at −100
        {"-900", "100", false, true},
        {"100", "-33", false, false},
        {"100", "-32", false, true},
        {"2147483647", "2147483647", false, false},
        {"-2147483647", "-2147483647", false, false},
        {"140", "90", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x + ", " + c.y);
        save_position(c.x, c.y, c.maximized);
        auto window = open();
        ui::WindowGeometry geometry = mapped_geometry(window);
        // Compared as text, since the cases hold the very strings written to the file.
        const bool there =
            geometry.has_position && std::to_string(geometry.x) == c.x && std::to_string(geometry.y) == c.y;
        EXPECT_EQ(there, c.applied);
        gtk_window_destroy(GTK_WINDOW(window.get()));
        // A window still listed here would make the next case's window a second one, whose stored
        // position is not applied.
        ASSERT_TRUE(test::run_until([&] { return windows().empty(); }));
    }
}

}  // namespace
