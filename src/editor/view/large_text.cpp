#include "editor/view/large_text.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {
namespace {

TESSARIN_LOGGER(log, "tessarin::editor::view::large_text");

struct LargeText {
    // The document has a line too long to draw unwrapped.
    bool wrap_forced = false;
    // Parts the lines each edit touches.
    base::Connection part_when_changed;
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

namespace {

// Says why once, whether a file opened with the line or an edit made it.
void force_wrap(TessarinEditorView* view, GtkSourceView* text) {
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
    if (std::exchange(LARGE_TEXT.get(view).wrap_forced, true)) return;
    log().info("A line is too long to draw unwrapped: the document is wrapped");
    note_later(view, "Lines are wrapped in this document: it has a line too long to draw unwrapped");
}

}  // namespace

void fit_view_to_text(TessarinEditorView* view, const TextShape& shape) {
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    if (too_long_to_draw(shape.longest_line_chars, view_font_size(view))) force_wrap(view, text);
    // Before the first layout of the whole line. The pieces of a text read
    // in pieces are parted as each goes in (keep_long_lines_parted).
    if (shape.longest_line_chars > size_t(LAYOUT_PART_CHARS)) part_long_lines(view);
    // The highlighter analyses the text to its end whether or not it
    // colours it (bracket matching and comment detection read the result):
    // only a document without a language is spared that.
    auto buffer = source_buffer(view);
    if (buffer && too_large_to_highlight(shape.bytes) && gtk_source_buffer_get_language(buffer.get()))
        show_as_plain_text(view, shape.bytes);
}

bool is_breaking_space(gunichar c) {
    if (c == ' ' || c == '\t') return true;
    // No-break spaces (U+00A0, U+2007, U+202F) are spaces the layout never
    // wraps at: a line of words they join is one word to it.
    return g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR &&
           g_unichar_break_type(c) != G_UNICODE_BREAK_NON_BREAKING_GLUE;
}

std::vector<int> layout_part_starts(std::string_view line) {
    std::vector<int> starts;
    // Bytes bound the characters from above: a short line is never walked.
    if (line.size() <= size_t(LAYOUT_PART_CHARS)) return starts;
    int at = 0;    // characters before this one
    int part = 0;  // characters of the part so far
    int run = 0;   // characters since the last white space
    // Continuation bytes with no lead byte before them are no character,
    // as a continuation byte after one is part of it.
    size_t first = 0;
    while (first < line.size() && (static_cast<unsigned char>(line[first]) & 0xC0) == 0x80) ++first;
    for (size_t i = first; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
        bool space = lead == ' ' || lead == '\t';
        if (lead >= 0x80) {
            const gunichar c = g_utf8_get_char_validated(line.data() + i, static_cast<gssize>(next - i));
            space = c < 0x110000 && is_breaking_space(c);
        }
        // A run that goes on past UNBROKEN_PART_CHARS is cut every
        // UNBROKEN_PART_CHARS; one that ends there is not.
        if (part == LAYOUT_PART_CHARS ||
            (!space && part >= UNBROKEN_PART_CHARS && run >= UNBROKEN_PART_CHARS)) {
            starts.push_back(at);
            part = 0;
        }
        run = space ? 0 : run + 1;
        ++part;
        ++at;
        i = next;
    }
    // Wide characters: more bytes than a part, but no more characters.
    if (at <= LAYOUT_PART_CHARS) starts.clear();
    return starts;
}

namespace {

GtkTextTag* layout_part_tag(GtkTextBuffer* buffer) {
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, LAYOUT_PART_TAG)) return tag;
    // A tag that draws nothing differently does not end the run: the font
    // must change. A scale this close to 1 moves a glyph by under a
    // thousandth of a pixel.
    return gtk_text_buffer_create_tag(buffer, LAYOUT_PART_TAG, "scale", 1.0001, nullptr);
}

bool tagged_between(GtkTextTag* tag, const GtkTextIter& start, const GtkTextIter& end) {
    if (gtk_text_iter_has_tag(&start, tag)) return true;
    GtkTextIter at = start;
    return gtk_text_iter_forward_to_tag_toggle(&at, tag) && gtk_text_iter_compare(&at, &end) < 0;
}

// Tags the parts tagged[lo, hi) of the line at `line_offset`, the middle one
// first. The toolkit splits a run of text at each place a tag starts or ends
// by copying and counting the whole run: tagging from one end of the line
// would cost its length once per part, a minute for a few megabytes. Each
// middle part halves the runs left, so the line's length is paid once per
// halving. Places are found by offset in the buffer: by offset in the line
// the toolkit walks to the line's end first.
void tag_halving(GtkTextBuffer* buffer, GtkTextTag* tag, int line_offset, const std::vector<int>& bounds,
                 const std::vector<int>& tagged, size_t lo, size_t hi) {
    if (lo >= hi) return;
    const size_t mid = lo + (hi - lo) / 2;
    const int k = tagged[mid];
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, line_offset + bounds[size_t(k)]);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, line_offset + bounds[size_t(k) + 1]);
    gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
    tag_halving(buffer, tag, line_offset, bounds, tagged, lo, mid);
    tag_halving(buffer, tag, line_offset, bounds, tagged, mid + 1, hi);
}

