#pragma once
// The window's side of the find bar: searching, stepping and replacing in
// the current document, the count line, and the commands Find, Find and
// Replace, Find Next and Find Previous (which search with the bar's text
// even while it is hidden).

#include <cstdint>
#include <string_view>

#include "editor/search/search.h"
#include "ui/search/search.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// How long after a search starts or steps the count line is refreshed once.
// The count is refreshed again whenever the current document finishes
// counting, so a count still running at this moment is not left behind.
constexpr uint32_t MATCH_COUNT_REFRESH_MS = 60;

// Builds the window's find bar, hidden, among its document bars
// (ui/window/document_bars.h) and keeps it on the window; once, as the
// feature attaches.
TessarinSearchBar* add_search_bar(MainWindow* window);
// The window's find bar; null before add_search_bar.
TessarinSearchBar* search_bar_of(MainWindow* window);

// `win.find` (false) and `win.find-replace` (true): shows the window's bar.
void show_search_bar(MainWindow* window, bool with_replace);

// The find text changed: the current document gets a fresh search for it,
// and the match at the selection's start, or else the next one from the
// cursor, is selected.
void start_document_search(MainWindow* window, const editor::SearchQuery& query);

// Next or previous match with the bar's text and options (Enter, the
// arrows, F3 and Shift+F3). The document's search is kept when its text and
// options equal the bar's, else made afresh. With an empty find text it only
// shows the bar.
void find_in_document(MainWindow* window, editor::SearchDirection direction);

// Replaces the selection when it is exactly a match, then selects the next
// match. Without a selection nothing happens.
void replace_current_match(MainWindow* window, std::string_view replacement);

// Replaces every match of the current document's search as one undo step.
void replace_all_matches(MainWindow* window, std::string_view replacement);

// Drops the current document's search and its highlighting; other documents
// keep theirs.
void clear_document_search(MainWindow* window);

// Shows the current document's match position and count in the bar.
void refresh_match_count(MainWindow* window);

// Installs the bar's six hooks; called once, as the feature attaches.
void install_search_bar_hooks(MainWindow* window);

// Adds the bar, installs its hooks and binds `win.find`, `win.find-replace`,
// `win.find-next` and `win.find-previous`.
void attach_document_search_actions(WindowShell& shell);

}  // namespace tessarin::ui
