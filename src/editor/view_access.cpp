/*
 * Reads and edits a view's text, moves and scrolls its cursor, and converts between buffer
 * iterators and language server positions. Calls that start from a view reach the buffer through
 * text_view_of and text_buffer, and give a neutral result or do nothing when there is no text
 * widget. Line numbers come in two kinds: the cursor and navigation functions count from 1, while
 * line_text and the protocol conversions count from 0. Scrolling needs a widget that has been laid
 * out, so go_to_line places the cursor at once and may finish scrolling on later frames.
 */
#include "editor/view_access.h"

#include "base/widget.h"

#include <algorithm>

namespace tessarin::editor {

namespace {

GtkTextView* text_view_of(TessarinEditorView* view) {
    if (!view) return nullptr;
    GtkSourceView* text = view_state(view).text_view;
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

// Copies a string allocated by GLib and frees the original, which the caller must not touch again;
// null becomes an empty string.
std::string take_text(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string whole_text(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // TRUE keeps characters under an invisible tag, which would otherwise be missing from the
    // result.
    return take_text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

// Counted in characters from the start of the buffer, as iterators count, not in UTF-8 bytes.
int cursor_offset(GtkTextBuffer* buffer) {
    int offset = 0;
    g_object_get(buffer, "cursor-position", &offset, nullptr);
    return offset;
}

// Line from 1 to a buffer line, clamped to the buffer's lines.
int clamp_line(GtkTextBuffer* buffer, int32_t line) {
    const int last = gtk_text_buffer_get_line_count(buffer) - 1;
    // Widened first: the line before the smallest 32-bit number overflows.
    return int(std::clamp<int64_t>(int64_t(line) - 1, 0, std::max(last, 0)));
}

// Without alignment GTK scrolls only as far as needed to bring the cursor inside the margin, so a
// cursor already well in view does not make the text jump.
void scroll_insert_mark(GtkTextView* text) {
    gtk_text_view_scroll_to_mark(text, gtk_text_buffer_get_insert(gtk_text_view_get_buffer(text)), 0.1, FALSE,
                                 0.0, 0.5);
}

}  // namespace

std::optional<std::string> language_id(TessarinEditorView* view) {
    auto buffer = source_buffer(view);
    if (!buffer) return std::nullopt;
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer.get());
    if (!language) return std::nullopt;
    // Copied, since the string belongs to the language object.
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
    const std::string key(id);
    GtkSourceLanguage* language =
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), key.c_str());
    // Passing null on to the buffer would clear its current language.
    if (!language) return;
    gtk_source_buffer_set_language(buffer.get(), language);
    gtk_source_buffer_set_highlight_syntax(buffer.get(), TRUE);
    document(view).language_name = gtk_source_language_get_name(language);
}

// Placing the cursor moves both ends of the selection, so any selection is dropped. The cursor
// lands at the start of the line.
void place_cursor_at_line(TessarinEditorView* view, int32_t line) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, clamp_line(buffer, line));
    gtk_text_buffer_place_cursor(buffer, &iter);
}

void go_to_line(TessarinEditorView* view, int32_t line) {
    GtkTextView* text = text_view_of(view);
    if (!text) return;
    place_cursor_at_line(view, line);
    scroll_cursor_into_view(text);
    if (cursor_is_visible(text)) return;
    // Not laid out yet (a document opened at start-up): keep trying from the
    // frame clock for at most 120 frames.
    base::add_tick_callback(GTK_WIDGET(text), [tries = 0](GtkWidget* widget) mutable {
        // Counts from 0 to 119 each allow one more scroll, 120 in all; the next call ends the
        // callback. Every try follows the cursor where it then is, so a column set after
        // go_to_line is respected.
        if (cursor_is_visible(GTK_TEXT_VIEW(widget)) || tries > 119) return false;
        ++tries;
        scroll_cursor_into_view(GTK_TEXT_VIEW(widget));
        return true;
    });
}

void go_to_line_column(TessarinEditorView* view, int32_t line, std::optional<uint32_t> column) {
    GtkTextView* text = text_view_of(view);
    if (!text) return;
    go_to_line(view, line);
    // go_to_line has already put the cursor at column 1, so a missing column, 0 or 1 needs no
    // further move.
    if (!column || *column <= 1) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, cursor_offset(buffer));
    GtkTextIter line_end = iter;
    // On an empty line the iterator is already at the end, and moving forward would reach the end
    // of the following line.
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    const uint32_t length = uint32_t(gtk_text_iter_get_line_offset(&line_end));
    // GTK does not accept an offset past the line's end. On a line of 5 characters, column 3 gives
    // offset 2 and column 40 gives 5, just after the last character.
    gtk_text_iter_set_line_offset(&iter, int(std::min(*column - 1, length)));
    gtk_text_buffer_place_cursor(buffer, &iter);
    scroll_insert_mark(text);
}

