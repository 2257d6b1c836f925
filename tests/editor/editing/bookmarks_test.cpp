// Bookmarks on a buffer (toggling, jumping with wrap, clearing), the rules
// of a press in the line-mark gutter, bookmarks kept through reloads, and
// folding brace blocks.

#include "editor/editing/bookmarks.h"

#include <gtest/gtest.h>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/buffer_fixture.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/editing/folding.h"
#include "editor/editing/line_commands.h"
#include "support/home.h"

using namespace tessarin;
using editor::GutterClick;
using test::TestBuffer;

namespace {

// Lists the lines in the order of the list and keeps repeats, so two marks that ended up on one
// line show as the same number twice.
std::vector<int> lines_of(GtkTextBuffer* buffer, const editor::Bookmarks& marks) {
    std::vector<int> lines;
    for (auto& mark : marks) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, GTK_TEXT_MARK(mark.get()));
        lines.push_back(gtk_text_iter_get_line(&at));
    }
    return lines;
}

// The lines whose first character the fold tag hides.
std::vector<int> hidden_lines(GtkTextBuffer* buffer) {
    std::vector<int> lines;
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "fold-hidden");
    // Without any fold so far the tag may not exist, which simply means that no line is hidden.
    if (!tag) return lines;
    for (int line = 0; line < gtk_text_buffer_get_line_count(buffer); ++line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, line);
        // An empty line is found as well, since its line break is then its first character.
        if (gtk_text_iter_has_tag(&at, tag)) lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(Bookmarks, ToggleSetsAndRemovesAtTheLineStart) {
    TestBuffer doc("one\ntwo\nthree");
    editor::Bookmarks marks;
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    ASSERT_EQ(marks.size(), 1u);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(doc.get(), &at, GTK_TEXT_MARK(marks[0].get()));
    EXPECT_EQ(gtk_text_iter_get_offset(&at), 4);
    EXPECT_STREQ(gtk_source_mark_get_category(marks[0].get()), "bookmark");
    // The copy outlives the entry in the list, so the mark can be asked below whether it was
    // deleted from the buffer too.
    auto mark = marks[0];
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(gtk_text_mark_get_deleted(GTK_TEXT_MARK(mark.get())));
    // Lines the buffer lacks change nothing.
    for (int line : {3, 100, -1}) {
        editor::toggle_bookmark_at_line(doc.get(), marks, line);
        EXPECT_TRUE(marks.empty()) << line;
    }
}

// Editing can bring several marks together on one line. Were a toggle to remove one of them, the
// line would still be bookmarked after the user switched it off.
TEST(Bookmarks, OneToggleRemovesEveryMarkOfItsLine) {
    TestBuffer doc("a\nb\nc");
    editor::Bookmarks marks;
    editor::toggle_bookmark_at_line(doc.get(), marks, 0);
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    editor::toggle_bookmark_at_line(doc.get(), marks, 2);
    GtkTextIter from = doc.at(0), to = doc.at(2);
    gtk_text_buffer_delete(doc.get(), &from, &to);  // lines 0 and 1 become one
    ASSERT_EQ(lines_of(doc.get(), marks), (std::vector<int>{0, 0, 1}));
    editor::toggle_bookmark_at_line(doc.get(), marks, 0);
    EXPECT_EQ(lines_of(doc.get(), marks), (std::vector<int>{1}));
}

