#include "editor/editing/line_commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/gobject.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/view/indent.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"

namespace tessarin::editor {

namespace {

GtkTextIter line_start(GtkTextBuffer* buffer, int line) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, line);
    return at;
}

GtkTextIter line_content_end(GtkTextBuffer* buffer, int line) {
    GtkTextIter at = line_start(buffer, line);
    if (!gtk_text_iter_ends_line(&at)) gtk_text_iter_forward_to_line_end(&at);
    return at;
}

// Whether a line has a line end: every line but the last has one.
// (gtk_text_iter_forward_line says false also when it reaches an empty last
// line, so it cannot tell.)
bool has_line_end(GtkTextBuffer* buffer, int line) {
    return line + 1 < gtk_text_buffer_get_line_count(buffer);
}

// The start of the next line, or the end of the buffer after the last line.
GtkTextIter next_line_start(GtkTextBuffer* buffer, int line) {
    GtkTextIter at;
    if (has_line_end(buffer, line))
        gtk_text_buffer_get_iter_at_line(buffer, &at, line + 1);
    else
        gtk_text_buffer_get_end_iter(buffer, &at);
    return at;
}

std::string text_between(GtkTextBuffer* buffer, const GtkTextIter& start, const GtkTextIter& end) {
    return base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

int cursor_line(GtkTextBuffer* buffer) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_line(&at);
}

// The first and last selected line: those the selection touches (one that
// ends at the very start of a line takes that line too), else the cursor's.
std::pair<int, int> selected_lines(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return {gtk_text_iter_get_line(&start), gtk_text_iter_get_line(&end)};
    const int line = cursor_line(buffer);
    return {line, line};
}

// Duplicate Line and Delete Line stand alone in the undo history, never
// merged with typing around them.
void delete_alone(GtkTextBuffer* buffer, GtkTextIter start, GtkTextIter end) {
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, &start, &end);
    gtk_text_buffer_end_user_action(buffer);
}

void insert_alone(GtkTextBuffer* buffer, GtkTextIter at, std::string_view text) {
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

// A line move: the deletion and the insertion as one undo step.
void move_text(GtkTextBuffer* buffer, GtkTextIter start, GtkTextIter end, int insert_line,
               std::string_view text) {
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, &start, &end);
    GtkTextIter at;
    if (insert_line < 0)
        gtk_text_buffer_get_end_iter(buffer, &at);
    else
        gtk_text_buffer_get_iter_at_line(buffer, &at, insert_line);
    gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
    gtk_text_buffer_end_user_action(buffer);
}

// Where a mark stands, by line and character within it.
struct LinePlace {
    int line = 0;
    int column = 0;
};

LinePlace place_of(GtkTextBuffer* buffer, GtkTextMark* mark) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, mark);
    return {gtk_text_iter_get_line(&at), gtk_text_iter_get_line_offset(&at)};
}

GtkTextIter iter_at_place(GtkTextBuffer* buffer, LinePlace place) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, place.line);
    gtk_text_iter_forward_chars(&at, std::min(place.column, gtk_text_iter_get_chars_in_line(&at)));
    return at;
}

size_t char_count(std::string_view text) {
    return size_t(g_utf8_strlen(text.data(), gssize(text.size())));
}

// The row of the comment table for one prefix.
struct CommentRow {
    std::string_view prefix;
    std::array<std::string_view, 23> names;
};

// GtkSourceView names three of these languages its own way: "Python 2" (the
// language it gives *.py files), ".desktop" and ".ini"; they take the
// prefix of the language they are.
const CommentRow COMMENT_TABLE[] = {
    {"# ",
     {"r",        "sh",         "tcl",        "awk",           "sed",      "ini",      "ruby",   "perl",
      "bash",     "yaml",       "toml",       "conf",          "shell",    "cmake",    "python", "python 3",
      "makefile", "dockerfile", "powershell", "desktop entry", "python 2", ".desktop", ".ini"}},
    {"-- ", {"lua", "sql", "ada", "vhdl", "haskell", "applescript"}},
    {"% ", {"tex", "latex", "matlab", "octave", "erlang", "prolog"}},
    {"; ", {"asm", "nasm", "lisp", "scheme", "clojure", "assembly"}},
    {"' ", {"vb", "vba", "vb.net", "visual basic"}},
};

