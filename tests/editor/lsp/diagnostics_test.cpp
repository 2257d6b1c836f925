/*
 * Publishes LSP diagnostics into a real editor view and reads back what the view then holds: the
 * list of marks, the tagged text, the source marks of the gutter and their tooltips. make_view
 * prepares the view, diagnostic builds the input, and offset_of and tagged turn GTK marks and tags
 * into character offsets that can be compared. A new publication replaces the one before it. Short
 * lists are in place when show_diagnostics returns; long ones go in, and old ones go away, over
 * turns of the main loop, so those tests wait for marking_diagnostics to turn false before they
 * look at the final tags.
 */
#include "editor/lsp/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

using lsp::DiagnosticSeverity;

base::Ref<TessarinEditorView> make_view(std::string_view text) {
    auto* view = editor::new_editor_view(config::default_settings());
    // A new widget has a floating reference. Sinking it makes it an owned one, which adopt_ref
    // below takes over without adding another, so the Ref's release balances it.
    g_object_ref_sink(view);
    // As the view's window gives it.
    editor::add_diagnostic_tags(view);
    editor::install_diagnostic_categories(view);
    editor::set_text(view, text);
    return base::adopt_ref(view);
}

// The end is exclusive: (0, 1, 0, 4) covers columns 1 to 3 of the first line. Columns count in the
// encoding later passed to show_diagnostics, not in characters.
lsp::Diagnostic diagnostic(uint32_t line, uint32_t from, uint32_t to_line, uint32_t to,
                           DiagnosticSeverity severity = DiagnosticSeverity::Error,
                           std::string message = "m") {
    lsp::Diagnostic d;
    d.range = {{line, from}, {to_line, to}};
    d.severity = severity;
    d.message = std::move(message);
    return d;
}

// Asks the mark's buffer at the time of the call, so the result follows edits made since the mark
// was set. Offsets count characters: an emoji is one here, where a UTF-16 column counts two.
int offset_of(GtkTextMark* mark) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(gtk_text_mark_get_buffer(mark), &iter, mark);
    return gtk_text_iter_get_offset(&iter);
}

// The character offsets that carry the tag, as [start, end) runs.
std::vector<std::pair<int, int>> tagged(TessarinEditorView* view, const char* name) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // The tag has to be in the table already, which is why make_view adds the tags first. Given a
    // null tag, GTK would report the toggles of all tags instead of this one's.
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name);
    std::vector<std::pair<int, int>> runs;
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(buffer, &iter);
    do {
        // The -1 holds the place of the end until the walk meets the toggle that closes the run.
        if (gtk_text_iter_starts_tag(&iter, tag)) runs.emplace_back(gtk_text_iter_get_offset(&iter), -1);
        if (gtk_text_iter_ends_tag(&iter, tag) && !runs.empty())
            runs.back().second = gtk_text_iter_get_offset(&iter);
    } while (gtk_text_iter_forward_char(&iter));
    // gtk_text_iter_forward_char returns false on arriving at the buffer's end, so the loop body
    // is not run there. A run that reaches the end, such as 4 to 5 in "ab\ncd", gets its end here.
    if (gtk_text_iter_ends_tag(&iter, tag) && !runs.empty())
        runs.back().second = gtk_text_iter_get_offset(&iter);
    return runs;
}

class Diagnostics : public test::HomeTest {
protected:
    // GTK widgets cannot be made without a display, so this comes before a test builds its view.
    void SetUp() override { TESSARIN_REQUIRE_DISPLAY(); }
};

}  // namespace