TEST(Bookmarks, NextAndPreviousWrapAround) {
    TestBuffer doc("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    editor::Bookmarks marks;
    EXPECT_EQ(editor::bookmark_target(doc.get(), marks, 0, true), std::nullopt);
    // Lines 3 and 10 counted from 1.
    editor::toggle_bookmark_at_line(doc.get(), marks, 9);
    editor::toggle_bookmark_at_line(doc.get(), marks, 2);
    // Lines count from 0. The cursor's own line is passed over while there is another bookmark:
    // from 2 forward the target is 9, and from 9 forward the search wraps to 2.
    struct Case {
        int cursor;
        bool forward;
        int target;
    };
    for (auto [cursor, forward, target] :
         {Case{9, true, 2}, Case{9, false, 2}, Case{0, false, 9}, Case{0, true, 2}, Case{2, true, 9},
          Case{5, false, 2}, Case{10, true, 2}, Case{10, false, 9}})
        EXPECT_EQ(editor::bookmark_target(doc.get(), marks, cursor, forward), target)
            << cursor << (forward ? " forward" : " backward");
    // A single bookmark on the cursor's own line is reached both ways.
    editor::toggle_bookmark_at_line(doc.get(), marks, 9);
    EXPECT_EQ(editor::bookmark_target(doc.get(), marks, 2, true), 2);
    EXPECT_EQ(editor::bookmark_target(doc.get(), marks, 2, false), 2);
}

TEST(Bookmarks, ClearDeletesEveryMark) {
    TestBuffer doc("a\nb");
    editor::Bookmarks marks;
    editor::toggle_bookmark_at_line(doc.get(), marks, 0);
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    auto kept = marks;
    editor::clear_bookmarks(doc.get(), marks);
    EXPECT_TRUE(marks.empty());
    for (auto& mark : kept) EXPECT_TRUE(gtk_text_mark_get_deleted(GTK_TEXT_MARK(mark.get())));
    // Asks the buffer itself, since an empty list in our hands would not prove that the marks are
    // gone. A null pointer is GLib's empty list.
    EXPECT_EQ(gtk_source_buffer_get_source_marks_at_line(doc.source(), 0, "bookmark"), nullptr);
}

// Shift turns a bookmark into a breakpoint, with or without Control. The second press of a double
// click arrives with a count of 2, after the first has already toggled; acting on it again would
// undo the first.
TEST(Bookmarks, OnlyASinglePressOfTheFirstButtonCountsInTheGutter) {
    struct Case {
        guint button;
        GdkModifierType state;
        int presses;
        GutterClick expected;
    };
    const Case cases[] = {
        {1, GdkModifierType(0), 1, GutterClick::Bookmark},
        {1, GDK_CONTROL_MASK, 1, GutterClick::Bookmark},
        {1, GDK_SHIFT_MASK, 1, GutterClick::Breakpoint},
        {1, GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK), 1, GutterClick::Breakpoint},
        {1, GdkModifierType(0), 2, GutterClick::Nothing},
        {1, GDK_SHIFT_MASK, 2, GutterClick::Nothing},
        {2, GdkModifierType(0), 1, GutterClick::Nothing},
        {3, GDK_SHIFT_MASK, 1, GutterClick::Nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor::gutter_click(c.button, c.state, c.presses), c.expected)
            << c.button << " " << c.state << " " << c.presses;
}

// A reload that starts while another's text still goes in finds no
// bookmarks to take: each puts back only what it took out, whichever ends
// first, and a mark past the new text's end goes to its last line.
TEST(Bookmarks, OverlappingReloadsEachPutBackTheirOwn) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = base::sink_ref(editor::new_editor_view(config::default_settings()));
    editor::keep_bookmarks_through_reloads(view.get());
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    // A reference to the view's own list, so each check below sees what the reloads did to it.
    editor::Bookmarks& marks = editor::bookmarks(view.get());
    gtk_text_buffer_set_text(buffer, "a\nb\nc\nd", -1);
    editor::toggle_bookmark_at_line(view.get(), 3);
    editor::toggle_bookmark_at_line(view.get(), 1);

    editor::Document& document = editor::document(view.get());
    // Takes the bookmarks out of the list and returns a number by which end_reload() later finds
    // them.
    const uint64_t first = document.begin_reload();
    EXPECT_TRUE(marks.empty());
    gtk_text_buffer_set_text(buffer, "x", -1);
    // The first reload holds both bookmarks at this point, so this one has none to keep, and its
    // end leaves the list empty.
    const uint64_t second = document.begin_reload();
    gtk_text_buffer_set_text(buffer, "A\nB\nC", -1);
    document.end_reload(second);
    EXPECT_TRUE(marks.empty());
    document.end_reload(first);
    EXPECT_EQ(lines_of(buffer, marks), (std::vector<int>{1, 2}));
    // An end heard again, or of a reload never begun, changes nothing.
    document.end_reload(first);
    document.end_reload(first + 10);
    EXPECT_EQ(lines_of(buffer, marks), (std::vector<int>{1, 2}));
}

