// The line commands on a buffer: moving, duplicating and deleting lines,
// comments, indentation, and the readings of an indentation width.

#include "editor/editing/line_commands.h"

#include <gtest/gtest.h>

#include "editor/view/buffer_fixture.h"

using namespace tessarin;
using editor::LineDirection;
using test::TestBuffer;

namespace {

// Offsets count from the start of the whole text, line ends included, so a CRLF adds two.
struct MoveCase {
    const char* what;
    std::string text;
    int cursor;  // offset
    LineDirection direction;
    std::string expected;
    int cursor_after;  // offset
};

}  // namespace

// The expected cursor is the new start of its line plus the old column. In "down past it, longer"
// offset 3 is column 1 of "ab"; after the move "ab" starts at 5, so the cursor belongs at 6.
TEST(LineCommands, MoveLine) {
    // The cursor goes with its line and keeps its column.
    const MoveCase cases[] = {
        {"up", "a\nb\nc", 3, LineDirection::Up, "b\na\nc", 1},
        {"down", "a\nb\nc", 0, LineDirection::Down, "b\na\nc", 2},
        {"down before a final line end", "a\nb\n", 0, LineDirection::Down, "b\na\n", 2},
        {"up from line 0", "a\nb", 1, LineDirection::Up, "a\nb", 1},
        {"down from the last line", "a\nb", 2, LineDirection::Down, "a\nb", 2},
        // A last line without a line end keeps the document ending without one.
        {"up, the last line without a line end", "a\nb", 3, LineDirection::Up, "b\na", 1},
        {"down past the last line without a line end", "a\nb", 0, LineDirection::Down, "b\na", 2},
        {"down past it, longer", "x\nab\ncd", 3, LineDirection::Down, "x\ncd\nab", 6},
        // The empty line after a final line end is not a line to trade with.
        {"down past the empty last line", "a\nb\n", 2, LineDirection::Down, "a\nb\n", 2},
        {"up from the empty last line", "a\n", 2, LineDirection::Up, "a\n", 2},
        {"CRLF lines", "a\r\nbc\r\n", 4, LineDirection::Up, "bc\r\na\r\n", 1},
    };
    for (const MoveCase& c : cases) {
        TestBuffer doc(c.text);
        doc.place_cursor(c.cursor);
        editor::move_line(doc.get(), c.direction);
        EXPECT_EQ(doc.text(), c.expected) << c.what;
        // Both ends at one offset also proves that the move leaves nothing selected.
        EXPECT_EQ(doc.selection(), std::make_pair(c.cursor_after, c.cursor_after)) << c.what;
        // A move that has nowhere to go must not record an undo step, or the next undo would seem
        // to do nothing. There is then nothing to take back, so the rest is skipped.
        if (c.expected == c.text) {
            EXPECT_FALSE(doc.can_undo()) << c.what;
            continue;
        }
        // A move edits the text in more than one place, yet a single undo has to restore it and
        // leave the history empty.
        doc.undo();
        EXPECT_EQ(doc.text(), c.text) << c.what << ": one undo step";
        EXPECT_FALSE(doc.can_undo()) << c.what;
    }
}

TEST(LineCommands, RepeatedMovesCarryTheLineFurtherAndTheSelectionStaysOnItsText) {
    TestBuffer doc("1\n2\n3\n4\n");
    for (int i = 0; i < 3; ++i) editor::move_line(doc.get(), LineDirection::Down);
    EXPECT_EQ(doc.text(), "2\n3\n4\n1\n");
    EXPECT_EQ(doc.cursor_line(), 3);
    for (int i = 0; i < 3; ++i) editor::move_line(doc.get(), LineDirection::Up);
    EXPECT_EQ(doc.text(), "1\n2\n3\n4\n");
    EXPECT_EQ(doc.cursor_line(), 0);

    TestBuffer inside("ab\ncd\nef");
    // Offsets 3 to 5 cover "cd". Once the line is on top the same two characters lie at 0 to 2.
    inside.select(3, 5);
    editor::move_line(inside.get(), LineDirection::Up);
    EXPECT_EQ(inside.text(), "cd\nab\nef");
    EXPECT_EQ(inside.selection(), std::make_pair(0, 2)) << "a selection in the line goes with it";

    // Only the cursor's line moves; the selection's other end stays on its text.
    TestBuffer lines("a\nb\nc\nd");
    lines.select(0, 5);  // lines 0 to 2, the cursor on line 2
    // The cursor stands behind "c" at offset 5. "d" and its line feed go above that line, which
    // pushes the cursor two further, to 7, while the other end stays at 0 on "a".
    editor::move_line(lines.get(), LineDirection::Down);
    EXPECT_EQ(lines.text(), "a\nb\nd\nc");
    EXPECT_EQ(lines.selection(), std::make_pair(0, 7));
    lines.undo();
    EXPECT_EQ(lines.text(), "a\nb\nc\nd");
    EXPECT_FALSE(lines.can_undo());
}

