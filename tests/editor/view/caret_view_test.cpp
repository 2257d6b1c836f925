/*
 * Checks which carets merge, where extra carets and their selections are drawn, how an x position
 * maps to a text position, and how misspelled words are underlined. The merging, width and bounds
 * tests call plain functions with tables of numbers and need no view. The others lay text out in a
 * shown view and compare the computed shapes with the positions GTK reports for the same offsets,
 * so they don't depend on the font. Where merging matters, a test adds its carets first and then
 * calls normalize_carets.
 */
#include "editor/view/caret_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/view/caret_view_fixture.h"
#include "editor/spelling/spelling.h"
#include "editor/view/document.h"

using namespace tessarin;
using Range = std::pair<int32_t, int32_t>;

// The function answers with one flag per extra, true for those to remove. An extra is held against
// the main range and the extras before it, so order decides: an empty caret on the edge of an
// earlier selection goes ({1, 4} then {4, 4}), while a selection with an earlier empty caret at
// its end stays ({4, 4} then {1, 4}). Selections that just touch, like {1, 4} and {4, 7}, both
// stay. A range may run backwards: {6, 2} equals {2, 6}.
TEST(CaretMerging, EarlierCaretsAndTheMainCursorWin) {
    struct Case {
        const char* what;
        Range main;
        std::vector<Range> extras;
        std::vector<bool> dropped;
    } cases[] = {
        {"at the main cursor", {3, 3}, {{3, 3}}, {true}},
        {"two empty carets at one place", {0, 0}, {{5, 5}, {5, 5}}, {false, true}},
        {"empty at the main selection's end", {10, 20}, {{20, 20}}, {true}},
        {"empty at the main selection's start", {10, 20}, {{10, 10}}, {true}},
        {"selection touching the main selection", {10, 20}, {{20, 30}}, {false}},
        {"touching selections both kept", {0, 0}, {{1, 4}, {4, 7}}, {false, false}},
        {"selection before an empty caret inside it", {0, 0}, {{10, 20}, {15, 15}}, {false, true}},
        {"selection after an empty caret inside it", {0, 0}, {{15, 15}, {10, 20}}, {false, true}},
        {"empty caret at a later selection's end", {0, 0}, {{4, 4}, {1, 4}}, {false, false}},
        {"empty caret after a selection ending there", {0, 0}, {{1, 4}, {4, 4}}, {false, true}},
        {"equal selections", {0, 0}, {{2, 6}, {6, 2}}, {false, true}},
        {"overlapping selections", {0, 0}, {{2, 6}, {5, 9}}, {false, true}},
        {"selection over the main cursor", {5, 5}, {{2, 8}}, {true}},
        {"selection with the main cursor at its end", {8, 8}, {{2, 8}}, {false}},
        {"a dropped caret leaves no trace", {0, 0}, {{2, 8}, {4, 6}, {5, 5}}, {false, true, true}},
        {"containing a later-kept one is checked against all",
         {0, 0},
         {{1, 2}, {5, 6}, {9, 10}, {0, 12}},
         {false, false, false, true}},
        {"backwards selections", {0, 0}, {{9, 3}, {3, 1}, {12, 9}}, {false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::overlapping_carets(c.main, c.extras), c.dropped) << c.what;
}

// The table pins both limits: heights 0 and 11 give 1.5 and height 36 gives 3.5, the widths that
// the bounds test below uses as the thinnest and the thickest line.
TEST(CaretDrawing, UnderlineWidthFollowsTheLineHeight) {
    struct Case {
        double height;
        double width;
    } cases[] = {{11, 1.5}, {18, 2.0}, {27, 3.0}, {36, 3.5}, {0, 1.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(editor::underline_width(c.height), c.width) << c.height;
}

namespace {

class CaretView : public test::ShownView {};

}  // namespace

TEST_F(CaretView, NormalizingDeletesMergedCaretsAndBlocksCompletionWhileCaretsExist) {
    set_text("one two three");
    std::vector<std::pair<uint32_t, uint32_t>> reported;
    auto listener = editor::document(view_.get()).cursor_moved.connect([&](uint32_t line, uint32_t column) {
        reported.emplace_back(line, column);
    });
    add(0);
    // Copies the holder of the mark, because the merge removes the extra it belongs to and the
    // mark is asked afterwards whether the buffer has deleted it.
    auto mark = editor::extra_carets(carets_).back().insert;
    editor::normalize_carets(view_.get());
    EXPECT_EQ(extra_count(), 0u) << "a caret at the main cursor merges away";
    EXPECT_TRUE(gtk_text_mark_get_deleted(mark.get()));
    EXPECT_FALSE(editor::completion_blocked(view_.get()));
    // One report arrives although the main cursor has not moved. Offset 0 is reported as (1, 1),
    // so line and column both count from 1.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(1u, 1u));

    add(4);
    editor::normalize_carets(view_.get());
    EXPECT_EQ(extra_count(), 1u);
    EXPECT_TRUE(editor::completion_blocked(view_.get()));
    editor::clear_extra_carets(view_.get());
    EXPECT_EQ(extra_count(), 0u);
    EXPECT_FALSE(editor::completion_blocked(view_.get()));
}

TEST_F(CaretView, CaretsSwallowedByADeletionMergeAway) {
    set_text("abcdefgh");
    add(2);
    add(4);
    add(6);
    editor::normalize_carets(view_.get());
    // Deleting offsets 1 to 7 leaves "ah" and pulls the marks at 2, 4 and 6 together at 1.
    // Normalizing keeps one of the three; the main cursor at 0 is a different place and stays
    // apart.
    GtkTextIter a = at(1), b = at(7);
    gtk_text_buffer_delete(buffer(), &a, &b);
    editor::normalize_carets(view_.get());
    EXPECT_EQ(carets(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

TEST_F(CaretView, AThreeLineSelectionIsThreeRectanglesTheFirstTwoCoveringTheLineBreak) {
    set_text("abc\ndefgh\nij\n");
    GtkTextIter end = at(13);
    gtk_text_buffer_place_cursor(buffer(), &end);
    add(11, 1);  // from "b" to after "i"
    const int break_width = 6;
    auto shapes = editor::extra_caret_shapes(carets_);
    ASSERT_EQ(shapes.selections.size(), 3u);
    // Line starts are at offsets 0, 4 and 10. The first two lines are selected through their
    // breaks, so their rectangles reach 6 pixels past the line end; the last stops at the left
    // edge of "j", where the selection ends.
    const GdkRectangle b = location(1), line_end_1 = location(3), d = location(4), line_end_2 = location(9),
                       i = location(10), j = location(11);
    EXPECT_EQ(shapes.selections[0].x, b.x);
    EXPECT_EQ(shapes.selections[0].width, line_end_1.x - b.x + break_width);
    EXPECT_EQ(shapes.selections[1].x, d.x);
    EXPECT_EQ(shapes.selections[1].width, line_end_2.x - d.x + break_width);
    EXPECT_EQ(shapes.selections[2].x, i.x);
    EXPECT_EQ(shapes.selections[2].width, j.x - i.x);
    // Selection rectangles take the full height of the line from get_line_yrange, so those of
    // neighbouring lines meet without a gap. The caret checked below takes the height of its text
    // position instead.
    for (int k = 0; k < 3; ++k) {
        int y = 0, height = 0;
        GtkTextIter line;
        gtk_text_buffer_get_iter_at_line(buffer(), &line, k);
        gtk_text_view_get_line_yrange(text_view(), &line, &y, &height);
        EXPECT_EQ(shapes.selections[size_t(k)].y, y) << k;
        EXPECT_EQ(shapes.selections[size_t(k)].height, height) << k;
    }
    // The extra caret is drawn at its insert end, offset 11. The main cursor at 13 is not among
    // these shapes.
    ASSERT_EQ(shapes.carets.size(), 1u);
    EXPECT_EQ(shapes.carets[0].x, j.x);
    EXPECT_EQ(shapes.carets[0].width, 2);
    EXPECT_EQ(shapes.carets[0].height, j.height);
}

TEST_F(CaretView, ASelectionOfOnlyALineBreakIsTheBreakWide) {
    // The selection ends at the very start of the second line.
    set_text("ab\ncd");
    // Offset 2 is the line break and 3 is the "c" after it. Nothing on the second line is
    // selected, so that line adds no rectangle of zero width.
    add(3, 2);
    auto shapes = editor::extra_caret_shapes(carets_);
    ASSERT_EQ(shapes.selections.size(), 1u);
    EXPECT_EQ(shapes.selections[0].width, 6) << "only the line break";
    editor::clear_extra_carets(view_.get());
    add(2, 2);
    shapes = editor::extra_caret_shapes(carets_);
    EXPECT_TRUE(shapes.selections.empty());
}

TEST_F(CaretView, CaretShapesFollowEditsAndMovesMadeAfterTheLastDrawing) {
    set_text("ab\ncd\nef\n");
    add(4);
    add(1);
    // The extras keep the order they were added in, index 0 at offset 4 and index 1 at offset 1,
    // while the shapes come out in document order. The indexes used below depend on this.
    editor::normalize_carets(view_.get());
    // Where the carets are drawn, in document order.
    auto drawn = [&] {
        std::vector<std::pair<int, int>> out;
        for (const GdkRectangle& r : editor::extra_caret_shapes(carets_).carets) out.emplace_back(r.x, r.y);
        return out;
    };
    auto expected = [&](std::vector<int> offsets) {
        settle();
        std::vector<std::pair<int, int>> out;
        for (int offset : offsets) out.emplace_back(location(offset).x, location(offset).y);
        return out;
    };
    EXPECT_EQ(drawn(), expected({1, 4}));

    // Text put in by anything but the caret commands.
    GtkTextIter start = at(0);
    // Three characters go in before both carets, so their marks move from 1 and 4 to 4 and 7 with
    // no caret function being called.
    gtk_text_buffer_insert(buffer(), &start, "xx\n", -1);
    EXPECT_EQ(drawn(), expected({4, 7}));

    GtkTextIter to = at(10);
    // Index 1 is the caret now at 4. Moving it to 10 puts it behind index 0, which stays at 7, so
    // the drawing order of the two is reversed.
    editor::move_caret_marks(carets_, editor::CaretRef::extra(1), &to, &to);
    EXPECT_EQ(drawn(), expected({7, 10}));

    editor::remove_extra_caret(carets_, 0);
    EXPECT_EQ(drawn(), expected({10}));
}

TEST_F(CaretView, XOnALineFindsTheClosestPositionAndTheEarlierOfTwo) {
    set_text("a\nabcdef");
    GtkTextIter short_line = at(0), long_line = at(2);
    // To the right of both lines, so the search has to stop at the end of the given line and not
    // run on into the next.
    const int far_right = location(7).x + 200;
    GtkTextIter found = editor::iter_at_x_on_line(text_view(), &short_line, far_right);
    EXPECT_EQ(gtk_text_iter_get_offset(&found), 1) << "the short line's end";

    const int c = location(4).x, d = location(5).x;
    found = editor::iter_at_x_on_line(text_view(), &long_line, c + 1);
    EXPECT_EQ(gtk_text_iter_get_offset(&found), 4);
    found = editor::iter_at_x_on_line(text_view(), &long_line, d - 1);
    EXPECT_EQ(gtk_text_iter_get_offset(&found), 5);
    // An exact midpoint between "c" and "d" exists in whole pixels only when their distance is
    // even.
    if ((d - c) % 2 == 0) {
        found = editor::iter_at_x_on_line(text_view(), &long_line, (c + d) / 2);
        EXPECT_EQ(gtk_text_iter_get_offset(&found), 4) << "a tie goes to the earlier position";
    } else {
        // Characters an odd number of pixels wide: a tie is between the
        // start and the end of "abc" only when their distance is even.
        const int a = location(2).x, cc = location(4).x;
        ASSERT_EQ((cc - a) % 2, 0);
        GtkTextIter mid = editor::iter_at_x_on_line(text_view(), &long_line, (a + cc) / 2);
        EXPECT_EQ(gtk_text_iter_get_offset(&mid), 3);
    }
}

TEST_F(CaretView, AMisspelledWordWrappedOverTwoLinesGetsTwoSegments) {
    gtk_text_view_set_wrap_mode(text_view(), GTK_WRAP_CHAR);
    // Without a blank inside it the word can be broken between characters only, hence
    // GTK_WRAP_CHAR above. It covers offsets 3 to 203.
    const std::string word(200, 'x');
    set_text("ok " + word);
    // As the view's window gives it.
    editor::add_misspelled_tag(view_.get());
    GtkTextIter start = at(3), end = at(203);
    gtk_text_buffer_apply_tag_by_name(buffer(), "misspelled", &start, &end);
    // set_text has waited just for the last line to have a height. The wrapping shows once the
    // word's end lies lower than its start.
    ASSERT_TRUE(test::run_until([&] {
        test::drain_main_context();
        return location(203).y > location(3).y;
    }));
    auto underline = editor::misspelling_underline(text_view());
    // As many segments as display lines the word covers, each on its own bottom.
    int display_lines = 1;
    // Each change of y between neighbouring characters begins another display line, so the count
    // follows the font and the window's width.
    for (int k = 4; k < 203; ++k)
        if (location(k).y != location(k - 1).y) ++display_lines;
    ASSERT_GE(display_lines, 2);
    ASSERT_EQ(underline.segments.size(), size_t(display_lines));
    EXPECT_LT(underline.segments[0].bottom, underline.segments[1].bottom);
    EXPECT_EQ(underline.segments[0].x0, location(3).x);
    EXPECT_DOUBLE_EQ(underline.width, editor::underline_width(location(3).height));
}

TEST_F(CaretView, NothingIsUnderlinedWithoutMisspelledRuns) {
    set_text("fine words");
    EXPECT_TRUE(editor::misspelling_underline(text_view()).segments.empty());
    // The width is 0 here, not the minimum of 1.5 that underline_width gives even for height 0.
    EXPECT_EQ(editor::misspelling_underline(text_view()).width, 0);
}

// Each segment is drawn on a surface of its own bounds, which clip it: the
// whole wave, caps and joins included, must lie inside them.
TEST(UnderlineBounds, HoldTheWholeWave) {
    struct Case {
        editor::UnderlineSegment segment;
        double line_width;
    };
    const Case cases[] = {
        {{10, 60, 20, 1.5}, 1.5},         // the thinnest line
        {{0.5, 400.25, 33.5, 3.5}, 3.5},  // the thickest, at fractional pixels
        {{7, 9, 16, 2}, 2},               // a run of one narrow character
        {{-5, 20, 3, 1.5}, 3.5},          // a pass wider than the segment's own
    };
    for (const Case& c : cases) {
        // A recording surface created without extents is unbounded, so nothing is clipped and the
        // ink extents measure the whole stroke.
        cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* cr = cairo_create(surface);
        editor::stroke_underline(cr, c.segment, c.line_width);
        cairo_destroy(cr);
        double x, y, w, h;
        cairo_recording_surface_ink_extents(surface, &x, &y, &w, &h);
        cairo_surface_destroy(surface);
        const graphene_rect_t b = editor::underline_bounds(c.segment, c.line_width);
        SCOPED_TRACE(testing::Message() << "segment " << c.segment.x0 << ".." << c.segment.x1 << " at "
                                        << c.segment.bottom << ", width " << c.line_width);
        // An empty drawing would meet the four checks below without proving anything.
        ASSERT_GT(w, 0);
        EXPECT_GE(x, b.origin.x);
        EXPECT_GE(y, b.origin.y);
        EXPECT_LE(x + w, b.origin.x + b.size.width);
        EXPECT_LE(y + h, b.origin.y + b.size.height);
        // Bounded to the segment's own line, not the view.
        EXPECT_LE(b.size.height, 4 * c.segment.width + c.line_width + 4);
    }
}