// The result is openers minus closers, without regard to strings or comments. "{{ // }" gives 2 -
// 1 = 1, and "} else {" gives 0, so such a line does not count as opening a block.
TEST(Folding, BraceBalanceCountsEveryBrace) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0}, {"if (a) {", 1}, {"} else {", 0}, {"}}", -2}, {"x = \"{\";", 1}, {"{{ // }", 1},
    };
    for (auto [text, balance] : cases) EXPECT_EQ(editor::brace_balance(text), balance) << text;
}

TEST(Folding, FoldHidesTheLinesInsideTheBlockOnly) {
    struct Case {
        const char* what;
        std::string text;
        int cursor_line;
        std::vector<int> hidden;
    };
    const Case cases[] = {
        {"the two lines inside", "x\nif (a) {\n  b;\n  c;\n}\ny", 1, {2, 3}},
        {"nested blocks count", "f() {\n  if (a) {\n  }\n\n}\n", 0, {1, 2, 3}},
        {"a brace in a string opens too", "s = \"{\";\na\nb\n}", 0, {1, 2}},
        {"closes on the next line", "{\n}\nx", 0, {}},
        {"balanced on its own line", "a { } b\nc\n}", 0, {}},
        {"never closed", "f {\na\nb", 0, {}},
        {"the last line", "a\nf {", 1, {}},
        {"a closing line opens nothing", "}\na\n}", 0, {}},
    };
    for (const Case& c : cases) {
        TestBuffer doc(c.text);
        doc.cursor_to_line(c.cursor_line);
        editor::fold_current(doc.get());
        EXPECT_EQ(hidden_lines(doc.get()), c.hidden) << c.what;
        // Folding must not touch the text itself; hidden lines are still part of what the document
        // holds.
        EXPECT_EQ(doc.text(), c.text) << c.what;
        editor::unfold_all(doc.get());
        EXPECT_EQ(hidden_lines(doc.get()), std::vector<int>{}) << c.what;
    }
}

TEST(Folding, UnfoldAllWithoutFoldsChangesNothing) {
    TestBuffer doc("a {\n}\n");
    editor::unfold_all(doc.get());
    // Looking for folds must not create the tag as a side effect.
    EXPECT_EQ(gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(doc.get()), "fold-hidden"), nullptr);
    EXPECT_EQ(doc.text(), "a {\n}\n");
    EXPECT_FALSE(doc.can_undo());
}

TEST(Folding, TextInsertedInsideAFoldStaysHidden) {
    const char* text = "f() {\n  a;\n  b;\n}\nx";
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*command)(GtkTextBuffer*);
        const char* shown;
    };
    const Case cases[] = {
        {"toggle comment", [](GtkTextBuffer* b) { editor::toggle_comment(b, "// "); },
         "// f() {\n// }\n// x"},
        {"indent", [](GtkTextBuffer* b) { editor::indent_lines(b, "\t"); }, "\tf() {\n\t}\n\tx"},
    };
    for (const Case& c : cases) {
        TestBuffer doc(text);
        editor::fold_current(doc.get());
        ASSERT_EQ(hidden_lines(doc.get()), (std::vector<int>{1, 2}));
        // The selection is in characters, so the length is counted in characters and not in bytes.
        // It reaches over the fold, and the command therefore changes hidden lines too.
        doc.select(0, int(g_utf8_strlen(text, -1)));
        c.command(doc.get());
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(doc.get(), &start, &end);
        // The last argument, FALSE, leaves out hidden characters, so this is the text as the user
        // sees it.
        EXPECT_EQ(base::take_string(gtk_text_buffer_get_text(doc.get(), &start, &end, FALSE)), c.shown)
            << c.what;
        EXPECT_EQ(hidden_lines(doc.get()), (std::vector<int>{1, 2})) << c.what;
        doc.undo();
        EXPECT_EQ(doc.text(), text) << c.what;
        // The iterators from before are invalid once undo has changed the buffer, so the bounds
        // are fetched again.
        gtk_text_buffer_get_bounds(doc.get(), &start, &end);
        EXPECT_EQ(base::take_string(gtk_text_buffer_get_text(doc.get(), &start, &end, FALSE)), "f() {\n}\nx")
            << c.what << ": still folded after Undo";
    }
}
