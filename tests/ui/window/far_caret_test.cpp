// A jump far into a text the view has not measured yet: lines not measured
// have no height, so the place of the caret (or of the text's end) is
// reckoned too high, and each line measured above pushes it down. Once the
// measuring is done, the place jumped to must be on screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view/navigation.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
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

}  // namespace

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
