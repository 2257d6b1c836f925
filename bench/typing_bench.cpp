// What typing helpers cost on large input: one typed key at the end of a
// single 10 MB line (minified code), where auto-closing reads the line up
// to the cursor, and Markdown emphasis toggled over 100,000 selected lines.
// The "plain key" case is the text widget inserting one character itself,
// the baseline for the others: every change to so long a line costs GTK a
// pass over it, so a pair (the text, then the cursor between) costs two.

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>

#include <string>

#include "editor/editing/auto_close.h"
#include "editor/markup/emphasis.h"
#include "repeat.h"

namespace {

using tessarin::editor::AutoCloseOptions;

constexpr std::size_t LINE_BYTES = 10 << 20;

// A buffer holding one 10 MB line of minified code (with a few non-ASCII
// strings), the cursor at its end, followed by `after`.
GtkTextBuffer* minified_buffer(const char* after) {
    const std::string line =
        tessarin::bench::repeated("function(a,b){return a.x+b[\"caf\u00e9\"]*(a-1)};", LINE_BYTES) + after;
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(gtk_source_buffer_new(nullptr));
    gtk_text_buffer_set_text(buffer, line.data(), static_cast<int>(line.size()));
    GtkTextIter iter;
    gtk_text_buffer_get_end_iter(buffer, &iter);
    gtk_text_iter_backward_chars(&iter, static_cast<int>(g_utf8_strlen(after, -1)));
    gtk_text_buffer_place_cursor(buffer, &iter);
    return buffer;
}

// Removes the pair a handled key inserted before the cursor's character.
void remove_pair(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
    gtk_text_iter_backward_char(&start);
    end = start;
    gtk_text_iter_forward_chars(&end, 2);
    gtk_text_buffer_delete(buffer, &start, &end);
}

// Removes the character a plain key inserted before the cursor.
void remove_typed(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_mark(buffer, &end, gtk_text_buffer_get_insert(buffer));
    start = end;
    gtk_text_iter_backward_char(&start);
    gtk_text_buffer_delete(buffer, &start, &end);
}

struct KeyCase {
    const char* label;
    char32_t typed;     // 0: no auto-closing, the text widget's own insertion alone
    const char* after;  // the text after the cursor
};

constexpr KeyCase KEY_CASES[] = {
    {"plain key", 0, "\n"},
    {"quote pair", U'"', "\n"},
    {"bracket pair", U'(', "\n"},
    {"step over", U')', ")\n"},
    {"declined, then typed", U'(', "x\n"},
};

void key_at_end_of_long_line(benchmark::State& state) {
    const KeyCase& c = KEY_CASES[state.range(0)];
    state.SetLabel(c.label);
    GtkTextBuffer* buffer = minified_buffer(c.after);
    GtkTextIter start_position;
    gtk_text_buffer_get_iter_at_mark(buffer, &start_position, gtk_text_buffer_get_insert(buffer));
    const int start = gtk_text_iter_get_offset(&start_position);
    const AutoCloseOptions options;
    for (auto _ : state) {
        const bool handled = c.typed && tessarin::editor::type_auto_closed(buffer, c.typed, "js", options);
        if (!handled) gtk_text_buffer_insert_at_cursor(buffer, "(", 1);
        state.PauseTiming();
        if (!handled)
            remove_typed(buffer);
        else if (c.typed != U')')
            remove_pair(buffer);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, start);
        gtk_text_buffer_place_cursor(buffer, &iter);
        state.ResumeTiming();
    }
    g_object_unref(buffer);
}

BENCHMARK(key_at_end_of_long_line)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void emphasis_over_many_lines(benchmark::State& state) {
    // List items, quotes, headings, a fenced block, a rule and a table row.
    const std::string unit =
        "- an item with words\n> a quoted line\n## A heading\n```\ncode();\n```\n---\n| a | b |\nplain "
        "text \u00e9t\u00e9\n1. [ ] a task\n";
    std::string text;
    for (int i = 0; i < 10000; ++i) text += unit;
    const auto kind = state.range(0) == 0 ? tessarin::editor::EmphasisKind::Strong
                                          : tessarin::editor::EmphasisKind::Emphasis;
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::editor::toggled_emphasis(text, true, kind));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["lines"] = 100000;
}

BENCHMARK(emphasis_over_many_lines)->ArgName("emphasis")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
