/*
 * Keeps a GtkSourceView search context in a slot on each view and answers everything from it.
 * set_search fills the slot; the find functions and match_position read it and give an empty
 * answer until it has been filled. find_next_match picks the starting point and leaves the search,
 * selection and scrolling to find_match_from.
 */
#include "editor/search/search.h"

#include <algorithm>

#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

const base::ObjectSlot<base::Ref<GtkSourceSearchContext>> SEARCH_CONTEXT{"tessarin-search-context"};

GtkTextView* text_view_of(TessarinEditorView* view) {
    if (!view) return nullptr;
    GtkSourceView* text = text_widget(view);
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

// A negative value of GtkSourceView ("not known yet") reads as 0.
uint32_t known(int value) {
    return value > 0 ? uint32_t(value) : 0;
}

}  // namespace

// Returns the slot itself, so assigning to it is how a search is replaced or dropped. The readers
// below use find instead and treat a missing slot and an empty one alike.
base::Ref<GtkSourceSearchContext>& search_context(TessarinEditorView* view) {
    return SEARCH_CONTEXT.get(view);
}

std::optional<SearchQuery> current_search(TessarinEditorView* view) {
    if (!view) return std::nullopt;
    const auto* context = SEARCH_CONTEXT.find(view);
    if (!context || !*context) return std::nullopt;
    GtkSourceSearchSettings* settings = gtk_source_search_context_get_settings(context->get());
    // GtkSourceView gives null for an empty search text, which is read back as "".
    const char* text = gtk_source_search_settings_get_search_text(settings);
    return SearchQuery{text ? text : "", bool(gtk_source_search_settings_get_case_sensitive(settings)),
                       bool(gtk_source_search_settings_get_regex_enabled(settings)),
                       bool(gtk_source_search_settings_get_at_word_boundaries(settings))};
}

void set_search(TessarinEditorView* view, const SearchQuery& query) {
    auto buffer = source_buffer(view);
    if (!buffer) return;
    auto settings = base::adopt_ref(gtk_source_search_settings_new());
    gtk_source_search_settings_set_case_sensitive(settings.get(), query.case_sensitive);
    gtk_source_search_settings_set_regex_enabled(settings.get(), query.regex);
    gtk_source_search_settings_set_at_word_boundaries(settings.get(), query.whole_word);
    gtk_source_search_settings_set_wrap_around(settings.get(), TRUE);
    gtk_source_search_settings_set_search_text(settings.get(), query.text.c_str());
    // The context is made once its settings are complete, so it starts with the whole query and
    // not with a half-set one.
    search_context(view) = base::adopt_ref(gtk_source_search_context_new(buffer.get(), settings.get()));
}

bool find_match_from(TessarinEditorView* view, SearchDirection direction, const GtkTextIter& from) {
    GtkTextView* text = text_view_of(view);
    if (!text) return false;
    const auto* context = SEARCH_CONTEXT.find(view);
    if (!context || !*context) return false;
    GtkTextIter start, end;
    gboolean wrapped = FALSE;
    const bool found =
        direction == SearchDirection::Forward
            ? gtk_source_search_context_forward(context->get(), &from, &start, &end, &wrapped)
            : gtk_source_search_context_backward(context->get(), &from, &start, &end, &wrapped);
    if (!found) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    // The first iterator becomes the cursor and the second the other end of the selection.
    gtk_text_buffer_select_range(buffer, &start, &end);
    // The insert mark, unlike an iterator, is scrolled to once the lines on
    // the way have been measured, so a match far down a long file is reached.
    gtk_text_view_scroll_to_mark(text, gtk_text_buffer_get_insert(buffer), 0.1, FALSE, 0.0, 0.0);
    return true;
}

bool find_next_match(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return false;
    GtkTextIter start, end;
    // Starting at the end matters because the cursor stands at the start of a selected match: with
    // 10–13 selected, a search from 10 would find the same match again, while one from 13 goes on.
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        gtk_text_buffer_get_iter_at_mark(buffer, &end, gtk_text_buffer_get_insert(buffer));
    return find_match_from(view, SearchDirection::Forward, end);
}

// With the second of five matches selected the result is {2, 5}; with only a cursor it is {0, 5}.
MatchPosition match_position(TessarinEditorView* view) {
    if (!text_view_of(view)) return {};
    const auto* context = SEARCH_CONTEXT.find(view);
    if (!context || !*context) return {};
    MatchPosition result;
    result.count = known(gtk_source_search_context_get_occurrences_count(context->get()));
    GtkTextBuffer* buffer = text_buffer(view);
    GtkTextIter start, end;
    if (buffer && gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        result.position =
            known(gtk_source_search_context_get_occurrence_position(context->get(), &start, &end));
    return result;
}

}  // namespace tessarin::editor
