/*
 * Reads a stretch of a text buffer, compares it with its replacement and writes the differing
 * middle back. The functions taking a view fetch its buffer and bookmarks and do nothing when
 * there is no buffer. transform_range picks the stretch, range_text copies it, the transform runs
 * on the copy and write_back puts the result in. Strings are compared as UTF-8 bytes, while the
 * buffer counts in characters, so byte positions are converted before the edit. Iterators die with
 * an edit; what must outlive one is kept as a character offset.
 */
#include "editor/editing/apply_transform.h"

#include <glib.h>

#include <algorithm>

#include "base/gobject.h"
#include "base/text.h"
#include "editor/editing/transforms.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Turns a byte length into the characters that buffer offsets count: "é" is two bytes but one
// offset.
size_t char_count(std::string_view text) {
    return text.empty() ? 0 : size_t(g_utf8_strlen(text.data(), gssize(text.size())));
}

// gtk_text_buffer_insert takes an int length: larger texts go in pieces cut
// at character boundaries.
void insert_text(GtkTextBuffer* buffer, GtkTextIter* at, std::string_view text) {
    constexpr size_t PIECE = size_t(1) << 30;
    while (!text.empty()) {
        size_t n = std::min(text.size(), PIECE);
        while (n < text.size() && n > 0 && is_continuation(text[n])) --n;
        gtk_text_buffer_insert(buffer, at, text.data(), int(n));
        text.remove_prefix(n);
    }
}

}  // namespace

TransformRange transform_range(GtkTextBuffer* buffer, bool whole_lines) {
    TransformRange range;
    range.selection = gtk_text_buffer_get_selection_bounds(buffer, &range.start, &range.end);
    if (!range.selection) {
        gtk_text_buffer_get_bounds(buffer, &range.start, &range.end);
        return range;
    }
    if (whole_lines) {
        // In "ab\ncd" with offsets 1 to 3 selected, the start moves to 0 and the end, at the start
        // of the second line, steps back to 2: just "ab" is taken.
        gtk_text_iter_set_line_offset(&range.start, 0);
        // Back over the whole line break: one character back from the
        // start of a line after "\r\n" stands between the two, which does
        // not end a line, and the range would run on to the next line's end.
        if (gtk_text_iter_get_line_offset(&range.end) == 0 &&
            gtk_text_iter_compare(&range.end, &range.start) > 0)
            gtk_text_iter_backward_cursor_position(&range.end);
        // From a line's end, forward_to_line_end goes on to the end of the next line, hence the
        // test.
        if (!gtk_text_iter_ends_line(&range.end)) gtk_text_iter_forward_to_line_end(&range.end);
    }
    return range;
}

std::string range_text(GtkTextBuffer* buffer, const TransformRange& range) {
    // Hidden text must be in the copy: write_back derives buffer offsets from its length, and they
    // would be off without it.
    return base::take_string(gtk_text_buffer_get_text(buffer, &range.start, &range.end, TRUE));
}

void replace_changed_part(GtkTextBuffer* buffer, uint32_t start_offset, std::string_view old_text,
                          std::string_view new_text) {
    size_t prefix =
        size_t(std::mismatch(old_text.begin(), old_text.end(), new_text.begin(), new_text.end()).first -
               old_text.begin());
    // Both sides share the prefix, so a cut inside a character shows as a
    // continuation byte after it on either side.
    while (prefix > 0 && ((prefix < old_text.size() && is_continuation(old_text[prefix])) ||
                          (prefix < new_text.size() && is_continuation(new_text[prefix]))))
        --prefix;
    // The shared end may not reach into the shared start. From "aa" to "aaa" the prefix is 2 and
    // the limit 0, so one "a" is inserted; without the limit the suffix would be 2 and the lengths
    // below would wrap around.
    const size_t most = std::min(old_text.size(), new_text.size()) - prefix;
    size_t suffix = 0;
    while (suffix < most && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) --suffix;

    // Going from "one two" to "one six two" gives prefix 4 and suffix 3: nothing is removed, and
    // "six " goes in four characters after start_offset.
    const std::string_view removed = old_text.substr(prefix, old_text.size() - prefix - suffix);
    const std::string_view inserted = new_text.substr(prefix, new_text.size() - prefix - suffix);
    const int from = int(start_offset + char_count(old_text.substr(0, prefix)));
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, from + int(char_count(removed)));
    if (!removed.empty()) gtk_text_buffer_delete(buffer, &start, &end);
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    insert_text(buffer, &start, inserted);
    gtk_text_buffer_end_user_action(buffer);
}

bool write_back(GtkTextBuffer* buffer, Bookmarks& marks, TransformRange range, std::string_view old_text,
                std::string_view new_text) {
    if (old_text == new_text) return false;
    const uint32_t offset = uint32_t(gtk_text_iter_get_offset(&range.start));
    if (range.selection) {
        replace_changed_part(buffer, offset, old_text, new_text);
    } else {
        // The bookmarks leave the list before the edit, because deleting text draws the marks
        // inside it together at one spot and their old lines would be lost.
        std::vector<LineBookmark> kept = take_line_bookmarks(buffer, marks);
        replace_changed_part(buffer, offset, old_text, new_text);
        restore_line_bookmarks(buffer, marks, std::move(kept));
    }
    GtkTextIter first, second;
    gtk_text_buffer_get_iter_at_offset(buffer, &first, int(offset));
    gtk_text_buffer_get_iter_at_offset(buffer, &second, int(offset + char_count(new_text)));
    if (range.selection)
        gtk_text_buffer_select_range(buffer, &first, &second);
    else
        gtk_text_buffer_place_cursor(buffer, &first);
    return true;
}

bool transform_buffer(GtkTextBuffer* buffer, Bookmarks& marks, bool whole_lines,
                      const TextTransform& transform) {
    const TransformRange range = transform_range(buffer, whole_lines);
    const std::string old_text = range_text(buffer, range);
    return write_back(buffer, marks, range, old_text, transform(old_text));
}

void apply_transform(TessarinEditorView* view, const TextTransform& transform) {
    if (GtkTextBuffer* buffer = text_buffer(view))
        transform_buffer(buffer, bookmarks(view), false, transform);
}

void apply_line_transform(TessarinEditorView* view, const TextTransform& transform) {
    if (GtkTextBuffer* buffer = text_buffer(view)) transform_buffer(buffer, bookmarks(view), true, transform);
}

std::string zap_gremlins_message(size_t count) {
    if (count == 0) return "No invisible or control characters to remove";
    return "Removed " +
           base::counted(count, "invisible or control character", "invisible or control characters");
}

std::string zap_gremlins_in_buffer(GtkTextBuffer* buffer, Bookmarks& marks) {
    const TransformRange range = transform_range(buffer, false);
    const std::string old_text = range_text(buffer, range);
    // Counted on the old text, before anything is written, since the message needs the number and
    // a zero skips the write.
    const size_t count = count_gremlins(old_text);
    if (count > 0) write_back(buffer, marks, range, old_text, zap_gremlins(old_text));
    return zap_gremlins_message(count);
}

void zap_gremlins_in_view(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    const std::string message = zap_gremlins_in_buffer(buffer, bookmarks(view));
    // Copied: the hook may replace itself.
    report_status(view, message);
}

}  // namespace tessarin::editor