// Parts the line that starts at `start` afresh, or joins its parts when it
// is short enough. Gives the line's length in characters.
int part_line(GtkTextBuffer* buffer, const GtkTextIter& start) {
    GtkTextIter end = start;
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    const int chars = gtk_text_iter_get_line_offset(&end);
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), LAYOUT_PART_TAG);
    // The usual edit: a short line that was never parted.
    if (chars <= LAYOUT_PART_CHARS && !tag) return chars;
    if (tag && tagged_between(tag, start, end)) gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
    if (chars <= LAYOUT_PART_CHARS) return chars;
    tag = layout_part_tag(buffer);
    char* text = gtk_text_iter_get_slice(&start, &end);
    std::vector<int> bounds = layout_part_starts(text);
    g_free(text);
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(chars);
    // Every other part tagged: a run ends wherever the tag starts or ends.
    std::vector<int> tagged;
    for (int k = 1; k + 1 < static_cast<int>(bounds.size()); k += 2) tagged.push_back(k);
    tag_halving(buffer, tag, gtk_text_iter_get_offset(&start), bounds, tagged, 0, tagged.size());
    return chars;
}

}  // namespace

void part_long_lines(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    // Bytes bound the characters from above: only a line that long is looked at.
    do {
        if (gtk_text_iter_get_bytes_in_line(&at) > LAYOUT_PART_CHARS) part_line(buffer, at);
    } while (gtk_text_iter_forward_line(&at));
}

void keep_long_lines_parted(TessarinEditorView* view) {
    LARGE_TEXT.get(view).part_when_changed = document(view).changed.connect([view](const TextChange& change) {
        // A text read in pieces too, piece by piece: the view lays out what
        // it shows between two pieces, and a line left unparted until the
        // text is whole is shaped whole for every row it wraps into, for a
        // minute and more. The loader puts a long line in whole (only its
        // first piece may cut one), so no line is parted more than twice.
        GtkTextBuffer* buffer = text_buffer(view);
        if (!buffer) return;
        // Only the lines the edit left text on: from the line of its start
        // to the line of the end of what it inserted.
        GtkTextIter first, last;
        gtk_text_buffer_get_iter_at_offset(buffer, &first, static_cast<int>(change.start));
        gtk_text_buffer_get_iter_at_offset(buffer, &last, static_cast<int>(change.start + change.inserted));
        GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), LAYOUT_PART_TAG);
        // Text inserted inside a part takes its tag: the lines between the
        // first and the last are all new, and so need looking at only when long.
        if (tag && change.inserted > 0 && tagged_between(tag, first, last))
            gtk_text_buffer_remove_tag(buffer, tag, &first, &last);
        const int from = gtk_text_iter_get_line(&first);
        const int to = gtk_text_iter_get_line(&last);
        gtk_text_iter_set_line_offset(&first, 0);
        do {
            const int line = gtk_text_iter_get_line(&first);
            // Cheap for the usual line: bytes bound its characters from
            // above, and only the edit's first and last line may have been
            // parted before.
            if (gtk_text_iter_get_bytes_in_line(&first) > LAYOUT_PART_CHARS ||
                (tag && (line == from || line == to))) {
                // An edit may make a line too long to draw unwrapped, as
                // opening a file with one does.
                const int chars = part_line(buffer, first);
                if (!LARGE_TEXT.get(view).wrap_forced &&
                    too_long_to_draw(size_t(chars), view_font_size(view)))
                    if (GtkSourceView* text = text_widget(view)) force_wrap(view, text);
            }
        } while (gtk_text_iter_get_line(&first) < to && gtk_text_iter_forward_line(&first));
    });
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
