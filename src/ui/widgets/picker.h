#pragma once
// The one modal chooser window of the program: a search entry over a list of
// rows and a status line. Its user (Go to File, Go to Symbol, Insert Snippet,
// the command palette) builds and refills the rows, writes the status line
// and is told the index of the chosen row; the picker handles the keys that
// move the selection, choosing and closing, and keeps the selected row in
// view.
//
// How a user drives it:
//  1. picker = new_picker(window, title, placeholder);
//  2. its own state record holds the picker;
//  3. set_picker_choice with a callback holding that state weakly;
//  4. the entry's "search-changed" refills the rows (state held weakly);
//  5. connect_picker_close_request(picker, state): the open window keeps the
//     state alive, closing it releases the state and with it the picker;
//  6. a first status text, then present the window and focus the entry;
//  7. each refill: status text, fill_picker_rows (which selects row 0);
//     rows made elsewhere (a worker, a server) are marked pending meanwhile
//     (set_picker_rows_pending), so that Enter waits for them.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"

namespace tessarin::ui {

using PickerChoice = std::function<void(size_t index)>;
// A row child for refill_picker_rows, and how a child shows row `index`.
using PickerRowMaker = std::function<GtkWidget*()>;
using PickerRowShow = std::function<void(GtkWidget* child, size_t index)>;

struct PickerParts {
    // The window is held weakly: GTK owns a toplevel, and the window's own
    // close-request slot owns the user's state that owns this record.
    base::WeakRef<GtkWindow> window;
    base::Ref<GtkSearchEntry> entry;
    base::Ref<GtkListBox> list;
    base::Ref<GtkScrolledWindow> scroller;
    base::Ref<GtkLabel> status;
    // Only rows 0 … shown − 1 can be chosen.
    size_t shown = 0;
    // Called with the chosen row's index; copied before each call, so the
    // callback may replace itself or close the window while it runs.
    std::shared_ptr<PickerChoice> on_choose;
    // The row children of refill_picker_rows, and which rows' children do
    // not show their row yet: a row out of view takes its texts when it
    // comes into view.
    PickerRowMaker make_row;
    PickerRowShow show_row;
    std::vector<bool> stale;
    // The entry's text of its last "search-changed", and the text of one
    // sent early by Enter, whose delayed twin is dropped.
    std::string searched;
    std::optional<std::string> sent_early;
    // The rows of the newest query are still being made elsewhere, and
    // whether Enter came meanwhile.
    bool rows_pending = false;
    bool choice_waits = false;
};

// A shared handle; the handlers the picker connects hold it weakly.
using Picker = std::shared_ptr<PickerParts>;

// Builds the hidden picker window: modal, transient for `parent`, 640 × 460,
// holding the search entry, the list (browse selection, rows activated by
// double click or by Enter on the row) in a scroller, and a dim status label.
Picker new_picker(GtkWindow* parent, std::string_view title, std::string_view placeholder);

void set_picker_choice(const Picker& picker, PickerChoice choose);

// Connects the window's "close-request" to on_picker_close_request with a
// slot holding `state`, so that the state lives while the window is open.
void connect_picker_close_request(const Picker& picker, std::shared_ptr<void> state);

// The window's "close-request" handler: drops what the slot holds and lets
// the window close (returns false).
bool on_picker_close_request(std::shared_ptr<void>& slot);

// Replaces the rows with `rows` (each becomes a row's child), sets `shown`
// and selects row 0 when there is one.
void fill_picker_rows(const Picker& picker, std::vector<GtkWidget*> rows);

// For a picker refilled on every keystroke: its rows' children come from
// `make` and show a row through `show`. Set once, before refill_picker_rows.
void set_picker_row_maker(const Picker& picker, PickerRowMaker make, PickerRowShow show);

// Refills the rows in place with `count` rows of the row maker: rows there
// already are kept, missing ones made, extra ones removed; sets `shown` and
// selects row 0 when there is one. Only the rows in view (and a few around
// them) are shown now; the others when they come into view. The list lays
// out every row it holds, and new texts in 200 rows cost a keystroke more
// than ranking 100,000 paths.
void refill_picker_rows(const Picker& picker, size_t count);

// The child of row `index` (none past the rows), made to show its row first
// when it is a row maker's child that does not yet.
GtkWidget* picker_row(const Picker& picker, size_t index);

// Selects the row at `index` and scrolls it into view: a row above the
// visible part comes to the top, a row below it a third of a page below the
// top. A row without a size yet is checked once more 60 ms later.
void select_picker_row(const Picker& picker, size_t index);

// Whether the rows of the entry's newest query are still being made
// elsewhere (ranked on a worker, asked of a server). Set while they are;
// cleared once they are shown, which makes a choice that waited for them.
void set_picker_rows_pending(const Picker& picker, bool pending);

// Enter in the search entry: chooses the selected row (row 0 when none is)
// of the rows for the entry's text as it is now. The entry tells of its
// text only after a pause in the typing, so keys typed just before Enter
// are sent on at once, and a choice waits for rows still pending.
void on_picker_entry_activate(const Picker& picker);
// A row was activated (double click, Enter or Space on the row).
void on_picker_row_activated(const Picker& picker, GtkListBoxRow* row);
// The entry's keys: Up, Down, Page Up and Page Down move the selection by 1
// or 10, clamped; in an empty list they are consumed and do nothing. Returns
// whether the key was consumed.
bool on_picker_key_pressed(const Picker& picker, guint keyval);

}  // namespace tessarin::ui