TEST_F(Diagnostics, RangesAreWidenedSoThatTheyShow) {
    struct Case {
        const char* name;
        const char* text;
        lsp::Diagnostic d;
        int start;
        int end;
        int line_start;  // where the gutter's mark goes
    };
    // Positions are first brought inside the text, then empty ranges are widened. Column 40 of
    // "ab" becomes 2, the line's end, and as no character follows on that line the range takes the
    // one before: 1 to 2. On the empty line at offset 3 it runs over the line break and "cd" to 6.
    // Only the empty last line stays empty, as no text follows it. A CRLF counts as the line's
    // end, so the range takes the "b" and not the carriage return.
    const Case cases[] = {
        {"inside a line", "ab\n\ncd", diagnostic(0, 1, 0, 1), 1, 2, 0},
        {"at a line end", "ab\n\ncd", diagnostic(0, 2, 0, 2), 1, 2, 0},
        {"on an empty line", "ab\n\ncd", diagnostic(1, 0, 1, 0), 3, 6, 3},
        {"on an empty last line", "ab\n", diagnostic(1, 0, 1, 0), 3, 3, 3},
        {"lines past the end", "ab\ncd", diagnostic(7, 0, 9, 4), 4, 5, 3},
        {"column past the line", "ab\ncd", diagnostic(0, 40, 0, 90), 1, 2, 0},
        {"before a CRLF", "ab\r\ncd", diagnostic(0, 2, 0, 2), 1, 2, 0},
        {"a real range", "abcdef", diagnostic(0, 1, 0, 4), 1, 4, 0},
        {"UTF-16 columns", "😀x", diagnostic(0, 2, 0, 3), 1, 2, 0},
    };
    for (const Case& c : cases) {
        auto view = make_view(c.text);
        editor::show_diagnostics(view.get(), {c.d}, lsp::PositionEncoding::Utf16);
        const auto& marks = editor::diagnostic_marks(view.get());
        ASSERT_EQ(marks.size(), 1u) << c.name;
        EXPECT_EQ(offset_of(marks[0].start_mark.get()), c.start) << c.name;
        EXPECT_EQ(offset_of(GTK_TEXT_MARK(marks[0].mark.get())), c.line_start) << c.name;
        EXPECT_EQ(offset_of(marks[0].end_mark.get()), c.end) << c.name;
        EXPECT_STREQ(gtk_source_mark_get_category(marks[0].mark.get()), "lsp-error") << c.name;
        // An empty range has no character to carry a tag, so the case at 3 to 3 is checked by its
        // marks alone.
        if (c.start < c.end) {
            EXPECT_EQ(tagged(view.get(), "lsp-error"), (std::vector<std::pair<int, int>>{{c.start, c.end}}))
                << c.name;
        }
    }
}

TEST_F(Diagnostics, HintsAreSkippedAndAnEmptyPublicationClears) {
    auto view = make_view("one\ntwo\n");
    editor::show_diagnostics(view.get(),
                             {diagnostic(0, 0, 0, 3, DiagnosticSeverity::Warning),
                              diagnostic(1, 0, 1, 3, DiagnosticSeverity::Information)},
                             lsp::PositionEncoding::Utf16);
    // No turn of the main loop is needed first: a list this short is marked within the call.
    ASSERT_EQ(editor::diagnostic_marks(view.get()).size(), 2u);
    EXPECT_STREQ(gtk_source_mark_get_category(editor::diagnostic_marks(view.get())[1].mark.get()),
                 "lsp-info");

    // The two marks from above must go although this list is not empty: a hint gets no mark
    // itself, yet its publication still replaces the earlier one.
    editor::show_diagnostics(view.get(), {diagnostic(0, 0, 0, 3, DiagnosticSeverity::Hint)},
                             lsp::PositionEncoding::Utf16);
    EXPECT_TRUE(editor::diagnostic_marks(view.get()).empty());
    for (const char* tag : {"lsp-error", "lsp-warning", "lsp-info"})
        EXPECT_TRUE(tagged(view.get(), tag).empty());
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(editor::text_buffer(view.get()), &start, &end);
    // The null category matches source marks of all kinds, so one left behind under another
    // severity's category would be found too.
    EXPECT_FALSE(gtk_source_buffer_forward_iter_to_source_mark(editor::source_buffer(view.get()).get(),
                                                               &start, nullptr));

    // Puts one diagnostic in first, so that the empty list has something to take away.
    editor::show_diagnostics(view.get(), {diagnostic(0, 0, 0, 3)}, lsp::PositionEncoding::Utf16);
    editor::show_diagnostics(view.get(), {}, lsp::PositionEncoding::Utf16);
    EXPECT_TRUE(editor::diagnostic_marks(view.get()).empty());
    EXPECT_TRUE(tagged(view.get(), "lsp-error").empty());
}

