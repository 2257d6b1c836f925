#pragma once
// Real key events for widget tests: keys pressed through the X server's
// test extension (xdotool), so they take the path a user's keys take, into
// the window that has the keyboard focus. Every test process runs on a
// display of its own, where no other test's window can take the focus.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace tessarin::test {

// Presses and releases each key in turn; keys are X key names with
// modifiers ("parenleft", "ctrl+a", "Escape"). False when xdotool failed.
bool press_keys(const std::vector<std::string>& keys);

// Types ASCII text key by key.
bool type_keys(const std::string& text);

// Moves the pointer to (x, y) in the widget's coordinates and clicks
// `button` there. False when the widget has no X window or xdotool failed.
bool click_at(GtkWidget* widget, double x, double y, int button = 1);

// Moves the pointer to (x, y) in the widget's coordinates, as a user's
// mouse would. False when the widget has no X window or xdotool failed.
bool move_pointer_to(GtkWidget* widget, double x, double y);

}  // namespace tessarin::test
