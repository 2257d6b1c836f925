/*
 * Checks that one edit made at many carets reaches the accessibility bridge as a single change,
 * and that the bridge hears later edits again. Counting handlers on the buffer take the bridge's
 * place, and start() sets up text and carets before resetting the count. The tests then edit, undo
 * and redo, comparing the text with the count, which keeps adding up until it is reset.
 */
#include "editor/quiet_access.h"

#include <gtest/gtest.h>

#include "editor/caret_view_fixture.h"
#include "editor/cursors.h"

using namespace tessarin;

namespace {

// The toolkit's bridge connects to the buffer with the record it keeps on
// the text view; a stand-in record and handler show what the bridge hears.
class QuietAccess : public test::ShownView {
protected:
    void SetUp() override {
        ShownView::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the widgets are used.
        if (HasFatalFailure()) return;
        gtk_widget_grab_focus(text_widget());
        g_object_set_data(G_OBJECT(text_view()), "accessible-text-data", &bridge_);
        g_signal_connect_after(buffer(), "insert-text",
                               G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, char*, int, gpointer heard) {
                                   ++*static_cast<int*>(heard);
                               }),
                               &bridge_);
        g_signal_connect_after(buffer(), "delete-range",
                               G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, GtkTextIter*, gpointer heard) {
                                   ++*static_cast<int*>(heard);
                               }),
                               &bridge_);
    }
    // Both handlers are found by their shared data pointer. They must go before the base class
    // tears down, since they point into this fixture.
    void TearDown() override {
        g_signal_handlers_disconnect_matched(buffer(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &bridge_);
        g_object_set_data(G_OBJECT(text_view()), "accessible-text-data", nullptr);
        ShownView::TearDown();
    }
    void start(std::string_view content, std::vector<int> extras) {
        set_text(content);
        select(0, 0);
        for (int at : extras) add(at);
        editor::normalize_carets(view_.get());
        // Setting the text has itself emitted the signals being counted, so the count starts from
        // 0 only here.
        bridge_ = 0;
    }
    int bridge_ = 0;  // the edits the bridge heard
};

TEST_F(QuietAccess, AnEditAtEveryCaretIsHeardOnceAndLaterEditsAsEver) {
    start("a b c d", {2, 4, 6});
    editor::type_at_carets(view_.get(), carets_, U'x');
    EXPECT_EQ(text(), "xa xb xc xd");
    EXPECT_EQ(bridge_, 1) << "the main caret's insertion only";

    editor::delete_at_carets(view_.get(), carets_, false, false);
    EXPECT_EQ(text(), "a b c d");
    EXPECT_EQ(bridge_, 2);

    // Four lines meet four carets, so each caret receives one line without its line break.
    editor::paste_text_at_carets(view_.get(), "1\n2\n3\n4\n");
    EXPECT_EQ(text(), "1a 2b 3c 4d");
    EXPECT_EQ(bridge_, 3) << "one line per caret is one change too";

    editor::clear_extra_carets(view_.get());
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer(), &end);
    gtk_text_buffer_insert(buffer(), &end, "!", 1);
    EXPECT_EQ(bridge_, 4) << "heard again after the edit";
}

TEST_F(QuietAccess, AnUndoOfAnEditAtEveryCaretIsHeardOnceAndTellsOfTheCursorOnce) {
    start("a b c d", {2, 4, 6});
    editor::type_at_carets(view_.get(), carets_, U'x');
    editor::clear_extra_carets(view_.get());
    bridge_ = 0;
    int cursor_told = 0;
    const gulong told = g_signal_connect_swapped(buffer(), "notify::cursor-position",
                                                 G_CALLBACK(+[](int* n) { ++*n; }), &cursor_told);
    // The undo step removes four characters in four deletions; wrapped as one change, they give
    // one count on the bridge and one cursor notification.
    editor::run_as_one_change(text_view(), [&] { gtk_text_buffer_undo(buffer()); });
    EXPECT_EQ(text(), "a b c d");
    EXPECT_EQ(bridge_, 1) << "the step's first edit only";
    EXPECT_EQ(cursor_told, 1);

    editor::run_as_one_change(text_view(), [&] { gtk_text_buffer_redo(buffer()); });
    EXPECT_EQ(text(), "xa xb xc xd");
    EXPECT_EQ(bridge_, 2);
    // The handler writes to a local variable and would also react to the insertion below, so it is
    // taken off first.
    g_signal_handler_disconnect(buffer(), told);

    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer(), &end);
    gtk_text_buffer_insert(buffer(), &end, "!", 1);
    EXPECT_EQ(bridge_, 3) << "heard again after the step";
}

}  // namespace