TEST_F(Diagnostics, InRangeTakesBothEndsAndPutsErrorsFirst) {
    auto view = make_view("0123456789abcdefghij");
    editor::show_diagnostics(view.get(),
                             {diagnostic(0, 10, 0, 12, DiagnosticSeverity::Warning, "w1"),
                              diagnostic(0, 10, 0, 12, DiagnosticSeverity::Error, "e"),
                              diagnostic(0, 10, 0, 12, DiagnosticSeverity::Warning, "w2")},
                             lsp::PositionEncoding::Utf16);
    // Keeps only the messages, in the order returned, so the comparisons below check the sorting
    // as well as the selection.
    auto messages = [&](int32_t start, int32_t end) {
        std::vector<std::string> found;
        for (const auto& d : editor::diagnostics_in_range(view.get(), start, end)) found.push_back(d.message);
        return found;
    };
    // The error was sent second but comes first; the two warnings keep the order in which they
    // were sent.
    const std::vector<std::string> all{"e", "w1", "w2"};
    // The diagnostics cover 10 to 12 and both ends count: an empty query at 12 touches them, as
    // does one that ends at 10, while queries from 13 or up to 9 miss them.
    EXPECT_EQ(messages(12, 12), all);
    EXPECT_EQ(messages(5, 10), all);
    EXPECT_TRUE(messages(13, 20).empty());
    EXPECT_TRUE(messages(0, 9).empty());

    // The marks follow edits made after the publication.
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(editor::text_buffer(view.get()), &start);
    // Three characters at the front move the range from 10 to 12 on to 13 to 15, so 12 no longer
    // touches it and 15 does.
    gtk_text_buffer_insert(editor::text_buffer(view.get()), &start, "xyz", 3);
    EXPECT_TRUE(messages(12, 12).empty());
    EXPECT_EQ(messages(15, 15), all);
}

