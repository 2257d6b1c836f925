/*
 * Reads and edits a view's text through its GTK buffer. Calls that need the buffer go down one
 * chain: text_view_of asks the view for its text widget, text_buffer takes that widget's buffer,
 * and source_buffer adds a type check. A null along the chain ends the call with an empty, zero or
 * otherwise neutral result. Edits run inside a GTK user action. A change to the buffer invalidates
 * iterators, so replace_range carries its insertion point across the deletion as a character
 * offset.
 */
#include "editor/view/view_access.h"

#include "editor/view/view_parts.h"
#include "editor/view/document.h"

#include <algorithm>

namespace tessarin::editor {

namespace {

GtkTextView* text_view_of(TessarinEditorView* view) {
    if (!view) return nullptr;
    GtkSourceView* text = text_widget(view);
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

// Takes over a string allocated by GLib: copies it, then frees it, so callers must not use the
// pointer afterwards. Null gives an empty string.
std::string take_text(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string whole_text(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    return take_text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

// The offset counts characters from the start of the buffer, not bytes, so it fits iterators but
// not positions in a UTF-8 std::string.
int cursor_offset(GtkTextBuffer* buffer) {
    int offset = 0;
    g_object_get(buffer, "cursor-position", &offset, nullptr);
    return offset;
}

}  // namespace

std::optional<std::string> language_id(TessarinEditorView* view) {
    auto buffer = source_buffer(view);
    if (!buffer) return std::nullopt;
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer.get());
    if (!language) return std::nullopt;
    // The id belongs to the language object, so the caller gets a copy.
    return std::string(gtk_source_language_get_id(language));
}

std::string document_text(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    return buffer ? whole_text(buffer) : std::string();
}

std::pair<uint32_t, uint32_t> cursor_line_column(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return {1, 1};
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, cursor_offset(buffer));
    return {uint32_t(gtk_text_iter_get_line(&iter)) + 1, uint32_t(gtk_text_iter_get_line_offset(&iter)) + 1};
}

void set_language(TessarinEditorView* view, std::string_view id) {
    auto buffer = source_buffer(view);
    if (!buffer) return;
    // A string_view need not end in a null byte, which the language manager's C string must.
    const std::string key(id);
    GtkSourceLanguage* language =
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), key.c_str());
    // The buffer would accept a null language and drop the one it has, so an unknown id has to
    // stop here.
    if (!language) return;
    // Named first: the buffer's notification tells the listeners.
    document(view).language_name = gtk_source_language_get_name(language);
    gtk_source_buffer_set_language(buffer.get(), language);
    gtk_source_buffer_set_highlight_syntax(buffer.get(), TRUE);
}

base::Ref<GtkSourceBuffer> source_buffer(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    // A plain GtkTextBuffer yields an empty reference here; the cast alone would not turn it into
    // a source buffer.
    if (!buffer || !GTK_SOURCE_IS_BUFFER(buffer)) return {};
    return base::take_ref(GTK_SOURCE_BUFFER(buffer));
}

// The iterator holds only until the buffer's next change; fetch it again after an edit.
std::optional<GtkTextIter> cursor_iter(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return std::nullopt;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    return iter;
}

void set_text(TessarinEditorView* view, std::string_view text) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    // gtk_text_buffer_set_text would drop the undo history; a document's
    // earlier text must stay one undo away.
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    replace_range(buffer, &start, &end, 0, text);
}

IndentSettings indent_settings(TessarinEditorView* view) {
    if (!view || !text_widget(view)) return {};
    GtkSourceView* text = text_widget(view);
    int width = gtk_source_view_get_indent_width(text);
    // An indent width of -1 means "same as the tab width" in GtkSourceView: -1 with tabs of 8
    // gives 8, while 4 stays 4.
    if (width < 1) width = int(gtk_source_view_get_tab_width(text));
    return {!gtk_source_view_get_insert_spaces_instead_of_tabs(text), width};
}

void insert_at_cursor(TessarinEditorView* view, std::string_view text) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, cursor_offset(buffer));
    // The length is in bytes and passed explicitly, as the view may lack a null terminator. Empty
    // text is skipped because its data pointer may be null, which GTK rejects.
    if (!text.empty()) gtk_text_buffer_insert(buffer, &iter, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

std::string view_line_text(TessarinEditorView* view, int32_t line) {
    GtkTextBuffer* buffer = text_buffer(view);
    return buffer ? line_text(buffer, line) : std::string();
}

std::string selected_or_all_text(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return {};
    GtkTextIter start, end;
    // The bounds come back in text order, whichever end the cursor is at.
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        return take_text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    }
    return whole_text(buffer);
}

uint32_t selected_line_count(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return 0;
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) return 0;
    return uint32_t(gtk_text_iter_get_line(&end) - gtk_text_iter_get_line(&start) + 1);
}

std::string line_text(GtkTextBuffer* buffer, int32_t line) {
    // GTK would answer an out-of-range line with a position elsewhere in the buffer, and so with
    // another line's text.
    if (line < 0 || line >= gtk_text_buffer_get_line_count(buffer)) return {};
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_line(buffer, &start, line);
    end = start;
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    return take_text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

// Nothing checks that start_offset matches `start`. Replacing "cd" in "abcdef" with "X" takes
// offset 2: the deletion leaves "abef" and the insertion makes "abXef".
void replace_range(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, uint32_t start_offset,
                   std::string_view text) {
    // User actions nest, so a caller can wrap several replacements in its own action and have them
    // undone together.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, start, end);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, int(start_offset));
    if (!text.empty()) gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

bool spans_lines(const GtkTextIter* start, const GtkTextIter* end) {
    return gtk_text_iter_get_line(start) != gtk_text_iter_get_line(end);
}

// The pointer is borrowed from the text widget; callers must not release it.
GtkTextBuffer* text_buffer(TessarinEditorView* view) {
    GtkTextView* text = text_view_of(view);
    return text ? gtk_text_view_get_buffer(text) : nullptr;
}

bool is_modified(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    return buffer && gtk_text_buffer_get_modified(buffer);
}

void set_modified(TessarinEditorView* view, bool modified) {
    if (GtkTextBuffer* buffer = text_buffer(view)) gtk_text_buffer_set_modified(buffer, modified);
}

}  // namespace tessarin::editor