// The copy goes in below the cursor's line, so the offset usually holds. At the very end of "a\nb"
// there is no line feed between cursor and copy, and the cursor goes from 3 to 5, the end of the
// copy. After a deletion the cursor stands where the deleted line began.
TEST(LineCommands, DuplicateAndDeleteLine) {
    struct Case {
        const char* what;
        // Both commands take just the buffer, so a plain function pointer lets them share one
        // table.
        void (*command)(GtkTextBuffer*);
        std::string text;
        int cursor;
        std::string expected;
        int cursor_after;  // offset
    };
    const Case cases[] = {
        {"duplicate goes below", editor::duplicate_line, "a\nb\n", 1, "a\na\nb\n", 1},
        {"duplicate the last line without a line end", editor::duplicate_line, "a\nb", 2, "a\nb\nb", 2},
        {"duplicate at the very end follows the copy", editor::duplicate_line, "a\nb", 3, "a\nb\nb", 5},
        {"duplicate the empty last line", editor::duplicate_line, "a\n", 2, "a\n\n", 3},
        {"delete the only line", editor::delete_line, "only", 2, "", 0},
        {"delete the last line leaves an empty one", editor::delete_line, "a\nb", 3, "a\n", 2},
        {"delete a middle line", editor::delete_line, "a\nb\nc", 2, "a\nc", 2},
        {"delete an empty document", editor::delete_line, "", 0, "", 0},
    };
    for (const Case& c : cases) {
        TestBuffer doc(c.text);
        doc.place_cursor(c.cursor);
        c.command(doc.get());
        EXPECT_EQ(doc.text(), c.expected) << c.what;
        EXPECT_EQ(doc.selection().first, c.cursor_after) << c.what;
        // This is the deletion in an empty document: with no change made, there is no undo to try.
        if (c.expected == c.text) continue;
        doc.undo();
        EXPECT_EQ(doc.text(), c.text) << c.what;
        EXPECT_FALSE(doc.can_undo()) << c.what;
    }
}

// Commenting and uncommenting are not mirror images. The prefix goes in at column 0, but a marker
// is also found behind indentation, and one space after it goes too if present: "  // x" becomes "
// x" and "#x" becomes "x". Each line is judged by itself and a line of blanks is passed over, so
// one run can uncomment some lines and comment others.
TEST(LineCommands, ToggleComment) {
    struct Case {
        const char* what;
        std::string_view prefix;
        std::string text;
        std::pair<int, int> selected;  // equal: the cursor alone
        std::string expected;
    };
    const Case cases[] = {
        {"the prefix goes before the indentation", "# ", "    echo", {5, 5}, "#     echo"},
        {"and comes out again", "# ", "#     echo", {0, 0}, "    echo"},
        {"a marker without its space", "# ", "#x", {0, 0}, "x"},
        {"a lone marker", "# ", "#", {1, 1}, ""},
        {"indented commented line", "// ", "  // x\n", {0, 0}, "  x\n"},
        {"each line flips its own state", "# ", "# a\n\t\nb", {0, 6}, "a\n\t\n# b"},
        {"a selection ending at a line start takes that line", "-- ", "a\nb\nc", {0, 2}, "-- a\n-- b\nc"},
        {"blank line alone", "# ", "   ", {1, 1}, "   "},
        {"text after the marker stays", "// ", "//// x", {0, 0}, "// x"},
    };
    for (const Case& c : cases) {
        TestBuffer doc(c.text);
        doc.select(c.selected.first, c.selected.second);
        editor::toggle_comment(doc.get(), c.prefix);
        EXPECT_EQ(doc.text(), c.expected) << c.what;
        // Only the line of blanks gets here unchanged, so it has no undo step to check.
        if (c.expected == c.text) continue;
        doc.undo();
        EXPECT_EQ(doc.text(), c.text) << c.what;
        EXPECT_FALSE(doc.can_undo()) << c.what;
    }
}