constexpr uint32_t MAX_INDENT_WIDTH = 32;

}  // namespace

namespace {

// Swaps line `line` with the line before it (up) or after it (down) as one
// undo step; false when that would change nothing. The line count stays.
bool swap_with_neighbour(GtkTextBuffer* buffer, int line, LineDirection direction) {
    const int count = gtk_text_buffer_get_line_count(buffer);
    if (direction == LineDirection::Up) {
        if (line == 0) return false;
        const GtkTextIter start = line_start(buffer, line);
        const GtkTextIter end = next_line_start(buffer, line);
        if (has_line_end(buffer, line)) {
            move_text(buffer, start, end, line - 1, text_between(buffer, start, end));
            return true;
        }
        // An empty last line only follows the document's final line end:
        // moving it would change nothing.
        if (gtk_text_iter_equal(&start, &end)) return false;
        // The last line has no line end: it takes the break before it along.
        const GtkTextIter break_start = line_content_end(buffer, line - 1);
        move_text(buffer, break_start, end, line - 1,
                  text_between(buffer, start, end) + text_between(buffer, break_start, start));
        return true;
    }
    if (line + 1 >= count) return false;
    const GtkTextIter start = line_start(buffer, line);
    const GtkTextIter content_end = line_content_end(buffer, line);
    const GtkTextIter end = line_start(buffer, line + 1);
    if (has_line_end(buffer, line + 1)) {
        move_text(buffer, start, end, line + 1, text_between(buffer, start, end));
        return true;
    }
    // The line passes the last line. An empty last line only follows the
    // document's final line end: moving past it would change nothing.
    if (gtk_text_iter_is_end(&end)) return false;
    // The last line has no line end: the moved line's break goes before it.
    move_text(buffer, start, end, -1,
              text_between(buffer, content_end, end) + text_between(buffer, start, content_end));
    return true;
}

}  // namespace

void move_line(GtkTextBuffer* buffer, LineDirection direction) {
    const int line = cursor_line(buffer);
    const int neighbour = direction == LineDirection::Up ? line - 1 : line + 1;
    // The cursor and the selection stay on their text: a mark on the moved
    // line goes with it, one on the neighbour goes the other way.
    auto moved = [&](LinePlace place) {
        if (place.line == line)
            place.line = neighbour;
        else if (place.line == neighbour)
            place.line = line;
        return place;
    };
    const LinePlace insert = moved(place_of(buffer, gtk_text_buffer_get_insert(buffer)));
    const LinePlace bound = moved(place_of(buffer, gtk_text_buffer_get_selection_bound(buffer)));
    if (!swap_with_neighbour(buffer, line, direction)) return;
    const GtkTextIter insert_at = iter_at_place(buffer, insert);
    const GtkTextIter bound_at = iter_at_place(buffer, bound);
    gtk_text_buffer_select_range(buffer, &insert_at, &bound_at);
}

void move_line(TessarinEditorView* view, LineDirection direction) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    move_line(buffer, direction);
    if (GtkSourceView* text = text_widget(view)) scroll_cursor_into_view(GTK_TEXT_VIEW(text));
}

void duplicate_line(GtkTextBuffer* buffer) {
    const int line = cursor_line(buffer);
    const GtkTextIter start = line_start(buffer, line);
    const GtkTextIter end = next_line_start(buffer, line);
    const std::string copy = text_between(buffer, start, end);
    if (has_line_end(buffer, line))
        insert_alone(buffer, end, copy);
    else
        insert_alone(buffer, end, "\n" + copy);
}

void duplicate_line(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view)) duplicate_line(buffer);
}

void delete_line(GtkTextBuffer* buffer) {
    const int line = cursor_line(buffer);
    const GtkTextIter start = line_start(buffer, line);
    const GtkTextIter end = next_line_start(buffer, line);
    if (!gtk_text_iter_equal(&start, &end)) delete_alone(buffer, start, end);
}

void delete_line(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view)) delete_line(buffer);
}