int32_t buffer_line_of_lf_line(GtkTextBuffer* buffer, int32_t line) {
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(buffer, &iter);
    for (int32_t passed = 1; passed < line;) {
        GtkTextIter end = iter;
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        const gunichar delimiter = gtk_text_iter_get_char(&end);
        if (delimiter == '\n') {
            ++passed;
        } else if (delimiter == '\r') {
            GtkTextIter next = end;
            // A CR LF pair is a single break in the buffer and holds one line feed, so it counts
            // once.
            if (gtk_text_iter_forward_char(&next) && gtk_text_iter_get_char(&next) == '\n') ++passed;
        }
        // When the text has fewer lines than asked for, the walk ends on the last one and that
        // line is returned.
        if (!gtk_text_iter_forward_line(&iter)) break;
    }
    return gtk_text_iter_get_line(&iter) + 1;
}

std::optional<GtkTextIter> iter_at_position(TessarinEditorView* view, int32_t line, uint32_t column,
                                            lsp::PositionEncoding encoding) {
    GtkTextBuffer* buffer = text_buffer(view);
    // Protocol lines are never negative; such a line names no place.
    if (!buffer || line < 0) return std::nullopt;
    GtkTextIter iter;
    if (line > gtk_text_buffer_get_line_count(buffer) - 1) {
        gtk_text_buffer_get_end_iter(buffer, &iter);
        return iter;
    }
    // Protocol columns count code units, not characters: in UTF-16 a character above U+FFFF takes
    // two. Only the line's own text tells how many characters a column spans.
    const uint32_t chars = lsp::protocol_column_to_chars(line_text(buffer, line), column, encoding);
    // The lookup fails for an offset beyond the line, and the caller then gets no iterator.
    if (!gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, int(chars))) return std::nullopt;
    return iter;
}

// The reverse of iter_at_position. The iterator must belong to this view's buffer, because the
// line's text is read through the view to convert the column.
lsp::LspPosition lsp_position_of_iter(TessarinEditorView* view, const GtkTextIter* iter,
                                      lsp::PositionEncoding encoding) {
    const int32_t line = gtk_text_iter_get_line(iter);
    const auto chars = uint64_t(gtk_text_iter_get_line_offset(iter));
    return {uint32_t(line), lsp::chars_to_protocol_column(view_line_text(view, line), chars, encoding)};
}

base::Ref<GtkSourceBuffer> source_buffer(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    // Guards the cast: a buffer of the plain GTK type gives an empty reference.
    if (!buffer || !GTK_SOURCE_IS_BUFFER(buffer)) return {};
    return base::take_ref(GTK_SOURCE_BUFFER(buffer));
}

// Any later change to the buffer invalidates the returned iterator.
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
    if (!view || !view_state(view).text_view) return {};
    GtkSourceView* text = view_state(view).text_view;
    int width = gtk_source_view_get_indent_width(text);
    // GtkSourceView uses -1 for an indent that follows the tab width, so -1 with a tab width of 8
    // reports 8.
    if (width < 1) width = int(gtk_source_view_get_tab_width(text));
    return {!gtk_source_view_get_insert_spaces_instead_of_tabs(text), width};
}

void insert_at_cursor(TessarinEditorView* view, std::string_view text) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, cursor_offset(buffer));
    // GTK rejects a null pointer, which an empty view may hold. The byte length is given because
    // the text need not be null-terminated.
    if (!text.empty()) gtk_text_buffer_insert(buffer, &iter, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

// Counts from 0, so a line from cursor_line_column must be lowered by 1 first.
std::string view_line_text(TessarinEditorView* view, int32_t line) {
    GtkTextBuffer* buffer = text_buffer(view);
    return buffer ? line_text(buffer, line) : std::string();
}

std::string selected_or_all_text(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return {};
    GtkTextIter start, end;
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
    // Checked first because GTK would give a position on some other line rather than fail.
    if (line < 0 || line >= gtk_text_buffer_get_line_count(buffer)) return {};
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_line(buffer, &start, line);
    end = start;
    // An empty line already ends where it starts; moving forward from there would take in the next
    // line's text.
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    return take_text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

void replace_range(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, uint32_t start_offset,
                   std::string_view text) {
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, start, end);
    GtkTextIter at;
    // The offset still names the right place after the deletion, since nothing before it changed.
    // It must equal the offset `start` had on entry.
    gtk_text_buffer_get_iter_at_offset(buffer, &at, int(start_offset));
    if (!text.empty()) gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

void scroll_cursor_into_view(GtkTextView* text_view) {
    // Before the first layout there is no visible area to scroll within; go_to_line relies on
    // calling this again later.
    if (!gtk_widget_get_mapped(GTK_WIDGET(text_view)) || gtk_widget_get_height(GTK_WIDGET(text_view)) <= 0)
        return;
    scroll_insert_mark(text_view);
}

bool cursor_is_visible(GtkTextView* text_view) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text_view)) || gtk_widget_get_height(GTK_WIDGET(text_view)) == 0) {
        return false;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text_view);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    int line_y = 0, line_height = 0;
    gtk_text_view_get_line_yrange(text_view, &iter, &line_y, &line_height);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text_view, &visible);
    // The cursor's whole line must fit vertically; its horizontal place is not looked at. With a
    // visible area from 100 to 500, a line of height 20 at 480 counts as visible and one at 490
    // does not.
    return line_y >= visible.y && line_y + line_height <= visible.y + visible.height;
}

bool spans_lines(const GtkTextIter* start, const GtkTextIter* end) {
    return gtk_text_iter_get_line(start) != gtk_text_iter_get_line(end);
}

// Borrowed from the text widget, which keeps its own reference.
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
