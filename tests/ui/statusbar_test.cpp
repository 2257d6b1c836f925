/*
 * Checks the status bar by itself, outside any window: its first texts, the field that line
 * selections and cursors share, and the life of a message. Each test gets a new bar, changes it
 * through the ui functions and reads the labels back. The message test waits in real time, so it
 * takes several seconds.
 */
#include "ui/statusbar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/gobject.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// The bar has no parent widget, so bar_ is what keeps it alive, and resetting bar_ ends it.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // Sinking turns the floating reference into a real one, and adopting takes that one over
        // without adding a second, which would keep the bar alive after a reset.
        bar_ = base::adopt_ref(g_object_ref_sink(ui::new_status_bar()));
    }
    ui::StatusBar* bar() { return bar_.get(); }
    static std::string text(GtkLabel* label) { return gtk_label_get_text(label); }

    base::Ref<ui::StatusBar> bar_;
};

TEST_F(StatusBarTest, StartsWithTheFieldsInOrderAndTheirFirstTexts) {
    std::vector<GtkWidget*> children;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(bar())); c; c = gtk_widget_get_next_sibling(c))
        children.push_back(c);
    // The indexes below count hidden children too, so a field added or moved in the bar changes
    // these numbers.
    ASSERT_EQ(children.size(), 16u);
    EXPECT_EQ(children[0], GTK_WIDGET(ui::position_label(bar())));
    EXPECT_EQ(children[5], GTK_WIDGET(ui::message_label(bar())));
    EXPECT_EQ(children[9], GTK_WIDGET(ui::language_label(bar())));
    EXPECT_EQ(children[15], GTK_WIDGET(ui::indentation_label(bar())));

    EXPECT_EQ(text(ui::position_label(bar())), "Ln 1, Col 1");
    EXPECT_EQ(text(ui::language_label(bar())), "Plain Text");
    EXPECT_EQ(text(ui::encoding_field(bar())), "UTF-8");
    EXPECT_EQ(text(ui::line_ending_label(bar())), "LF");
    EXPECT_EQ(text(ui::indentation_label(bar())), "Spaces: 4");
    // The recording text is in place from the start; only the label's visibility says whether a
    // macro is being recorded.
    EXPECT_EQ(text(ui::recording_label(bar())), "\u25cf Recording macro");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::recording_label(bar()))));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::message_label(bar()))));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::git_label(bar()))));
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(bar()), "statusbar"));
}

TEST_F(StatusBarTest, SelectionFieldShowsLinesFromTwoAndCursorsReplaceThem) {
    ui::set_position(bar(), 12, 7);
    EXPECT_EQ(text(ui::position_label(bar())), "Ln 12, Col 7");

    ui::set_selected_lines(bar(), 2);
    EXPECT_EQ(text(ui::selection_label(bar())), "2 lines selected");
    ui::set_cursor_count(bar(), 1);
    EXPECT_EQ(text(ui::selection_label(bar())), "2 lines selected") << "one caret leaves the field alone";
    // From two cursors on, the count takes the place of the line count in the same label.
    ui::set_cursor_count(bar(), 3);
    EXPECT_EQ(text(ui::selection_label(bar())), "3 cursors");
    // A single line is not worth showing, so the field is emptied, even though it was showing
    // cursors.
    ui::set_selected_lines(bar(), 1);
    EXPECT_EQ(text(ui::selection_label(bar())), "");
}

// Two messages 4 s apart: the second stays 6 s after it was posted; the first
// message's time never hides it.
TEST_F(StatusBarTest, ANewerMessageReplacesTheTextAndRestartsTheTime) {
    GtkWidget* label = GTK_WIDGET(ui::message_label(bar()));
    ui::show_status_message(bar(), "first");
    EXPECT_TRUE(gtk_widget_get_visible(label));
    EXPECT_EQ(text(ui::message_label(bar())), "first");
    test::spin_for(4000ms);

    ui::show_status_message(bar(), "second");
    EXPECT_EQ(text(ui::message_label(bar())), "second");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(label), "second");
    // The first message's 6 s would have run out 1 s before the check below, so a visible label
    // means that its timeout was dropped.
    test::spin_for(3000ms);  // 7 s after the first message
    EXPECT_TRUE(gtk_widget_get_visible(label));

    // The second message has about 3 s left here, and the 4 s limit allows for a slow machine.
    EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(label); }, 4000ms));
    EXPECT_EQ(text(ui::message_label(bar())), "second") << "the text stays in the hidden label";
    EXPECT_FALSE(ui::message_pending(bar()));
}

TEST_F(StatusBarTest, PendingMessageTimeoutDiesWithTheBar) {
    ui::show_status_message(bar(), "soon gone");
    // The pending timeout must not own the bar: if it held a reference, the weak one could still
    // be locked after the reset.
    base::WeakRef<ui::StatusBar> weak(bar());
    bar_.reset();
    EXPECT_FALSE(weak.lock());
    // A null bar is accepted and the message dropped.
    ui::show_status_message(nullptr, "ignored");
    test::spin_for(10ms);
}

}  // namespace
