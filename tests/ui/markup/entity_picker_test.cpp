/*
 * Checks the entity filter on its own, then drives the open picker through its widgets and
 * compares the document's text. The fixture reaches the search field and the rows by walking the
 * widget tree from the list in the picker's state. After setting a search text the tests wait for
 * the row count to settle before they send Enter, because Enter acts on the rows listed at that
 * moment.
 */
#include "ui/markup/entity_picker.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "editor/view/view_access.h"
#include "support/app.h"
#include "ui/window/main_window.h"

using namespace tessarin;
using Names = std::vector<std::string>;

// A query can match the name ("dash"), the character itself ("—") or differ in case ("AMP").
// Results keep the list's order, and a query without a match gives an empty list, not the full
// one.
TEST(EntityFilter, MatchesLabelOrTextIgnoringCase) {
    EXPECT_EQ(ui::matching_entities("").size(), 27u);
    EXPECT_EQ(ui::matching_entities("&").size(), 27u);
    EXPECT_EQ(ui::matching_entities("dash"), (Names{"&mdash;", "&ndash;"}));
    EXPECT_EQ(ui::matching_entities("—"), (Names{"&mdash;"}));
    EXPECT_EQ(ui::matching_entities("AMP"), (Names{"&amp;"}));
    EXPECT_EQ(ui::matching_entities("no such"), Names{});
}

namespace {

class EntityPickerTest : public test::WindowTest {
protected:
    // Found by position: the search field has to stay the sibling right before the scrolled window
    // that holds the list.
    GtkWidget* search(const ui::EntityPicker& state) {
        return gtk_widget_get_prev_sibling(
            gtk_widget_get_ancestor(GTK_WIDGET(state.list), GTK_TYPE_SCROLLED_WINDOW));
    }
    // Hidden children count too, so filtering has to take rows out of the list for this number to
    // fall.
    int rows(const ui::EntityPicker& state) {
        int n = 0;
        for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(state.list)); row;
             row = gtk_widget_get_next_sibling(row))
            ++n;
        return n;
    }
};

}  // namespace

TEST_F(EntityPickerTest, EnterInsertsTheFirstListedRowAndClosesThePicker) {
    TessarinEditorView* view = open_file(home_.work() / "p.html", "ab");
    ASSERT_TRUE(view);
    auto state = ui::show_entity_picker(window_);
    ASSERT_EQ(rows(*state), 27);
    GtkWidget* first = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(state->list, 0));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(first)), "&amp;    Ampersand &");

    gtk_editable_set_text(GTK_EDITABLE(search(*state)), "zzz");
    ASSERT_TRUE(test::run_until([&] { return rows(*state) == 0; }));
    g_signal_emit_by_name(search(*state), "activate");
    EXPECT_TRUE(state->picker.lock()) << "nothing to insert: the picker stays";
    EXPECT_EQ(editor::document_text(view), "ab");

    gtk_editable_set_text(GTK_EDITABLE(search(*state)), "dash");
    ASSERT_TRUE(test::run_until([&] { return rows(*state) == 2; }));
    // Row 1 is &ndash;. Selecting it shows that Enter takes row 0 whatever is selected.
    gtk_list_box_select_row(state->list, gtk_list_box_get_row_at_index(state->list, 1));
    g_signal_emit_by_name(search(*state), "activate");
    EXPECT_EQ(editor::document_text(view), "&mdash;ab");
    EXPECT_TRUE(test::run_until([&] { return !state->picker.lock(); }));
}

TEST_F(EntityPickerTest, ARowInsertsAtTheCursorAndKeepsTheSelection) {
    TessarinEditorView* view = open_file(home_.work() / "p.html", "abc");
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 0);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 2);
    // The cursor goes to 2 and the other end to 0, so the entity lands after "ab". Replacing the
    // selection would leave "&copy;c".
    gtk_text_buffer_select_range(buffer, &b, &a);
    auto state = ui::show_entity_picker(window_);
    g_signal_emit_by_name(state->list, "row-activated", gtk_list_box_get_row_at_index(state->list, 5));
    EXPECT_EQ(editor::document_text(view), "ab&copy;c");
    EXPECT_TRUE(test::run_until([&] { return !state->picker.lock(); }));
}
