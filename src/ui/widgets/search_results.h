#pragma once
// The rows of the Find in Files and References lists: TessarinSearchResult,
// the list-model form of one FileMatch, the three-column results view, and
// the status texts of a folder search.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/folder_search.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_SEARCH_RESULT (tessarin_search_result_get_type())
G_DECLARE_FINAL_TYPE(TessarinSearchResult, tessarin_search_result, TESSARIN, SEARCH_RESULT, GObject)
G_END_DECLS

namespace tessarin::ui {

// The four fields of a result item (empty and 0 for a new one).
const config::FileMatch& search_result_match(TessarinSearchResult* item);

// One new item per record, in the same order, the fields copied.
std::vector<base::Ref<TessarinSearchResult>> search_result_objects(
    const std::vector<config::FileMatch>& matches);

struct SearchResultsView {
    GtkColumnView* view = nullptr;  // floating until put in a parent
    GListStore* store = nullptr;    // owned by the view's selection model
};

// A column view over a single selection of a new list store of
// TessarinSearchResult, with the columns File, Line and Content (which
// expands); every column is resizable.
SearchResultsView new_search_results_view();

// The state a folder search's status describes; Running while it goes on.
enum class FolderSearchState { Finished, Stopped, Capped, Running };

// "Found 2 matches in 1 file. Double-click one to open it." and the other
// texts of the status line, for `matches` rows and `files` files searched.
std::string folder_search_status(uint64_t matches, uint64_t files, FolderSearchState state);

// The sentence added to the status when the engine gave up on some lines.
std::string costly_lines_text(uint64_t lines);

// The sentences added to a finished search's status for the files it passed
// over as not UTF-8 text, the entries its walk could not reach and the files
// memory ran out on, so that the user knows matches may be missing; empty
// when there were none.
std::string skipped_files_text(uint64_t not_text, uint64_t unreached, uint64_t out_of_memory);

}  // namespace tessarin::ui