TEST_F(Diagnostics, GutterTooltipsGiveTheDiagnosticText) {
    auto view = make_view("int x = y;\n");
    // The newline at the end of the message is dropped before the source and code are added in
    // brackets. The second diagnostic has neither, so its tooltip is the bare message.
    auto d = diagnostic(0, 8, 0, 9, DiagnosticSeverity::Error, "use of undeclared identifier 'y'\n");
    d.source = "clang";
    d.code = "undeclared_var_use";
    editor::show_diagnostics(view.get(), {d, diagnostic(0, 0, 0, 3, DiagnosticSeverity::Warning, "plain")},
                             lsp::PositionEncoding::Utf16);
    // Marks keep the order of the publication, not of the text: the error at column 8 is first
    // although the warning starts at column 0.
    const auto& marks = editor::diagnostic_marks(view.get());
    ASSERT_EQ(marks.size(), 2u);
    GtkSourceView* text = editor::view_state(view.get()).text_view;
    auto tooltip = [&](const char* category, GtkSourceMark* mark) {
        // The string belongs to the caller and has to be freed. A null answer is turned into an
        // empty string, since std::string cannot be built from null.
        char* answer = gtk_source_mark_attributes_get_tooltip_text(
            gtk_source_view_get_mark_attributes(text, category, nullptr), mark);
        std::string result = answer ? answer : "";
        g_free(answer);
        return result;
    };
    EXPECT_EQ(tooltip("lsp-error", marks[0].mark.get()),
              "use of undeclared identifier 'y' (clang undeclared_var_use)");
    EXPECT_EQ(tooltip("lsp-warning", marks[1].mark.get()), "plain");
    // The gutter finds the marks by line and category.
    GSList* on_line =
        gtk_source_buffer_get_source_marks_at_line(editor::source_buffer(view.get()).get(), 0, "lsp-error");
    EXPECT_EQ(g_slist_length(on_line), 1u);
    // Only the list is the caller's to free; the marks in it stay with the buffer.
    g_slist_free(on_line);
    // This mark has the right category but was not made for a diagnostic, so there is no text to
    // give for it.
    auto other = base::adopt_ref(gtk_source_mark_new(nullptr, "lsp-error"));
    EXPECT_EQ(tooltip("lsp-error", other.get()), "");

    // A line's diagnostics of one kind share one mark (as in a minified
    // file, where they all are on one line), which lists them.
    std::vector<lsp::Diagnostic> piled;
    // Columns repeat after nine, so the 25 errors all fit on the ten-character line and some share
    // a range: numbers 0, 9 and 18 all cover 0 to 1.
    for (uint32_t i = 0; i < 25; ++i)
        piled.push_back(diagnostic(0, i % 9, 0, i % 9 + 1, DiagnosticSeverity::Error, "e" + std::to_string(i)));
    piled.push_back(diagnostic(0, 0, 0, 3, DiagnosticSeverity::Warning, "w"));
    editor::show_diagnostics(view.get(), piled, lsp::PositionEncoding::Utf16);
    while (editor::marking_diagnostics(view.get())) g_main_context_iteration(nullptr, TRUE);
    // The list still has one entry for each diagnostic, 25 errors and a warning; only the source
    // marks are shared, one for each category on the line.
    ASSERT_EQ(editor::diagnostic_marks(view.get()).size(), 26u);
    for (const char* category : {"lsp-error", "lsp-warning"}) {
        on_line = gtk_source_buffer_get_source_marks_at_line(editor::source_buffer(view.get()).get(), 0,
                                                              category);
        EXPECT_EQ(g_slist_length(on_line), 1u) << category;
        g_slist_free(on_line);
    }
    std::string listed;
    // The tooltip stops after 20 messages and counts the rest: 25 - 20 = 5.
    for (int i = 0; i < 20; ++i) listed += "e" + std::to_string(i) + "\n";
    EXPECT_EQ(tooltip("lsp-error", editor::diagnostic_marks(view.get())[0].mark.get()), listed + "and 5 more");
    EXPECT_EQ(tooltip("lsp-warning", editor::diagnostic_marks(view.get())[25].mark.get()), "w");
    // Each keeps its own range.
    EXPECT_EQ(offset_of(editor::diagnostic_marks(view.get())[3].start_mark.get()), 3);
    EXPECT_EQ(offset_of(editor::diagnostic_marks(view.get())[3].end_mark.get()), 4);
}

