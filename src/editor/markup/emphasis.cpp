/*
 * Toggles Markdown emphasis on plain strings and applies the result to a view's text buffer.
 * toggled_emphasis splits the selection with analyse, checks each line's content with
 * emphasis_level and rebuilds the text in a second pass. toggle_emphasis calls it only after
 * enclosing_marker_width has found no markers to remove around the selection; with nothing
 * selected it hands over to wrap_selection. The string functions count bytes while the buffer
 * edits count characters, so lengths are converted where the two meet.
 */
#include "editor/markup/emphasis.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/gobject.h"
#include "base/text.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

size_t skip_blanks(std::string_view line, size_t pos) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    return pos;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The offset after a list marker that starts at `pos`, or none.
std::optional<size_t> after_list_marker(std::string_view line, size_t pos) {
    if (pos >= line.size()) return std::nullopt;
    const char c = line[pos];
    // The blank after the bullet is required, so a line starting with "**bold**" is not taken for
    // a list item and its stars stay part of the content.
    if ((c == '-' || c == '*' || c == '+') && pos + 1 < line.size() && is_blank(line[pos + 1]))
        return pos + 1;
    // Counting stops at ten digits, which is enough to tell a number that is too long from one of
    // up to nine. For "12) x" at 0, end becomes 2 and the result is 3, the offset of the blank.
    size_t end = pos;
    while (end < line.size() && is_digit(line[end]) && end - pos < 10) ++end;
    const size_t digits = end - pos;
    if (digits == 0 || digits > 9 || end >= line.size()) return std::nullopt;
    if (line[end] != '.' && line[end] != ')') return std::nullopt;
    if (end + 1 >= line.size() || !is_blank(line[end + 1])) return std::nullopt;
    return end + 1;
}

// The offset after a task box «[ ]», «[x]» or «[X]» and a blank at `pos`, or none.
std::optional<size_t> after_task_box(std::string_view line, size_t pos) {
    // The box needs a character after it, so "[ ]" at the very end of a line is ordinary content.
    if (pos + 3 >= line.size()) return std::nullopt;
    const std::string_view box = line.substr(pos, 3);
    if (box != "[ ]" && box != "[x]" && box != "[X]") return std::nullopt;
    if (!is_blank(line[pos + 3])) return std::nullopt;
    return pos + 3;
}

// Runs of `mark` at both ends, the end's run counted within what the start's leaves.
int run_level(std::string_view text, char mark) {
    size_t a = 0;
    while (a < text.size() && text[a] == mark) ++a;
    // The start's run is cut off before the end is counted, so no character counts twice: "***"
    // leaves nothing for the end and gives 0, while "**x*" has runs of 2 and 1 and gives 1.
    const std::string_view rest = text.substr(a);
    size_t b = 0;
    while (b < rest.size() && rest[rest.size() - 1 - b] == mark) ++b;
    if (a == 0 || b == 0) return 0;
    return static_cast<int>(std::min<size_t>({a, b, 3}));
}

// Level 3 is strong and emphasis at once, so it belongs to both kinds; level 2 is only Strong and
// level 1 only Emphasis.
bool in_kind(int level, EmphasisKind kind) {
    return kind == EmphasisKind::Strong ? level >= 2 : level == 1 || level == 3;
}

bool is_fence(std::string_view line) {
    const std::string_view text = base::trim_space_start(line);
    return text.starts_with("```") || text.starts_with("~~~");
}

// One line of the selection: its whole text, and where its content lies
// when it has content to change.
struct Line {
    // A view into the text given to analyse, line end included, so that text must outlive the
    // Line. Joining the whole of every line gives the text back.
    std::string_view whole;
    size_t content_begin = 0;
    size_t content_end = 0;
    bool has_content = false;

    std::string_view content() const { return whole.substr(content_begin, content_end - content_begin); }
};

// Splits the text into lines and finds the content of each. Fences, lines inside them, rules,
// table rows and blank lines are returned with has_content false, so the caller copies them
// unchanged. Empty text gives no lines.
std::vector<Line> analyse(std::string_view text, bool starts_at_line_start) {
    std::vector<Line> lines;
    bool fenced = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t feed = text.find('\n', pos);
        const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        Line line{text.substr(pos, end - pos)};
        // Only the first line can begin in the middle of a buffer line. If it does, a leading "- "
        // or "#" there is plain text, and the block syntax checks below are skipped.
        const bool first = pos == 0;
        pos = end;

        std::string_view body = line.whole;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
        // Added before any of the checks, so that a line skipped by continue still reaches the
        // output. The reference stays valid because nothing more is pushed in this round.
        lines.push_back(line);
        Line& added = lines.back();
        if (is_fence(body)) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        size_t start = 0;
        if (!first || starts_at_line_start) {
            // Has to come before line_content_start, which would read "* * *" as a bullet followed
            // by the content "* *".
            if (is_rule_or_table_line(body)) continue;
            start = line_content_start(body);
        }
        const std::string_view after = body.substr(std::min(start, body.size()));
        const std::string_view content = base::trim_space(after);
        if (content.empty()) continue;
        // body and whole start at the same byte, so the distance is an offset into both. For "-
        // [x] buy milk" and a line feed, content runs from 6 to 14 and the line feed stays outside
        // the markers.
        added.content_begin = static_cast<size_t>(content.data() - body.data());
        added.content_end = added.content_begin + content.size();
        added.has_content = true;
    }
    return lines;
}