// The name must match as a whole and in its exact case: "python 3" gives "# ", but "python 3.x"
// and "Python" get "// ", as the empty name does.
TEST(LineCommands, CommentPrefixesFollowTheWholeLanguageName) {
    const std::pair<const char*, const char*> cases[] = {
        {"sh", "# "},       {"python 3", "# "},    {"desktop entry", "# "}, {"lua", "-- "},
        {"latex", "% "},    {"clojure", "; "},     {"vb.net", "' "},        {"html", "// "},
        {"c", "// "},       {"plain text", "// "}, {"python 3.x", "// "},   {"python", "# "},
        {"python 2", "# "}, {".desktop", "# "},    {".ini", "# "},          {"", "// "},
        {"Python", "// "},
    };
    for (auto [name, prefix] : cases) EXPECT_EQ(editor::line_comment_prefix(name), prefix) << name;
}

// The line where the selection ends is indented even though nothing on it is selected, and empty
// lines get the tab too, unlike in toggle_comment. All four insertions form one undo step.
TEST(LineCommands, IndentAndUnindent) {
    TestBuffer doc("a\n\nb\nc");
    doc.select(0, 5);  // ends at the start of line 3
    editor::indent_lines(doc.get(), "\t");
    EXPECT_EQ(doc.text(), "\ta\n\t\n\tb\n\tc");
    doc.undo();
    EXPECT_FALSE(doc.can_undo());

    // One level goes: up to four spaces, or fewer spaces with the tab that follows them. "  \tx"
    // loses both spaces and the tab, but in "    \tx" the four spaces already make up the level,
    // so the tab stays.
    const std::pair<std::string, std::string> unindent[] = {
        {"      x", "  x"}, {"  \tx", "x"}, {"\t\tx", "\tx"},  {"   ", ""},    {"x", "x"},
        {"    \tx", "\tx"}, {"", ""},       {" \t\tx", "\tx"}, {"     ", " "},
    };
    for (const auto& [text, expected] : unindent) {
        TestBuffer one(text);
        editor::unindent_lines(one.get(), 4);
        EXPECT_EQ(one.text(), expected) << '"' << text << '"';
    }
    TestBuffer lines("    a\n  b\nc");
    // The selection spans the whole text. The lines lose four, two and no spaces, each as many as
    // it has up to the width, and one undo brings them all back.
    lines.select(0, 11);
    editor::unindent_lines(lines.get(), 4);
    EXPECT_EQ(lines.text(), "a\nb\nc");
    lines.undo();
    EXPECT_FALSE(lines.can_undo());
}

// The run ends at the first other character, so trailing spaces do not count, and a no-break space
// in front gives an empty result.
TEST(LineCommands, LeadingWhitespaceIsSpacesAndTabsOnly) {
    EXPECT_EQ(editor::leading_whitespace(" \t x"), " \t ");
    EXPECT_EQ(editor::leading_whitespace("x  "), "");
    EXPECT_EQ(editor::leading_whitespace("\u00a0x"), "");
}

// Widths run from 1 to 32. Unlike parse_column_number, this reading allows no blanks around the
// number and reports bad input as nullopt instead of a usable default. 4294967296 is one more than
// 32 bits hold and must be refused, not wrapped round to 0.
TEST(LineCommands, IndentWidthsAreReadStrictly) {
    for (const char* bad :
         {"x", "", "0", "33", "4294967296", "+", "-8", "8 ", " 8", "8x", "99999999999999999999"})
        EXPECT_EQ(editor::parse_indent_width(bad), std::nullopt) << '"' << bad << '"';
    const std::pair<const char*, uint32_t> good[] = {{"+8", 8}, {"8", 8}, {"1", 1}, {"32", 32}, {"004", 4}};
    for (auto [text, width] : good) EXPECT_EQ(editor::parse_indent_width(text), width) << text;
}