TEST_F(Diagnostics, LongPublicationsAreMarkedInSlicesAndANewerOneReplacesThem) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line\n";
    auto view = make_view(text);
    // With a budget of 0 a slice ends as soon as it has done its minimum, so the amount done in
    // the first call is the same on a fast and a slow machine.
    editor::set_diagnostic_slice_budget(view.get(), 0);
    std::vector<lsp::Diagnostic> many;
    for (uint32_t i = 0; i < 2500; ++i) many.push_back(diagnostic(i, 1, i, 4));
    editor::show_diagnostics(view.get(), many, lsp::PositionEncoding::Utf16);
    EXPECT_EQ(editor::diagnostic_marks(view.get()).size(), editor::DIAGNOSTIC_SLICE_MIN);
    EXPECT_TRUE(editor::marking_diagnostics(view.get()));
    ASSERT_TRUE(test::run_until([&] { return !editor::marking_diagnostics(view.get()); }));
    EXPECT_EQ(editor::diagnostic_marks(view.get()).size(), 2500u);

    // A newer publication wins over one still being put in, and over the
    // marks of the one before it, which are taken away in slices too: in
    // the end only its own mark, underline and gutter mark are left.
    editor::show_diagnostics(view.get(), many, lsp::PositionEncoding::Utf16);
    // Comes without a wait, so the publication before it is only partly in.
    editor::show_diagnostics(view.get(), {diagnostic(1, 0, 1, 4, DiagnosticSeverity::Warning)},
                             lsp::PositionEncoding::Utf16);
    // The old entries leave the list at once, while their tags and source marks are still in the
    // buffer; the new entry is added later.
    EXPECT_TRUE(editor::diagnostic_marks(view.get()).empty());
    EXPECT_TRUE(editor::marking_diagnostics(view.get()));
    // Text typed meanwhile moves the old ranges; they go all the same.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line_offset(editor::text_buffer(view.get()), &at, 2999, 2);
    gtk_text_buffer_insert(editor::text_buffer(view.get()), &at, "typed", -1);
    gtk_text_buffer_get_iter_at_line_offset(editor::text_buffer(view.get()), &at, 0, 0);
    gtk_text_buffer_insert(editor::text_buffer(view.get()), &at, "x\n", -1);
    ASSERT_TRUE(test::run_until([&] { return !editor::marking_diagnostics(view.get()); }));
    test::run_until_quiet();
    ASSERT_EQ(editor::diagnostic_marks(view.get()).size(), 1u);
    EXPECT_TRUE(tagged(view.get(), "lsp-error").empty());
    EXPECT_EQ(tagged(view.get(), "lsp-warning"), (std::vector<std::pair<int, int>>{{2, 6}}));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(editor::text_buffer(view.get()), &start, &end);
    auto buffer = editor::source_buffer(view.get());
    ASSERT_TRUE(gtk_source_buffer_forward_iter_to_source_mark(buffer.get(), &start, nullptr));
    EXPECT_EQ(gtk_text_iter_get_offset(&start), 2);
    // The search goes on from the mark just found, so this shows that there is no second one after
    // it.
    EXPECT_FALSE(gtk_source_buffer_forward_iter_to_source_mark(buffer.get(), &start, nullptr));
}

TEST_F(Diagnostics, ClearingManyTakesThemAwayInSlices) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line\n";
    auto view = make_view(text);
    editor::set_diagnostic_slice_budget(view.get(), 0);
    std::vector<lsp::Diagnostic> many;
    for (uint32_t i = 0; i < 300; ++i)
        many.push_back(diagnostic(i, 0, i, 2, DiagnosticSeverity::Information));
    editor::show_diagnostics(view.get(), many, lsp::PositionEncoding::Utf16);
    // All 300 have to be in before the clearing starts, or the test would not show that a full set
    // is taken away.
    ASSERT_TRUE(test::run_until([&] { return !editor::marking_diagnostics(view.get()); }));
    // Each range stops at column 2, short of the line's end, so the runs do not join and can be
    // counted.
    ASSERT_EQ(tagged(view.get(), "lsp-info").size(), 300u);

    editor::clear_diagnostics(view.get());
    // As with a newer publication, the list is empty at once and the buffer is cleaned up in later
    // turns.
    EXPECT_TRUE(editor::diagnostic_marks(view.get()).empty());
    ASSERT_TRUE(test::run_until([&] { return !editor::marking_diagnostics(view.get()); }));
    EXPECT_TRUE(tagged(view.get(), "lsp-info").empty());
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(editor::text_buffer(view.get()), &start);
    // The forward search below looks only past the place it starts from, so a mark at the very
    // start of the buffer has to be asked for separately.
    EXPECT_FALSE(
        gtk_source_buffer_get_source_marks_at_iter(editor::source_buffer(view.get()).get(), &start, nullptr));
    EXPECT_FALSE(gtk_source_buffer_forward_iter_to_source_mark(editor::source_buffer(view.get()).get(),
                                                               &start, nullptr));
}