GtkTextView* text_of(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

// Buffer offsets count characters, not bytes: a prefix of "«" is two bytes but moves the cursor by
// one.
int char_count(std::string_view text) {
    return static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace

// Always stars, even though emphasis_level accepts underscores too. Removal uses only the length
// of the marker, so "__x__" loses its underscores just as "**x**" loses its stars.
std::string_view emphasis_marker(EmphasisKind kind) {
    return kind == EmphasisKind::Strong ? "**" : "*";
}

// Skips the block syntax in the order in which it nests: quotes, then a heading or one list marker
// with its box. For "> 2. [ ] fix" the position goes from 2 after the quote to 5 after the number
// and 9 after the box. A blank line gives its own length.
size_t line_content_start(std::string_view line) {
    size_t pos = skip_blanks(line, 0);
    if (pos == line.size()) return pos;
    while (pos < line.size() && line[pos] == '>') pos = skip_blanks(line, pos + 1);

    size_t hashes = 0;
    while (pos + hashes < line.size() && line[pos + hashes] == '#') ++hashes;
    // One to six "#"s count only with a blank after them, so "#tag" is content from its first
    // character.
    if (hashes >= 1 && hashes <= 6 && pos + hashes < line.size() && is_blank(line[pos + hashes]))
        return skip_blanks(line, pos + hashes);

    const auto marker_end = after_list_marker(line, pos);
    if (!marker_end) return pos;
    pos = skip_blanks(line, *marker_end);
    if (const auto box_end = after_task_box(line, pos)) pos = skip_blanks(line, *box_end);
    return pos;
}

bool is_rule_or_table_line(std::string_view line) {
    const std::string_view text = base::trim_space(line);
    if (text.starts_with('|')) return true;
    if (text.size() < 3) return false;
    for (char mark : {'-', '*', '_'}) {
        const bool only =
            std::all_of(text.begin(), text.end(), [mark](char c) { return c == mark || c == ' '; });
        // Three marks are needed, not counting the spaces between them: "- -" has three characters
        // but only two marks and is no rule.
        if (only && std::count(text.begin(), text.end(), mark) > 2) return true;
    }
    return false;
}

// Stars are tried first, so "**_x_**" gives 2 and underscores count only when no stars wrap the
// text.
int emphasis_level(std::string_view text) {
    if (const int stars = run_level(text, '*')) return stars;
    return run_level(text, '_');
}

// The first pass decides for the whole selection, the second writes. With Strong, "- a" and "-
// **b**" are not all strong, so only "a" gets markers; toggling again then removes both pairs.
std::string toggled_emphasis(std::string_view text, bool starts_at_line_start, EmphasisKind kind) {
    const std::vector<Line> lines = analyse(text, starts_at_line_start);
    bool any = false;
    bool all_in_kind = true;
    for (const Line& line : lines) {
        if (!line.has_content) continue;
        any = true;
        if (!in_kind(emphasis_level(line.content()), kind)) all_in_kind = false;
    }
    // Without content nothing is "all in kind", so the text is returned as it was instead of going
    // down the removal path.
    if (!any) return std::string(text);

    const std::string_view marker = emphasis_marker(kind);
    std::string out;
    out.reserve(text.size() + lines.size() * marker.size() * 2);
    for (const Line& line : lines) {
        if (!line.has_content) {
            out += line.whole;
            continue;
        }
        const std::string_view content = line.content();
        out += line.whole.substr(0, line.content_begin);
        if (all_in_kind) {
            // The length cannot wrap below zero: a line in kind has a separate run at least as
            // long as the marker at each end. Removing Strong from "***x***" leaves "*x*", and
            // removing Emphasis leaves "**x**".
            out += content.substr(marker.size(), content.size() - 2 * marker.size());
        } else if (in_kind(emphasis_level(content), kind)) {
            out += content;
        } else {
            out += marker;
            out += content;
            out += marker;
        }
        out += line.whole.substr(line.content_end);
    }
    return out;
}

size_t enclosing_marker_width(std::string_view before, std::string_view selected, std::string_view after,
                              EmphasisKind kind) {
    if (selected.empty() || selected.find('\n') != std::string_view::npos) return 0;
    // A selection that carries the emphasis itself is left to toggled_emphasis, which takes the
    // markers inside the selection rather than those around it.
    if (in_kind(emphasis_level(base::trim_space(selected)), kind)) return 0;
    if (before.empty() || after.empty()) return 0;
    const char mark = before.back();
    if ((mark != '*' && mark != '_') || after.front() != mark) return 0;
    size_t a = 0;
    while (a < before.size() && before[before.size() - 1 - a] == mark) ++a;
    size_t b = 0;
    while (b < after.size() && after[b] == mark) ++b;
    // The runs touching the selection are measured as in run_level. Between "**" and "**" the
    // level is 2: Strong gives a width of 2, Emphasis gives 0, and the caller then adds a star on
    // each side.
    const int level = static_cast<int>(std::min<size_t>({a, b, 3}));
    return in_kind(level, kind) ? emphasis_marker(kind).size() : 0;
}

void wrap_selection(TessarinEditorView* view, std::string_view prefix, std::string_view suffix) {
    GtkTextView* text = text_of(view);
    if (!text) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter start, end;
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        // TRUE includes hidden characters, which would otherwise be lost when the text is put
        // back.
        const std::string selected = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
        gtk_text_buffer_delete(buffer, &start, &end);
        const std::string wrapped = std::string(prefix) + selected + std::string(suffix);
        gtk_text_buffer_insert(buffer, &start, wrapped.data(), static_cast<int>(wrapped.size()));
        // Deleting moved start to the gap, and inserting moved it on to the end of the new text,
        // so the cursor lands after the suffix.
        gtk_text_buffer_place_cursor(buffer, &start);
    } else {
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        // Taken before the insertion, which moves the iterator. With the cursor at 10 and "**" as
        // prefix, the new position is 12.
        const int offset = gtk_text_iter_get_offset(&cursor);
        const std::string both = std::string(prefix) + std::string(suffix);
        gtk_text_buffer_insert(buffer, &cursor, both.data(), static_cast<int>(both.size()));
        GtkTextIter between;
        gtk_text_buffer_get_iter_at_offset(buffer, &between, offset + char_count(prefix));
        gtk_text_buffer_place_cursor(buffer, &between);
    }
    gtk_text_buffer_end_user_action(buffer);
    gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(buffer));
}

