// Opening the bottom panel shortens the document above it; the caret's
// line, on screen before, stays on screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view/navigation.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "ui/build/build_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

using namespace tessarin;

namespace {

class PanelCaret : public test::WindowTest {};

}  // namespace

// Places the caret near the lower edge of a long document, opens the panel, and checks that the
// caret is still visible once the text has become shorter.
TEST_F(PanelCaret, TheCaretsLineNearTheBottomStaysInViewWhenThePanelOpens) {
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    std::string content;
    // Long enough that the text has to scroll and the caret's line can fall below a shorter view.
    for (int i = 1; i <= 400; ++i) content += "line " + std::to_string(i) + "\n";
    TessarinEditorView* view = open_file(home_.work() / "long.txt", content);
    ASSERT_TRUE(view && test::run_until([&] { return editor::document_text(view) == content; }));
    GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
    TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
    ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(panel)));
    // The visible rectangle and line positions below mean something only once the text is on
    // screen and measured.
    ASSERT_TRUE(test::run_until(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(text)) && editor::text_measured(text); }));

    // The caret on the second line from the bottom of what is shown.
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text, &visible);
    GtkTextIter near_bottom;
    int line_top = 0;
    // The last visible pixel row, in buffer coordinates: a top of 0 and a height of 600 give 599.
    gtk_text_view_get_line_at_y(text, &near_bottom, visible.y + visible.height - 1, &line_top);
    // The line at the edge may be cut off, so the caret goes one line higher.
    ASSERT_TRUE(gtk_text_iter_backward_line(&near_bottom));
    gtk_text_buffer_place_cursor(gtk_text_view_get_buffer(text), &near_bottom);
    ASSERT_TRUE(editor::cursor_is_visible(text));
    const int shown_height = visible.height;

    ui::BuildPanel* build = ui::build_panel(window_.get());
    ui::WindowShell& shell = ui::window_shell(window_.get());
    shell.add_page(ui::BUILD_PAGE_ID, "Build", build->page.get());
    ASSERT_TRUE(shell.show_page(ui::BUILD_PAGE_ID));
    // The text, laid out again below the panel, is shorter.
    ASSERT_TRUE(test::run_until([&] {
        // Waits for the new layout itself; checked sooner, the caret would pass on the old height.
        GdkRectangle now;
        gtk_text_view_get_visible_rect(text, &now);
        return gtk_widget_get_mapped(GTK_WIDGET(panel)) && now.height < shown_height;
    }));
    // Polled, because the scroll may follow the new layout.
    EXPECT_TRUE(test::run_until([&] { return editor::cursor_is_visible(text); }));
}
