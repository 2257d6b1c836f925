#pragma once
// A view's bookmarks: marks of the "bookmark" category at the starts of
// their lines, kept on the view in the order they were made. The list and
// the buffer's marks agree: a mark leaves the list exactly when it is
// deleted from the buffer. A line is bookmarked when at least one mark is on
// it (deletions can bring two together).

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

inline constexpr const char* BOOKMARK_CATEGORY = "bookmark";

// Gives the view's gutter the looks of its bookmarks. Once per view, as it
// joins a window, before any bookmark is made.
void install_bookmark_category(TessarinEditorView* view);

using Bookmarks = std::vector<base::Ref<GtkSourceMark>>;

// The view's bookmarks, for reading and replacing.
Bookmarks& bookmarks(TessarinEditorView* view);

// Removes the bookmarks of line `line` (from 0), or adds one at its start
// when it has none; a line the buffer lacks changes nothing.
void toggle_bookmark_at_line(GtkTextBuffer* buffer, Bookmarks& marks, int32_t line);
void toggle_bookmark_at_line(TessarinEditorView* view, int32_t line);

// The bookmarked line to go to from line `cursor` (all from 0): the next one
// below it, or above it when not `forward`, wrapping around; none without
// bookmarks.
std::optional<int32_t> bookmark_target(GtkTextBuffer* buffer, const Bookmarks& marks, int32_t cursor,
                                       bool forward);
// Puts the cursor at the start of that line and scrolls it into view.
void go_to_bookmark(TessarinEditorView* view, bool forward);

// Deletes every bookmark from the buffer and empties the list.
void clear_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks);
void clear_bookmarks(TessarinEditorView* view);

// A bookmark with the line it stood on before the view's text was replaced.
struct LineBookmark {
    int32_t line = 0;
    base::Ref<GtkSourceMark> mark;
};

// Takes the bookmarks out of the list, leaving it empty, in line order; of
// several on one line the first in list order stays and the others are
// deleted from the buffer.
std::vector<LineBookmark> take_line_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks);
// Puts each mark at the start of its old line (the last line when the text
// has fewer now) and makes them the list again.
void restore_line_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks, std::vector<LineBookmark> kept);

// Keeps the view's bookmarks on their line numbers while a reload puts its
// file's text in again (the document's reloading and reloaded events). For
// each window the view joins; joining another replaces the listeners.
void keep_bookmarks_through_reloads(TessarinEditorView* view);

// Replaces start..end (the whole text) with `text` as one undo step, the
// bookmarks staying on their line numbers.
void replace_all_keeping_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks, GtkTextIter* start,
                                   GtkTextIter* end, std::string_view text);
void replace_all_keeping_bookmarks(TessarinEditorView* view, GtkTextBuffer* buffer, GtkTextIter* start,
                                   GtkTextIter* end, std::string_view text);

// What a press in the line-mark gutter does.
enum class GutterClick { Nothing, Bookmark, Breakpoint };
// Only a single press of button 1 counts; with Shift it means the breakpoint.
GutterClick gutter_click(guint button, GdkModifierType state, int n_presses);

// Makes presses in the view's line-mark gutter toggle bookmarks and
// breakpoints. Called once per view, as it joins a window.
void connect_bookmark_gutter(TessarinEditorView* view);

// What a Shift+click in the gutter does with its line (from 0); the
// debugger installs it on every view (toggling a breakpoint).
using BreakpointClick = std::function<void(TessarinEditorView* view, int32_t line)>;
void set_breakpoint_click(TessarinEditorView* view, BreakpointClick click);

}  // namespace tessarin::editor