void toggle_emphasis(TessarinEditorView* view, EmphasisKind kind) {
    GtkTextView* text = text_of(view);
    if (!text) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        const std::string_view marker = emphasis_marker(kind);
        wrap_selection(view, marker, marker);
        return;
    }
    const std::string selected = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    GtkTextIter line_begin = start, line_end = end;
    gtk_text_iter_set_line_offset(&line_begin, 0);
    // At a line end, gtk_text_iter_forward_to_line_end would go on to the end of the next line,
    // and "after" would hold text from there.
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    const std::string before = base::take_string(gtk_text_buffer_get_text(buffer, &line_begin, &start, TRUE));
    const std::string after = base::take_string(gtk_text_buffer_get_text(buffer, &end, &line_end, TRUE));
    if (const size_t width = enclosing_marker_width(before, selected, after, kind)) {
        const int from = gtk_text_iter_get_offset(&start);
        const int to = gtk_text_iter_get_offset(&end);
        const int w = static_cast<int>(width);
        gtk_text_buffer_begin_user_action(buffer);
        GtkTextIter a, b;
        // The closing marker is deleted first, so that the offsets before it still hold. In "a
        // **word** b" from is 4 and to is 8: 8 to 10 goes, then 2 to 4, and the word ends up
        // selected at 2 to 6. Iterators are fetched again because each deletion invalidates them.
        gtk_text_buffer_get_iter_at_offset(buffer, &a, to);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to + w);
        gtk_text_buffer_delete(buffer, &a, &b);
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from - w);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, from);
        gtk_text_buffer_delete(buffer, &a, &b);
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from - w);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to - w);
        gtk_text_buffer_select_range(buffer, &b, &a);
        gtk_text_buffer_end_user_action(buffer);
        gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(buffer));
        return;
    }
    const std::string changed = toggled_emphasis(selected, gtk_text_iter_starts_line(&start), kind);
    // Leaves before a user action begins, so an unchanged text adds no undo step and keeps its
    // selection.
    if (changed == selected) return;

    const int from = gtk_text_iter_get_offset(&start);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, &start, &end);
    gtk_text_buffer_insert(buffer, &start, changed.data(), static_cast<int>(changed.size()));
    GtkTextIter first;
    gtk_text_buffer_get_iter_at_offset(buffer, &first, from);
    // The insertion left start at the end of the new text. It is passed first, as the cursor, and
    // first becomes the other end of the selection.
    gtk_text_buffer_select_range(buffer, &start, &first);
    gtk_text_buffer_end_user_action(buffer);
    gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(buffer));
}

}  // namespace tessarin::editor
