#pragma once
// The Debug page of the bottom panel, one per window: the six debug buttons
// and a status line, the call stack of the paused program, a tree of its
// variables loaded as rows open, and an output console with an entry that
// evaluates expressions. The page asks the adapter through the session it
// holds; the debugger gives it that session and says what to show.

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "debug/records.h"
#include "debug/session.h"
#include "ui/debug/breakpoints.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinDebugVariableItem TessarinDebugVariableItem;

namespace tessarin::ui {

// The id and tab label of the page in the bottom panel.
inline constexpr std::string_view DEBUG_PAGE_ID = "debug";
inline constexpr std::string_view DEBUG_PAGE_TITLE = "Debug";

// What reaches the console, made safe for it and kept bounded: U+0000 and
// invalid UTF-8 become U+FFFD, a line is cut at LINE_CAP bytes and ended
// with " … [N more bytes]" as on the Build page, and only the last
// KEEP_BYTES and KEEP_LINES stay, whole lines being dropped from the top.
// The line bound matters for floods of short lines: the text view's work
// on each slice grows with the lines it holds, not with their bytes.
class ConsoleFeed {
public:
    static constexpr size_t LINE_CAP = 16 * 1024;
    static constexpr size_t KEEP_BYTES = 8 << 20;
    static constexpr size_t KEEP_LINES = 100'000;

    explicit ConsoleFeed(size_t line_cap = LINE_CAP, size_t keep_bytes = KEEP_BYTES,
                         size_t keep_lines = KEEP_LINES)
        : line_cap_(line_cap), keep_bytes_(keep_bytes), keep_lines_(keep_lines) {}
    // The text to append for `text`.
    std::string feed(std::string_view text);
    // How many whole lines to drop from the top after the last feed; they
    // are forgotten here.
    size_t lines_to_drop();
    void clear();
    size_t bytes() const { return total_; }

private:
    size_t line_cap_;
    size_t keep_bytes_;
    size_t keep_lines_;
    // The byte lengths of the lines shown whole, line feed included.
    std::deque<size_t> lines_;
    // Bytes of the last, unfinished line shown, and those cut from it.
    size_t partial_ = 0;
    uint64_t dropped_ = 0;
    size_t total_ = 0;
};

// The longest value text a variables row shows ("…" follows).
inline constexpr size_t MAX_VALUE_CHARS = 1000;
// The value as the row shows it.
std::string shown_value(std::string_view value);

// How long the stack and variables of a program that runs again stay shown,
// insensitive, before they are emptied. A step stops again well within it,
// and its stop then updates the rows in place: emptying and refilling both
// lists on every step cost more layout than the adapter's round trip.
inline constexpr guint STALE_GRACE_MS = 150;

// The current session, shared by the page and its variables tree.
using SessionSlot = std::shared_ptr<std::shared_ptr<debug::DebugSession>>;

struct DebugPage : std::enable_shared_from_this<DebugPage> {
    DebugPage() = default;
    DebugPage(const DebugPage&) = delete;
    DebugPage& operator=(const DebugPage&) = delete;

    base::Ref<GtkWidget> widget;
    GtkLabel* status_label = nullptr;
    GtkListBox* stack_list = nullptr;
    GtkWidget* variables_view = nullptr;
    base::Ref<GListStore> variables_root;
    base::Ref<GtkTreeListModel> variables_model;
    GtkTextView* console = nullptr;
    GtkEntry* evaluate_entry = nullptr;
    SessionSlot session = std::make_shared<std::shared_ptr<debug::DebugSession>>();
    std::vector<debug::StackFrame> frames;
    std::optional<int64_t> shown_frame;
    // Counts the times the variables tree was emptied, so scopes that come
    // for a frame no longer shown are dropped.
    uint64_t variables_generation = 0;
    // Empties the stack and variables once a program ran on for the grace.
    base::Timeout stale_timer;
    // Shows a frame the user picked; the debugger installs it.
    std::function<void(const debug::StackFrame&)> on_frame_selected;

