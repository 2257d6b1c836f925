/*
 * Finds a block by adding up braces line by line from the cursor's line, then hides its inner
 * lines by putting an invisible tag on them. The tag in the buffer's tag table is the only state:
 * folding creates it on first use, together with a handler that extends it over text inserted
 * later, and unfolding strips it from the whole buffer. The overloads taking a view do nothing
 * when it has no buffer.
 */
#include "editor/editing/folding.h"

#include <algorithm>
#include <limits>

#include "base/signal.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

constexpr const char* FOLD_TAG = "fold-hidden";

// Counts in 64 bits so that sums over many lines have room; brace_balance narrows the result only
// at the end.
int64_t balance_of(std::string_view text) {
    int64_t balance = 0;
    for (char c : text) {
        if (c == '{')
            ++balance;
        else if (c == '}')
            --balance;
    }
    return balance;
}

// Inserted text carries no tags, so text inserted inside a fold (a comment
// prefix, an indent, a replacement) would show through the closed fold as a
// stray line. Text whose next character is hidden joins the fold; text at
// a fold's end, before the visible closing line, stays visible.
void keep_insertions_folded(GtkTextBuffer* buffer) {
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text",
        [](GtkTextBuffer* b, GtkTextIter* end, char* text, int length) {
            GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(b), FOLD_TAG);
            if (!tag || !gtk_text_iter_has_tag(end, tag)) return;
            const int offset = gtk_text_iter_get_offset(end);
            GtkTextIter start = *end;
            // `length` is in bytes but iterators move by characters, hence the UTF-8 count. `end`
            // stands behind the new text here, so stepping back reaches its start.
            gtk_text_iter_backward_chars(&start, int(g_utf8_strlen(text, length)));
            gtk_text_buffer_apply_tag(b, tag, &start, end);
            // Handlers after this one get a valid place again.
            gtk_text_buffer_get_iter_at_offset(b, end, offset);
        },
        true);
}

// The handler is connected only when the tag is created, so repeated folds in a buffer don't stack
// up handlers.
GtkTextTag* fold_tag(GtkTextBuffer* buffer) {
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), FOLD_TAG);
    if (tag) return tag;
    tag = gtk_text_buffer_create_tag(buffer, FOLD_TAG, "invisible", TRUE, nullptr);
    keep_insertions_folded(buffer);
    return tag;
}

}  // namespace

int32_t brace_balance(std::string_view text) {
    return int32_t(std::clamp<int64_t>(balance_of(text), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

void fold_current(GtkTextBuffer* buffer) {
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    const int opening = gtk_text_iter_get_line(&cursor);
    const int count = gtk_text_buffer_get_line_count(buffer);
    // Only the line's net count matters: "} else {" comes to 0 and folds nothing.
    int64_t balance = balance_of(line_text(buffer, opening));
    if (balance < 1 || opening + 1 >= count) return;
    balance += balance_of(line_text(buffer, opening + 1));
    if (balance < 1) return;
    for (int line = opening + 2; line < count; ++line) {
        balance += balance_of(line_text(buffer, line));
        if (balance > 0) continue;
        GtkTextTag* tag = fold_tag(buffer);
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_line(buffer, &start, opening + 1);
        // The range ends at the start of the closing line, so the line end before it is hidden too
        // and that line keeps its own row.
        gtk_text_buffer_get_iter_at_line(buffer, &end, line);
        gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
        return;
    }
}

void fold_current(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view)) fold_current(buffer);
}

void unfold_all(GtkTextBuffer* buffer) {
    // Looks the tag up without creating it, so a buffer that was never folded gains neither tag
    // nor handler.
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), FOLD_TAG);
    if (!tag) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
}

void unfold_all(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view)) unfold_all(buffer);
}

}  // namespace tessarin::editor
