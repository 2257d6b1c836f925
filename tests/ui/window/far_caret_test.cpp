// A jump far into a text the view has not measured yet: lines not measured
// have no height, so the place of the caret (or of the text's end) is
// reckoned too high, and each line measured above pushes it down. Once the
// measuring is done, the place jumped to must be on screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>

#include "editor/view/navigation.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/keys.h"
#include "support/text_layout.h"

using namespace tessarin;

namespace {

class FarCaret : public test::WindowTest {};

// Log lines of varied length, enough of them that the view measures them
// for seconds after the text went in, and under the size read whole.
std::string large_log() {
    std::string text;
    for (int i = 0; i < 50000; ++i) {
        text += "2026-12-18 09:00:00.123 INFO worker[" + std::to_string(i % 64) + "] request " +
                std::to_string(100000 + i) + " served in " + std::to_string(i % 900) + " ms";
        if (i % 3 == 0) text += " from /api/v1/items?id=" + std::to_string(i * 7 % 99991);
        text += '\n';
    }
    text += "the last line";
    return text;
}

bool line_visible(GtkTextView* text, GtkTextIter iter) {
    int line_y = 0, line_height = 0;
    gtk_text_view_get_line_yrange(text, &iter, &line_y, &line_height);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text, &visible);
    return line_height > 0 && line_y >= visible.y && line_y + line_height <= visible.y + visible.height;
}

// The most lines any frame showed at once while the view was recorded:
// lines not measured have no height, so a screen placed over them spans
// thousands of lines, and drawing them, their numbers and their spelling
// holds the window for seconds.
struct ShownLines {
    int most = 0;
    // Whether a frame showed the caret's line before every line was
    // measured, and in how many frames after that it was off the screen.
    bool caret_shown_early = false;
    bool caret_shown = false;
    int frames_caret_lost = 0;
};

void record_shown_lines(GtkTextView* text, std::shared_ptr<ShownLines> shown) {
    gtk_widget_add_tick_callback(
        GTK_WIDGET(text),
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            auto* text = GTK_TEXT_VIEW(widget);
            GdkRectangle visible;
            gtk_text_view_get_visible_rect(text, &visible);
            GtkTextIter top, bottom;
            gtk_text_view_get_line_at_y(text, &top, visible.y, nullptr);
            gtk_text_view_get_line_at_y(text, &bottom, visible.y + visible.height, nullptr);
            auto& most = static_cast<std::shared_ptr<ShownLines>*>(data)->get()->most;
            auto& shown = *static_cast<std::shared_ptr<ShownLines>*>(data)->get();
            most = std::max(most, gtk_text_iter_get_line(&bottom) - gtk_text_iter_get_line(&top) + 1);
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
            GtkTextIter caret;
            gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
            const bool measured = editor::text_measured(text);
            if (line_visible(text, caret)) {
                shown.caret_shown = true;
                if (!measured) shown.caret_shown_early = true;
            } else if (shown.caret_shown && !measured) {
                ++shown.frames_caret_lost;
            }
            return G_SOURCE_CONTINUE;
        },
        new std::shared_ptr<ShownLines>(std::move(shown)),
        [](gpointer data) { delete static_cast<std::shared_ptr<ShownLines>*>(data); });
}

int rows_on_screen(GtkTextView* text) {
    GtkTextIter first;
    gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(text), &first);
    int y = 0, row = 0;
    gtk_text_view_get_line_yrange(text, &first, &y, &row);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text, &visible);
    return visible.height / std::max(row, 1) + 1;
}

struct FarMove {
    const char* name;
    GtkMovementStep step;
    int count;
    int times;
};

}  // namespace

