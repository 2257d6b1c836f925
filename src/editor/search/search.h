#pragma once
// The search inside one document. Each view keeps its own last search: a
// GtkSourceView search context, which matches, highlights every match and
// counts them in idle steps. Dropping the context removes its highlighting;
// the search of a view that is not current stays lit until it is replaced.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// What a search looks for: the text exactly as typed (a GtkSourceView regular
// expression when `regex` is on) and its three options.
struct SearchQuery {
    std::string text;
    bool case_sensitive = false;
    bool regex = false;
    bool whole_word = false;

    bool operator==(const SearchQuery&) const = default;
};

enum class SearchDirection { Forward, Backward };

// The view's last search, empty when it has none. Setting it replaces the
// old context (and its highlighting); resetting it drops the search.
base::Ref<GtkSourceSearchContext>& search_context(TessarinEditorView* view);

// The query of the view's search; none without one.
std::optional<SearchQuery> current_search(TessarinEditorView* view);

// Gives the view a fresh search context for the query, with wrap-around on
// and the default highlighting. Nothing without a source buffer.
void set_search(TessarinEditorView* view, const SearchQuery& query);

// Searches from `from` in the direction with the view's context, wrapping at
// the document's ends. A match is selected, the cursor at its start, and
// scrolled into view; without one nothing changes. Returns whether it found one.
bool find_match_from(TessarinEditorView* view, SearchDirection direction, const GtkTextIter& from);

// find_match_from forward from the end of the selection, or from the cursor.
bool find_next_match(TessarinEditorView* view);

// The place of the selected match among all matches, from 1, and the number
// of matches. Each is 0 while unknown (the count is still running, or the
// selection is not exactly a match) and when there is none.
struct MatchPosition {
    uint32_t position = 0;
    uint32_t count = 0;

    bool operator==(const MatchPosition&) const = default;
};
MatchPosition match_position(TessarinEditorView* view);

}  // namespace tessarin::editor
