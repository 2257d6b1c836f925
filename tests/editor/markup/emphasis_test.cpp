/*
 * Checks Markdown emphasis at two levels. Tables of cases cover the functions that work on plain
 * strings: finding where a line's content starts, spotting rules and table rows, reading the
 * markers a text carries, and toggling them. The EmphasisView tests then run the same toggling,
 * and a general wrapping function, on a real text buffer. There they compare the text, both ends
 * of the selection and the undo history, so a case first sets text and selection, then edits, then
 * reads the state back. String results are counted in bytes, buffer positions in characters.
 */
#include "editor/markup/emphasis.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;
using editor::EmphasisKind;

// The expected number is the offset of the first byte after indentation, quote marks, and a
// heading or list marker with its blanks. In "- [X]  done" the bullet takes 2, the box 3 and the
// two blanks 2, which gives 7. A box with nothing after it is content, so "- [ ]" stays at 2.
// Limits are tested from both sides: six "#" but not seven, nine digits but not ten. After a
// heading marker no list marker is looked for, hence 3 for "## - not a list".
TEST(Emphasis, LineContentStartSkipsBlockMarkers) {
    struct Case {
        const char* line;
        size_t expected;
    } cases[] = {
        {"plain words", 0},
        {"   indented", 3},
        {"\t tabbed", 2},
        {"", 0},
        {"   ", 3},
        {"> quote", 2},
        {">> nested", 3},
        {"> > spaced nest", 4},
        {">", 1},
        {"# Heading", 2},
        {"###### Six", 7},
        {"####### Seven", 0},
        {"#tag", 0},
        {"## - not a list", 3},
        {"> ## quoted heading", 5},
        {"- item", 2},
        {"* item", 2},
        {"+\titem", 2},
        {"-item", 0},
        {"- ", 2},
        {"1. first", 3},
        {"123456789) ninth", 11},
        {"1234567890. ten digits", 0},
        {"1.", 0},
        {"1.x", 0},
        {"> - quoted item", 4},
        {"- [ ] task", 6},
        {"- [x] done", 6},
        {"- [X]  done", 7},
        {"- [ ]", 2},
        {"- [y] not a box", 2},
        {"  - \u00e9t\u00e9", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::line_content_start(c.line), c.expected) << c.line;
}

// A rule needs at least three of the same character, with nothing but blanks between or around
// them: "- -" has two and "-*-" mixes them. A no-break space counts as a blank here. A table row
// is recognised by a "|" as its first non-blank character, so "a | b" does not qualify.
TEST(Emphasis, RulesAndTableRows) {
    struct Case {
        const char* line;
        bool expected;
    } cases[] = {
        {"---", true},     {" - - - ", true}, {"***", true},       {"* * *", true},  {"___", true},
        {"--", false},     {"- -", false},    {"-*-", false},      {"--- x", false}, {"| a | b |", true},
        {"  |x", true},    {"|", true},       {"a | b", false},    {"", false},      {"- item", false},
        {"_ _ _ _", true}, {"**", false},     {"\u00a0---", true},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::is_rule_or_table_line(c.line), c.expected) << c.line;
}

// The level is the shorter of the two runs, counted for one and the same character and capped at
// 3: "**x*" gives 1 and "****x****" gives 3. Text made of markers alone gives 0, because nothing
// is left between the runs.
TEST(Emphasis, LevelCountsMatchingRunsAtBothEnds) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"x", 0},       {"*", 0},         {"**", 0},   {"***", 0},      {"*x*", 1}, {"**x**", 2},
        {"***x***", 3}, {"****x****", 3}, {"**x*", 1}, {"*x**", 1},     {"_x_", 1}, {"__x__", 2},
        {"*x_", 0},     {"**x", 0},       {"__x*", 0}, {"*\u00e9*", 1}, {"", 0},    {"___x___", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::emphasis_level(c.text), c.expected) << c.text;
}

