#include "editor/view/large_text.h"

#include <algorithm>

#include <cstring>
#include <string>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {
namespace {

auto& log() {
    static auto& l = base::logger("tessarin::editor::large_text");
    return l;
}

struct LargeText {
    // The document has a line too long to draw unwrapped.
    bool wrap_forced = false;
    // Parts the long lines again once the text being read in is whole.
    base::Connection part_when_loaded;
};

constexpr const char* LAYOUT_PART_TAG = "tessarin-layout-part";

const base::ObjectSlot<LargeText> LARGE_TEXT{"tessarin-large-text"};

// The view's owner installs its status hook when the view joins a window,
// which may come after the text is read: the note waits for the main loop.
void note_later(TessarinEditorView* view, std::string note) {
    base::queue_on_main(
        [weak = base::WeakRef<TessarinEditorView>(view), note = std::move(note)] {
            if (auto v = weak.lock()) report_status(v.get(), note);
        },
        G_PRIORITY_LOW);
}

}  // namespace

size_t longest_line_chars(std::string_view text) {
    size_t longest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const size_t end =
            found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        // Bytes bound the characters from above: only a line that long is counted.
        if (end - start > longest) {
            size_t chars = 0;
            for (size_t i = start; i < end; ++i)
                chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            if (chars > longest) longest = chars;
        }
        start = end + 1;
    }
    return longest;
}

bool too_long_to_draw(size_t chars, uint32_t font_points) {
    // Points to pixels at 96 per inch, then a wide character's width.
    const uint64_t char_px = (uint64_t(font_points ? font_points : 1) * 96 / 72) * 5 / 4 + 1;
    return uint64_t(chars) * char_px > LONGEST_DRAWN_LINE_PX;
}

TextShape shape_of(std::string_view text) {
    return TextShape{text.size(), longest_line_chars(text)};
}

bool too_large_to_highlight(size_t bytes) {
    return bytes > HIGHLIGHT_LIMIT_BYTES;
}

void fit_view_to_text(TessarinEditorView* view, std::string_view text) {
    fit_view_to_text(view, shape_of(text));
}

void fit_view_to_text(TessarinEditorView* view, const TextShape& shape) {
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    if (too_long_to_draw(shape.longest_line_chars, view_font_size(view))) {
        LARGE_TEXT.get(view).wrap_forced = true;
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
        log().info("A line is too long to draw unwrapped: the document is wrapped");
        note_later(view, "Lines are wrapped in this document: it has a line too long to draw unwrapped");
    }
    if (shape.longest_line_chars > size_t(LAYOUT_PART_CHARS)) {
        // Before the first layout of the whole line: a text read in pieces
        // is parted in the turn its last piece goes in.
        part_long_lines(view);
        base::WeakRef<TessarinEditorView> weak(view);
        LARGE_TEXT.get(view).part_when_loaded = document(view).loaded.connect([weak] {
            if (auto v = weak.lock()) part_long_lines(v.get());
        });
    }
    // The highlighter analyses the text to its end whether or not it
    // colours it (bracket matching and comment detection read the result):
    // only a document without a language is spared that.
    auto buffer = source_buffer(view);
    if (buffer && too_large_to_highlight(shape.bytes) && gtk_source_buffer_get_language(buffer.get()))
        show_as_plain_text(view, shape.bytes);
}

void part_long_lines(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    GtkTextTag* tag = gtk_text_tag_table_lookup(table, LAYOUT_PART_TAG);
    // A tag that draws nothing differently does not end the run: the font
    // must change. A scale this close to 1 moves a glyph by under a
    // thousandth of a pixel.
    if (!tag) tag = gtk_text_buffer_create_tag(buffer, LAYOUT_PART_TAG, "scale", 1.0001, nullptr);
    const int lines = gtk_text_buffer_get_line_count(buffer);
    for (int line = 0; line < lines; ++line) {
        GtkTextIter start;
        if (!gtk_text_buffer_get_iter_at_line(buffer, &start, line)) break;
        const int chars = gtk_text_iter_get_chars_in_line(&start);
        if (chars <= LAYOUT_PART_CHARS) continue;
        // Every other part tagged: a run ends wherever the tag starts or ends.
        for (int from = LAYOUT_PART_CHARS; from < chars; from += 2 * LAYOUT_PART_CHARS) {
            GtkTextIter a, b;
            gtk_text_buffer_get_iter_at_line_offset(buffer, &a, line, from);
            gtk_text_buffer_get_iter_at_line_offset(buffer, &b, line, std::min(chars, from + LAYOUT_PART_CHARS));
            gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
        }
    }
}

void show_as_plain_text(TessarinEditorView* view, size_t bytes) {
    if (auto buffer = source_buffer(view)) gtk_source_buffer_set_language(buffer.get(), nullptr);
    document(view).language_name = "Plain Text";
    log().info("The document is too large ({} bytes) to highlight: it is shown as plain text", bytes);
    note_later(view, "Shown as plain text: the document is too large to highlight quickly");
}

GtkWrapMode wrap_mode_for(TessarinEditorView* view, bool word_wrap) {
    const LargeText* large = LARGE_TEXT.find(view);
    if (large && large->wrap_forced) return GTK_WRAP_WORD_CHAR;
    return word_wrap ? GTK_WRAP_WORD : GTK_WRAP_NONE;
}

}  // namespace tessarin::editor