    ConsoleFeed feed;
    // Console text waiting for the end of the current burst of events,
    // from `pending_at` on; it never holds much more than the console keeps.
    std::string pending;
    size_t pending_at = 0;
    bool flush_queued = false;
    // Output dropped from the top of the console (or before it got there),
    // told on its first line.
    uint64_t dropped_bytes = 0;
    // What waits was cut: what the console shows is older still.
    bool clear_before_flush = false;
};

// The most of the console's waiting text put in per turn of the main loop.
inline constexpr size_t CONSOLE_SLICE = 256 << 10;

// A new page, its status line "Not debugging. {} starts.".
std::shared_ptr<DebugPage> make_debug_page();

void set_debug_status(DebugPage& page, std::string_view text);
std::string debug_status(const DebugPage& page);

// Shows the frames as the call stack, selects the top one without calling
// on_frame_selected, and shows its variables. The rows shown already are
// updated in place: only the frames that differ are rewritten, and the
// variables rows whose names match keep their rows (open ones stay open,
// their children asked for again); no frames empties both at once.
void show_stack(DebugPage& page, const std::vector<debug::StackFrame>& frames);
// The program runs again: the stack and variables turn insensitive, and are
// emptied if it still runs STALE_GRACE_MS later (a main-loop timer), when
// the status becomes `status`. The last stop's status stays till then: a
// step's own stop replaces it, so the window is laid out once for the
// step, not also for a word shown a few milliseconds. False when there was
// no stack to keep (the status is the caller's to set now).
bool mark_stack_stale(DebugPage& page, std::string status);
// Whether the stack and variables shown are those of a program running again.
bool stack_stale(const DebugPage& page);
// A selected stack row: its frame's variables, then on_frame_selected.
void on_frame_row_selected(DebugPage& page, GtkListBoxRow* row);
// Loads the frame's scopes into the variables tree unless it shows them.
void show_frame_variables(DebugPage& page, int64_t frame_id);
// The most indexed children one variables request asks for.
inline constexpr int64_t VARIABLES_PAGE = 1000;
// The most rows put into a store in one turn of the main loop: a reply of a
// hundred thousand goes in over many turns, so the window keeps drawing.
inline constexpr size_t FILL_SLICE = 1000;

// The session's replies to scopes and variables, appended to a store in
// slices of FILL_SLICE rows: the first now, the others on later turns (after
// whatever an earlier call still has to put in).
void fill_variables(GListStore* store, std::vector<debug::DebugVariable> variables);
// Empties the store, rows still to come included.
void clear_variables(GListStore* store);
// Puts a new reply for the same rows into the store: a row whose name and
// kind match keeps its item (its value rewritten where it changed, its
// children asked for again when they are shown, forgotten otherwise), other
// rows are replaced. Gives the items that are new.
std::vector<base::Ref<TessarinDebugVariableItem>> update_variables(
    GListStore* store, std::vector<debug::DebugVariable> variables,
    const std::weak_ptr<debug::DebugSession>& session);
// Opens the scopes named like locals or arguments.
void expand_local_scopes(DebugPage& page);

// Appends text at the end of the console; a burst of events is put in by
// slices of at most CONSOLE_SLICE, one insert and one scroll each, at the
// priority of the events themselves so that a flood cannot hold it back.
// Past what the console keeps, the oldest waiting text is dropped at once.
void append_console(DebugPage& page, std::string_view text);
// Puts waiting console text in now.
void flush_console(DebugPage& page);
void clear_console(DebugPage& page);
std::string console_text(DebugPage& page);

// The entry's Enter: echoes the expression and evaluates it in the shown
// frame, or says "(not debugging)".
void on_evaluate_activate(DebugPage& page);

// The window's open documents with a file, in tab order.
std::vector<OpenFile> open_files(TessarinMainWindow* window);
// Removes the execution mark from all of them.
void clear_execution_marks(TessarinMainWindow* window);

// Opens the file at the line and gives it the window's one execution mark
// (once the line is read, for a file still loading).
void show_execution_line(TessarinMainWindow* window, const std::filesystem::path& path, uint32_t line);

// A picked frame's place in the editor, with the execution mark; only an
// existing regular file is opened.
void jump_to_frame(TessarinMainWindow* window, const debug::StackFrame& frame);

// The variable a row of the tree carries; null for an item that is no row.
const debug::DebugVariable* debug_variable(gpointer item);

}  // namespace tessarin::ui
