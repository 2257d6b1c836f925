/*
 * Checks that the focus layout is a temporary look laid over a view's normal one. Entering it
 * saves the view's look and hides the gutter, the minimap and the margin line; leaving it puts the
 * look back and drops the saved copy. Settings applied in between must update that copy, or
 * leaving would bring back outdated values. The tab view passes the mode on to its open views and
 * to documents opened later, and a change of font size computes the layout's spacing anew without
 * leaving it.
 */
#include "editor/focus/focus_layout.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/documents/opening.h"
#include "ui/focus/focus_mode.h"
#include "ui/window/apply_settings.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

using FocusLayoutTest = test::AppTest;

TEST_F(FocusLayoutTest, FocusLayoutRestoresTheLookAndSurvivesAppliedSettings) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    TessarinEditorView* view = ui::views(tabs).front().get();
    auto& s = editor::view_state(view);
    GtkSourceView* source = s.text_view;
    auto* text = GTK_TEXT_VIEW(source);

    // Turns on the margin line and the minimap, so the layout has something to hide and to bring
    // back.
    config::Settings settings = config::default_settings();
    settings.show_right_margin = true;
    settings.show_minimap = true;
    ui::apply_settings_to_view(tabs, settings);
    // Three different values, set after the settings are applied, so that a margin restored from
    // the wrong field or reset to a default would be noticed.
    gtk_text_view_set_left_margin(text, 3);
    gtk_text_view_set_right_margin(text, 5);
    gtk_text_view_set_pixels_inside_wrap(text, 7);
    // Read from the widgets before the layout is entered, so the later comparison doesn't depend
    // on what the editor saved for itself.
    const editor::SavedLook before = [&] {
        editor::SavedLook look;
        look.wrap_mode = gtk_text_view_get_wrap_mode(text);
        look.highlight_current_line = gtk_source_view_get_highlight_current_line(source);
        look.left_gutter_visible =
            gtk_widget_get_visible(GTK_WIDGET(gtk_source_view_get_gutter(source, GTK_TEXT_WINDOW_LEFT)));
        look.minimap_visible = gtk_widget_get_visible(GTK_WIDGET(s.minimap));
        return look;
    }();
    ASSERT_TRUE(before.minimap_visible);
    ASSERT_TRUE(gtk_source_view_get_show_right_margin(source));
    // A widget has no width until GTK has laid it out, so this runs the main loop until the view
    // has one; the layout is then entered on a view of real size.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(GTK_WIDGET(source)) > 0; }));

    editor::set_focus_layout(view, true);
    EXPECT_TRUE(editor::in_focus_layout(view));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(text), GTK_WRAP_WORD);
    EXPECT_FALSE(gtk_source_view_get_highlight_current_line(source));
    EXPECT_FALSE(gtk_source_view_get_show_right_margin(source));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(s.minimap)));
    EXPECT_FALSE(
        gtk_widget_get_visible(GTK_WIDGET(gtk_source_view_get_gutter(source, GTK_TEXT_WINDOW_LEFT))));
    // Equal margins keep the column of text centred, and 24 is the least they may be.
    EXPECT_GE(gtk_text_view_get_left_margin(text), 24);
    EXPECT_EQ(gtk_text_view_get_left_margin(text), gtk_text_view_get_right_margin(text));
    ASSERT_TRUE(editor::saved_look(view));

    editor::set_focus_layout(view, false);
    EXPECT_FALSE(editor::in_focus_layout(view));
    // The saved look exists just while the layout is on; a leftover copy could be taken for the
    // current look later.
    EXPECT_FALSE(editor::saved_look(view));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(text), before.wrap_mode);
    EXPECT_EQ(gtk_source_view_get_highlight_current_line(source), before.highlight_current_line);
    EXPECT_EQ(gtk_widget_get_visible(GTK_WIDGET(gtk_source_view_get_gutter(source, GTK_TEXT_WINDOW_LEFT))),
              before.left_gutter_visible);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(s.minimap)));
    EXPECT_EQ(gtk_text_view_get_left_margin(text), 3);
    EXPECT_EQ(gtk_text_view_get_right_margin(text), 5);
    EXPECT_EQ(gtk_text_view_get_pixels_inside_wrap(text), 7);
    EXPECT_TRUE(gtk_source_view_get_show_right_margin(source));

    // Settings applied in the focus layout: it stays, the saved look is the new one.
    editor::set_focus_layout(view, true);
    // The minimap is the telling setting here: it was on in the first look, so finding it off
    // after leaving shows that the new settings replaced that look.
    settings.word_wrap = true;
    settings.show_minimap = false;
    settings.font_size = 30;
    ui::apply_settings_to_view(tabs, settings);
    EXPECT_TRUE(editor::in_focus_layout(view));
    ASSERT_TRUE(editor::saved_look(view));
    EXPECT_EQ(editor::saved_look(view)->wrap_mode, GTK_WRAP_WORD);
    // The minimap is hidden in the layout either way, so the change can be seen in the saved look
    // but not on the widget.
    EXPECT_FALSE(editor::saved_look(view)->minimap_visible);
    // The font size isn't held back: it reaches the view while the layout is still on.
    EXPECT_EQ(s.font_size, 30u);
    editor::set_focus_layout(view, false);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(text), GTK_WRAP_WORD);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(s.minimap)));
}

TEST_F(FocusLayoutTest, FocusModeOfTheTabViewReachesOpenAndLaterViews) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    ASSERT_TRUE(tabs);
    TessarinEditorView* first = ui::views(tabs).front().get();

    ui::set_tabs_focus_layout(window, true);
    EXPECT_TRUE(editor::in_focus_layout(first));
    // Opened while the mode is on, the new view must enter the layout by itself; no second call is
    // made for it.
    ui::new_document(window);
    ASSERT_EQ(ui::views(tabs).size(), 2u);
    TessarinEditorView* second = ui::views(tabs).back().get();
    EXPECT_TRUE(editor::in_focus_layout(second));

    ui::set_tabs_focus_layout(window, false);
    // Both views have to leave, including the one that entered the layout on opening.
    for (const auto& view : ui::views(tabs)) EXPECT_FALSE(editor::in_focus_layout(view.get()));
}

TEST_F(FocusLayoutTest, ZoomLaysTheFocusLayoutOutAgainAtTheNewSize) {
    TESSARIN_REQUIRE_DISPLAY();
    auto window = open();
    // The margin above is read before the font changes, so the test compares two layouts of the
    // same view and needs no fixed size.
    ui::TabView* tabs = ui::tab_view_of(window);
    ASSERT_TRUE(tabs);
    TessarinEditorView* view = ui::views(tabs).front().get();
    auto* text = GTK_TEXT_VIEW(editor::view_state(view).text_view);
    ui::set_tabs_focus_layout(window, true);
    ASSERT_TRUE(editor::in_focus_layout(view));
    // The layout's space above the text grows with its font.
    const int before = gtk_text_view_get_top_margin(text);
    ui::change_font_size(window, 20);
    EXPECT_GT(gtk_text_view_get_top_margin(text), before);
    // Laying out again must not switch the mode off or bring back the normal wrapping.
    EXPECT_TRUE(editor::in_focus_layout(view));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(text), GTK_WRAP_WORD);
    ui::set_tabs_focus_layout(window, false);
}

}  // namespace
