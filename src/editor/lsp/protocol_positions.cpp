#include "editor/lsp/protocol_positions.h"

#include <algorithm>

#include "editor/view/view_access.h"

namespace tessarin::editor {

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
    // A column counts at least one unit per character, so no more than
    // `column` characters of the line are read: many positions on one long
    // line (a minified file's diagnostics) would otherwise copy the whole
    // line for each.
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_line(buffer, &start, line);
    GtkTextIter line_end = start;
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    GtkTextIter end = start;
    gtk_text_iter_forward_chars(&end, int(std::min<uint32_t>(column, INT32_MAX)));
    if (gtk_text_iter_compare(&end, &line_end) > 0) end = line_end;
    char* prefix = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    const uint32_t chars = lsp::protocol_column_to_chars(prefix, column, encoding);
    g_free(prefix);
    if (!gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, int(chars))) return std::nullopt;
    return iter;
}

lsp::LspPosition lsp_position_of_iter(TessarinEditorView* view, const GtkTextIter* iter,
                                      lsp::PositionEncoding encoding) {
    const int32_t line = gtk_text_iter_get_line(iter);
    const auto chars = uint64_t(gtk_text_iter_get_line_offset(iter));
    return {uint32_t(line), lsp::chars_to_protocol_column(view_line_text(view, line), chars, encoding)};
}

}  // namespace tessarin::editor