// The toggle decides once for the whole text. If one content line lacks the kind, the lines
// without it are wrapped and the others stay as they are; only when all have it are they
// unwrapped. Level 3 counts as both kinds, so taking emphasis from "***a***" leaves "**a**", while
// "**a**" has no emphasis yet and becomes "***a***". Blank lines, rules, tables and fenced code
// take no part in the decision and come back unchanged.
TEST(Emphasis, ToggleLeavesBlockMarkersFencesRulesAndTablesAlone) {
    struct Case {
        const char* what;
        const char* text;
        // Concerns the first line only. When false, the text begins in the middle of a line, so
        // what looks like a marker or a rule there is content: "1. some words" is wrapped whole.
        // Lines after the first still have their markers skipped.
        bool at_line_start;
        EmphasisKind kind;
        const char* expected;
    } cases[] = {
        {"list and quote", "- item\n> quote\n", true, EmphasisKind::Emphasis, "- *item*\n> *quote*\n"},
        {"list and quote back", "- *item*\n> *quote*\n", true, EmphasisKind::Emphasis, "- item\n> quote\n"},
        {"one of three strong", "a\n**b**\nc", true, EmphasisKind::Strong, "**a**\n**b**\n**c**"},
        {"all strong", "**a**\n**b**\n**c**", true, EmphasisKind::Strong, "a\nb\nc"},
        {"underscores unwrap", "__a__\n", true, EmphasisKind::Strong, "a\n"},
        {"level 3 is both", "***a***", true, EmphasisKind::Emphasis, "**a**"},
        {"strong is not emphasis", "**a**", true, EmphasisKind::Emphasis, "***a***"},
        {"fenced code", "x\n```\ncode\n```\n~~~\nmore\n~~~\ny\n", true, EmphasisKind::Strong,
         "**x**\n```\ncode\n```\n~~~\nmore\n~~~\n**y**\n"},
        {"indented fence", "  ```\ncode\n  ```\n", true, EmphasisKind::Strong, "  ```\ncode\n  ```\n"},
        {"rule, table and blank", "a\n---\n| a | b |\n\n   \nb", true, EmphasisKind::Emphasis,
         "*a*\n---\n| a | b |\n\n   \n*b*"},
        {"headings and tasks", "# Title\n- [ ] task\n", true, EmphasisKind::Strong,
         "# **Title**\n- [ ] **task**\n"},
        {"white space around content", "-   words  \n", true, EmphasisKind::Emphasis, "-   *words*  \n"},
        {"carriage returns stay outside", "a\r\nb\r\n", true, EmphasisKind::Emphasis, "*a*\r\n*b*\r\n"},
        {"mid-line selection skips nothing", "1. some words", false, EmphasisKind::Emphasis,
         "*1. some words*"},
        {"mid-line first line, then markers", "words\n- item", false, EmphasisKind::Strong,
         "**words**\n- **item**"},
        {"mid-line rule is content", "---", false, EmphasisKind::Strong, "**---**"},
        {"nothing to change", "---\n\n```\n", true, EmphasisKind::Strong, "---\n\n```\n"},
        {"non-ASCII", "- \u00e9t\u00e9\n", true, EmphasisKind::Emphasis, "- *\u00e9t\u00e9*\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor::toggled_emphasis(c.text, c.at_line_start, c.kind), c.expected) << c.what;
}

// The width is the number of characters to take off on each side of the selection, with 0 meaning
// that there is nothing to remove and the caller should wrap instead. The run directly next to the
// selection decides: "***" holds both kinds and so answers 1 for emphasis and 2 for strong, but
// "**" answers 0 for emphasis. A selection that is empty, spans lines or carries its own markers
// gives 0 too.
TEST(Emphasis, MarkersDirectlyAroundASelectionAreFoundByKind) {
    struct Case {
        const char* what;
        std::string_view before, selected, after;
        EmphasisKind kind;
        size_t width;
    };
    const Case cases[] = {
        {"inside *…*", "x *", "word", "* y", EmphasisKind::Emphasis, 1},
        {"inside _…_", "_", "word", "_", EmphasisKind::Emphasis, 1},
        {"inside **…**", "**", "word", "**", EmphasisKind::Strong, 2},
        {"inside ***…***, emphasis", "***", "word", "***", EmphasisKind::Emphasis, 1},
        {"inside ***…***, strong", "***", "word", "***", EmphasisKind::Strong, 2},
        {"strong is not emphasis", "**", "word", "**", EmphasisKind::Emphasis, 0},
        {"emphasis is not strong", "*", "word", "*", EmphasisKind::Strong, 0},
        {"different markers", "*", "word", "_", EmphasisKind::Emphasis, 0},
        {"a marker on one side", "", "word", "*", EmphasisKind::Emphasis, 0},
        {"the selection has its own", "*", "*word*", "*", EmphasisKind::Emphasis, 0},
        {"across lines", "*", "a\nb", "*", EmphasisKind::Emphasis, 0},
        {"nothing selected", "*", "", "*", EmphasisKind::Emphasis, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor::enclosing_marker_width(c.before, c.selected, c.after, c.kind), c.width) << c.what;
}

namespace {

class EmphasisView : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        view_ = base::sink_ref(editor::new_editor_view(config::default_settings()));
    }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_.get()); }
    // Takes character offsets, the cursor first and the other end of the selection second, so a
    // backward selection can be set up as well. The iterators are fetched after the text is set,
    // since a change of the buffer invalidates them. In GTK 4 setting the whole text also empties
    // the undo history, so later checks of it concern only the edit under test.
    void set(const char* text, int insert, int bound) {
        gtk_text_buffer_set_text(buffer(), text, -1);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(), &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer(), &b, bound);
        gtk_text_buffer_select_range(buffer(), &a, &b);
    }
    std::string text() { return editor::document_text(view_.get()); }
    // Returns the cursor first and the selection bound second, the same order as set() takes them.
    // Equal numbers mean that nothing is selected.
    std::pair<int, int> marks() {
        GtkTextIter insert, bound;
        gtk_text_buffer_get_iter_at_mark(buffer(), &insert, gtk_text_buffer_get_insert(buffer()));
        gtk_text_buffer_get_iter_at_mark(buffer(), &bound, gtk_text_buffer_get_selection_bound(buffer()));
        return {gtk_text_iter_get_offset(&insert), gtk_text_iter_get_offset(&bound)};
    }

    base::Ref<TessarinEditorView> view_;
};

}  // namespace

