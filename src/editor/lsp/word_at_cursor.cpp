/*
 * Finds the run of word characters touching a cursor. The line is cut into characters with their
 * byte offsets, the run is widened left and right in character offsets, and the byte offsets then
 * turn it back into a slice of the line. The view's variant only supplies the cursor's line and
 * character offset.
 */
#include "editor/lsp/word_at_cursor.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <vector>

#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

// Letters and digits in Unicode's sense (Alphabetic or Numeric), and "_".
bool is_word_character(gunichar c) {
    if (c == '_') return true;
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::optional<std::string> word_around(std::string_view line, size_t cursor) {
    // Byte offsets of every character, and one past the last.
    std::vector<size_t> starts;
    std::vector<gunichar> chars;
    for (const char* p = line.data(); p < line.data() + line.size();) {
        const char* end = line.data() + line.size();
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const bool malformed = c == gunichar(-1) || c == gunichar(-2);
        starts.push_back(size_t(p - line.data()));
        // A byte that is not valid UTF-8 counts as one character, kept as 0, so it ends a word.
        chars.push_back(malformed ? 0 : c);
        p = malformed ? p + 1 : g_utf8_next_char(p);
    }
    starts.push_back(line.size());
    cursor = std::min(cursor, chars.size());
    size_t start = cursor;
    while (start > 0 && is_word_character(chars[start - 1])) --start;
    size_t end = cursor;
    while (end < chars.size() && is_word_character(chars[end])) ++end;
    if (start >= end) return std::nullopt;
    // For "é_x = 1" and cursor 2 the run is characters 0 to 3, and starts[3] is 4, so four bytes
    // are taken.
    return std::string(line.substr(starts[start], starts[end] - starts[start]));
}

std::optional<std::string> word_at_cursor(TessarinEditorView* view) {
    auto cursor = cursor_iter(view);
    GtkTextBuffer* buffer = text_buffer(view);
    if (!cursor || !buffer) return std::nullopt;
    return word_around(line_text(buffer, gtk_text_iter_get_line(&*cursor)),
                       size_t(gtk_text_iter_get_line_offset(&*cursor)));
}

}  // namespace tessarin::editor
