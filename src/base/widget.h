#pragma once
// Frame-clock helpers for GTK widgets, in the manner of the main-loop
// helpers, and the accelerator a widget's application gives an action.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace tessarin::base {

// Runs `fn(widget)` before each frame the widget draws while it returns true.
// The callable is freed when it returns false or the widget goes; an
// exception is logged and ends the callback.
guint add_tick_callback(GtkWidget* widget, std::function<bool(GtkWidget*)> fn);

// Runs `fn(clock)` after each frame in which the realized toplevel `window`
// was drawn (its widgets' drawing recorded and handed to the renderer, which
// paints only what changed); frames that only ticked or laid out are left
// out. It ends with the window's frame clock. Returns false when the window
// has no surface yet.
bool on_frame_drawn(GtkWidget* window, std::function<void(GdkFrameClock*)> fn);

// "{text} ({label of the action's first accelerator})", or the text alone
// when there is no application, no accelerator or it does not parse.
std::string text_with_first_accelerator(GtkApplication* app, std::string_view text, std::string_view action);
// The same with the application of the widget's window, or else the
// default application.
std::string text_with_first_accelerator(GtkWidget* widget, std::string_view text, std::string_view action);

}  // namespace tessarin::base
