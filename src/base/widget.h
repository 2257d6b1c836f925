#pragma once
// Frame-clock helpers for GTK widgets, in the manner of the main-loop helpers.

#include <gtk/gtk.h>

#include <functional>

namespace tessarin::base {

// Runs `fn(widget)` before each frame the widget draws while it returns true.
// The callable is freed when it returns false or the widget goes; an
// exception is logged and ends the callback.
guint add_tick_callback(GtkWidget* widget, std::function<bool(GtkWidget*)> fn);

}  // namespace tessarin::base
