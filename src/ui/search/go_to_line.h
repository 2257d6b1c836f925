#pragma once
// Go to Line: a small modal dialog in which the user types a line number;
// the cursor of the current document moves to the start of that line.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// The whole text as a signed 32-bit decimal number: an optional "+" or "-"
// and one or more digits, nothing else (no blanks, no column part). None
// for anything else, a number out of range included.
std::optional<int32_t> parse_line_number(std::string_view text);

// The handler of `win.goto-line`: builds and presents the dialog, modal over
// `window`, and returns it (GTK owns it). Nothing without a tab view; no
// document is needed.
GtkWindow* show_go_to_line(MainWindow* window);

// Go and Enter: a valid number moves the current document's cursor to that
// line (clamped to the document's lines); then the dialog closes, whatever
// the text was.
void apply_go_to_line(MainWindow* window, GtkWindow* dialog, std::string_view text);

// The parts of a Go to Line dialog that its handlers (and tests) use.
struct GoToLineParts {
    GtkEntry* entry = nullptr;
    GtkButton* go = nullptr;
    GtkButton* cancel = nullptr;
};
GoToLineParts go_to_line_parts(GtkWindow* dialog);

// Binds `win.goto-line`.
void attach_go_to_line_actions(WindowShell& shell);

}  // namespace tessarin::ui
