#pragma once
// The one-line bar at the bottom of a main window: cursor position, counts,
// the document's format, and transient messages.

#include <gtk/gtk.h>

#include <string_view>

G_BEGIN_DECLS
#define TESSARIN_TYPE_STATUS_BAR (tessarin_status_bar_get_type())
G_DECLARE_FINAL_TYPE(TessarinStatusBar, tessarin_status_bar, TESSARIN, STATUS_BAR, GtkBox)
G_END_DECLS

namespace tessarin::ui {

using StatusBar = TessarinStatusBar;

// How long a status message stays visible after it was posted.
inline constexpr guint STATUS_MESSAGE_MS = 6000;

// A new, floating status bar with its fields at their initial texts.
StatusBar* new_status_bar();

// Shows `text` (and the same tooltip) in the message field and hides it
// STATUS_MESSAGE_MS later; a newer message replaces it and restarts the time.
// Does nothing when `bar` is null.
void show_status_message(StatusBar* bar, std::string_view text);

// "Ln {line}, Col {column}", both counted from 1.
void set_position(StatusBar* bar, unsigned line, unsigned column);
// "{n} lines selected" for two lines or more, else empty.
void set_selected_lines(StatusBar* bar, unsigned count);
// "{n} cursors" for two carets or more; fewer leave the field unchanged.
void set_cursor_count(StatusBar* bar, unsigned count);

// The fields, for the window's own updates (Git branch, macro recording,
// the language chooser) and for tests.
GtkLabel* position_label(StatusBar* bar);
GtkLabel* selection_label(StatusBar* bar);
GtkLabel* counts_label(StatusBar* bar);
GtkLabel* recording_label(StatusBar* bar);
GtkLabel* message_label(StatusBar* bar);
GtkLabel* problems_label(StatusBar* bar);
GtkLabel* git_label(StatusBar* bar);
GtkLabel* language_label(StatusBar* bar);
GtkLabel* encoding_field(StatusBar* bar);
GtkLabel* line_ending_label(StatusBar* bar);
GtkLabel* indentation_label(StatusBar* bar);

// Whether the message field's hide timeout is pending.
bool message_pending(StatusBar* bar);

}  // namespace tessarin::ui