std::string_view line_comment_prefix(std::string_view lower_language_name) {
    for (const CommentRow& row : COMMENT_TABLE)
        for (std::string_view name : row.names)
            if (!name.empty() && name == lower_language_name) return row.prefix;
    return "// ";
}

void toggle_comment(GtkTextBuffer* buffer, std::string_view prefix) {
    const std::string_view marker = base::trim_space(prefix);
    if (marker.empty()) return;
    const auto [first, last] = selected_lines(buffer);
    gtk_text_buffer_begin_user_action(buffer);
    for (int line = first; line <= last; ++line) {
        const std::string text = line_text(buffer, line);
        const std::string_view content = base::trim_space_start(text);
        if (content.starts_with(marker)) {
            const size_t at = text.find(marker);
            const std::string_view removed =
                std::string_view(text).substr(at).starts_with(prefix) ? prefix : marker;
            GtkTextIter start, end;
            gtk_text_buffer_get_iter_at_line_offset(buffer, &start, line,
                                                    int(char_count(std::string_view(text).substr(0, at))));
            end = start;
            gtk_text_iter_forward_chars(&end, int(char_count(removed)));
            gtk_text_buffer_delete(buffer, &start, &end);
        } else if (!content.empty()) {
            GtkTextIter start = line_start(buffer, line);
            gtk_text_buffer_insert(buffer, &start, prefix.data(), int(prefix.size()));
        }
    }
    gtk_text_buffer_end_user_action(buffer);
}

void toggle_comment(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    const std::string name = base::lower_case(document(view).language_name);
    toggle_comment(buffer, line_comment_prefix(name));
}

void indent_lines(GtkTextBuffer* buffer, std::string_view unit) {
    const auto [first, last] = selected_lines(buffer);
    gtk_text_buffer_begin_user_action(buffer);
    for (int line = first; line <= last; ++line) {
        GtkTextIter start = line_start(buffer, line);
        gtk_text_buffer_insert(buffer, &start, unit.data(), int(unit.size()));
    }
    gtk_text_buffer_end_user_action(buffer);
}

void indent_lines(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    const IndentSettings indent = indent_settings(view);
    indent_lines(buffer, indent.uses_tabs ? std::string("\t") : std::string(size_t(indent.width), ' '));
}

void unindent_lines(GtkTextBuffer* buffer, uint32_t width) {
    width = std::max(width, 1u);
    const auto [first, last] = selected_lines(buffer);
    gtk_text_buffer_begin_user_action(buffer);
    for (int line = first; line <= last; ++line) {
        const std::string text = line_text(buffer, line);
        size_t spaces = 0;
        while (spaces < text.size() && spaces < width && text[spaces] == ' ') ++spaces;
        size_t removed = spaces;
        if (spaces < width && spaces < text.size() && text[spaces] == '\t') ++removed;
        if (removed == 0) continue;
        GtkTextIter start = line_start(buffer, line);
        GtkTextIter end = start;
        gtk_text_iter_forward_chars(&end, int(removed));
        gtk_text_buffer_delete(buffer, &start, &end);
    }
    gtk_text_buffer_end_user_action(buffer);
}

void unindent_lines(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view))
        unindent_lines(buffer, uint32_t(indent_settings(view).width));
}

std::string leading_whitespace(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    return std::string(text.substr(0, end));
}

std::optional<uint32_t> parse_indent_width(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        if (value > MAX_INDENT_WIDTH) {
            // Keep reading: a later character that is not a digit still
            // makes the whole text unreadable, but the value stays too large.
            value = MAX_INDENT_WIDTH + 1;
        }
    }
    if (value < 1 || value > MAX_INDENT_WIDTH) return std::nullopt;
    return uint32_t(value);
}

void set_own_indent_style(TessarinEditorView* view, bool tabs) {
    const uint32_t width = uint32_t(indent_settings(view).width);
    set_own_indentation(view, OwnIndentation{width, tabs});
}

void set_own_indent_width(TessarinEditorView* view, uint32_t width) {
    const bool tabs = indent_settings(view).uses_tabs;
    set_own_indentation(view, OwnIndentation{width, tabs});
}

}  // namespace tessarin::editor