// Moves by key far into the text while its lines are still being measured:
// the caret ends on screen, and no frame on the way shows more lines than
// fit on the screen.
TEST_F(FarCaret, AMoveByKeyEndsWithTheCaretOnScreenWithoutDrawingUnmeasuredLines) {
    const std::string content = large_log();
    const FarMove moves[] = {
        {"the text's end", GTK_MOVEMENT_BUFFER_ENDS, 1, 1},
        {"five pages down", GTK_MOVEMENT_PAGES, 1, 5},
    };
    int n = 0;
    for (const FarMove& move : moves) {
        SCOPED_TRACE(move.name);
        TessarinEditorView* view =
            open_file(home_.work() / ("large" + std::to_string(n++) + ".log"), content);
        ASSERT_TRUE(view);
        ASSERT_TRUE(test::run_until([&] { return editor::document_text(view).size() == content.size(); }));
        GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(text)); }));
        gtk_widget_grab_focus(GTK_WIDGET(text));
        ASSERT_FALSE(editor::text_measured(text)) << "the view measured the text before the move";

        auto shown = std::make_shared<ShownLines>();
        record_shown_lines(text, shown);
        for (int i = 0; i < move.times; ++i)
            g_signal_emit_by_name(text, "move-cursor", move.step, move.count, FALSE);

        ASSERT_TRUE(test::run_until([&] { return editor::text_measured(text); }));
        ASSERT_TRUE(test::wait_for_text_layout(text));
        GtkTextIter caret;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
        gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
        EXPECT_GT(gtk_text_iter_get_line(&caret), 0);
        EXPECT_TRUE(line_visible(text, caret)) << "line " << gtk_text_iter_get_line(&caret) + 1;
        EXPECT_LE(shown->most, 2 * rows_on_screen(text));
        EXPECT_TRUE(shown->caret_shown_early) << "the caret came on screen only once every line was measured";
        EXPECT_EQ(shown->frames_caret_lost, 0);
    }
}

TEST_F(FarCaret, TheScrollBarAtItsEndShowsTheTextsEndOnceTheLinesAreMeasured) {
    const std::string content = large_log();
    TessarinEditorView* view = open_file(home_.work() / "large.log", content);
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view).size() == content.size(); }));
    GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(text)); }));
    ASSERT_FALSE(editor::text_measured(text)) << "the view measured the text before the scroll";

    // The bar's end is only the end of the lines measured so far.
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text));
    gtk_adjustment_set_value(adjustment,
                             gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment));

    ASSERT_TRUE(test::run_until([&] { return editor::text_measured(text); }));
    ASSERT_TRUE(test::wait_for_text_layout(text));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(text), &end);
    EXPECT_TRUE(line_visible(text, end)) << "line " << gtk_text_iter_get_line(&end) + 1;
}

// A click at the very end of the scroll bar's trough, as a user takes the
// bar to its end: the toolkit glides the slider's middle under the pointer,
// which at the end is the end of the lines measured so far. The glide is an
// animation, which the tests otherwise turn off.
TEST_F(FarCaret, AClickAtTheScrollBarsEndShowsTheTextsEndOnceTheLinesAreMeasured) {
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    const std::unique_ptr<GtkSettings, void (*)(GtkSettings*)> animations_off(
        settings, [](GtkSettings* s) { g_object_set(s, "gtk-enable-animations", FALSE, nullptr); });
    const std::string content = large_log();
    TessarinEditorView* view = open_file(home_.work() / "large.log", content);
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view).size() == content.size(); }));
    GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(text)); }));
    auto* scroller = GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(GTK_WIDGET(text), GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_TRUE(scroller);
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scroller);
    ASSERT_TRUE(
        test::run_until([&] { return gtk_widget_get_mapped(bar) && gtk_widget_get_height(bar) > 0; }));
    // Clicked once the measuring is under way, so that the bar's end is
    // well past the first screen and well before the text's end.
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text));
    ASSERT_TRUE(test::run_until([&] {
        return gtk_adjustment_get_upper(adjustment) > 20 * gtk_adjustment_get_page_size(adjustment);
    }));
    ASSERT_FALSE(editor::text_measured(text)) << "the view measured the text before the click";

    const double x = gtk_widget_get_width(bar) / 2.0, y = gtk_widget_get_height(bar) - 1;
    ASSERT_TRUE(test::move_pointer_to(bar, x, y));
    ASSERT_TRUE(test::click_at(bar, x, y));
    ASSERT_TRUE(test::run_until([&] { return gtk_adjustment_get_value(adjustment) > 0; }));
    ASSERT_FALSE(editor::text_measured(text)) << "the view measured the text before the click took effect";

    ASSERT_TRUE(test::run_until([&] { return editor::text_measured(text); }));
    ASSERT_TRUE(test::wait_for_text_layout(text));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(text), &end);
    EXPECT_TRUE(line_visible(text, end)) << "line " << gtk_text_iter_get_line(&end) + 1;
}