TEST_F(EmphasisView, ToggleSelectsTheResultAndUndoesInOneStep) {
    if (HasFatalFailure()) return;
    // Whole lines, the cursor at the selection's start: the result is
    // selected with the cursor at its end.
    set("\u00e9\n- item\n> quote\nz", 2, 17);
    editor::toggle_emphasis(view_.get(), EmphasisKind::Emphasis);
    EXPECT_EQ(text(), "\u00e9\n- *item*\n> *quote*\nz");
    // Two lines gained two one-character markers each, so the end moves from 17 to 21 while the
    // start stays at 2. The leading "é" is two bytes but one character, so an offset counted in
    // bytes would show up here.
    EXPECT_EQ(marks(), std::pair(21, 2));
    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), "\u00e9\n- item\n> quote\nz");
    // One undo brought the text back; an empty history proves that the edits on both lines formed
    // a single step.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer()));

    // Nothing to change: no undo step.
    set("---\n", 0, 4);
    editor::toggle_emphasis(view_.get(), EmphasisKind::Strong);
    EXPECT_EQ(text(), "---\n");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer()));
}

// Both markers go in at the cursor, which ends up between them: 1 for "é" plus 2 for the opening
// "**" is 3.
TEST_F(EmphasisView, WithoutASelectionTheMarkersGoInAroundTheCursor) {
    if (HasFatalFailure()) return;
    set("\u00e9a", 1, 1);
    editor::toggle_emphasis(view_.get(), EmphasisKind::Strong);
    EXPECT_EQ(text(), "\u00e9****a");
    EXPECT_EQ(marks(), std::pair(3, 3));
}

TEST_F(EmphasisView, WrapSelectionPutsTheCursorAfterTheSuffixOrBetween) {
    if (HasFatalFailure()) return;
    set("x \u00e9t\u00e9 y", 5, 2);
    editor::wrap_selection(view_.get(), "<em>", "</em>");
    EXPECT_EQ(text(), "x <em>\u00e9t\u00e9</em> y");
    // The selection began at 2; 4 characters of prefix, 3 of text and 5 of suffix put the cursor
    // at 14, with nothing left selected.
    EXPECT_EQ(marks(), std::pair(14, 14));
    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), "x \u00e9t\u00e9 y");
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer())) << "one undo step";

    set("\u00e9", 1, 1);
    editor::wrap_selection(view_.get(), "<\u00e9>", "</\u00e9>");
    EXPECT_EQ(text(), "\u00e9<\u00e9></\u00e9>");
    // With nothing selected the cursor stops between prefix and suffix: 1 plus the 3 characters of
    // "<é>".
    EXPECT_EQ(marks(), std::pair(4, 4));
}

TEST_F(EmphasisView, ASelectionDirectlyInsideTheMarkersLosesThem) {
    if (HasFatalFailure()) return;
    struct Case {
        const char* text;
        int from, to;
        EmphasisKind kind;
        const char* expected;
        std::pair<int, int> marks;
    };
    // Where markers are removed, the same word stays selected and shifts left by the width: 3 to 7
    // becomes 2 to 6. In the last case the surrounding "**" is no emphasis, so the word is wrapped
    // instead and the new markers belong to the selection, 4 to 10.
    const Case cases[] = {
        {"x *word* y", 3, 7, EmphasisKind::Emphasis, "x word y", {6, 2}},
        {"x **word** y", 4, 8, EmphasisKind::Strong, "x word y", {6, 2}},
        {"x ***word*** y", 5, 9, EmphasisKind::Emphasis, "x **word** y", {8, 4}},
        {"x **word** y", 4, 8, EmphasisKind::Emphasis, "x ***word*** y", {10, 4}},
    };
    for (const Case& c : cases) {
        set(c.text, c.to, c.from);
        editor::toggle_emphasis(view_.get(), c.kind);
        EXPECT_EQ(text(), c.expected) << c.text;
        EXPECT_EQ(marks(), c.marks) << c.text;
        gtk_text_buffer_undo(buffer());
        EXPECT_EQ(text(), c.text) << c.text << ": one undo step";
    }
}
