/*
 * Edits an editor view's text buffer and checks when its words are in the word index and when they
 * are held out. A few edits in one turn of the main loop leave the document indexed; more than
 * WORD_INDEX_BURST take it out until the loop has run. A load under way or a text over the size
 * limit also keeps it out. The tests therefore depend on the order of editing, checking and
 * draining the main context, since a drain both ends the turn and lets the document back in.
 */
#include "editor/view/view.h"
#include "editor/editing/word_index.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "base/gobject.h"
#include "config/settings.h"
#include "config/editing/editing_settings.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

class WordIndexTest : public test::HomeTest {
protected:
    void SetUp() override {
        // Comes first because GTK cannot create widgets without a display.
        TESSARIN_REQUIRE_DISPLAY();
        // A new widget starts with a floating reference. Sinking it makes view_ an owner, so
        // resetting view_ later can really end the view.
        view_ = base::sink_ref(editor::new_editor_view(config::default_settings()));
        editor::attach_word_index(view_.get(), config::default_settings()[config::WORD_COMPLETION]);
    }
    // One call is one edit, and the main loop does not run in it, so calls without a drain between
    // them add up within a single turn.
    void type_at_end(const char* text) {
        GtkTextBuffer* buffer = editor::text_buffer(view_.get());
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, text, -1);
    }
    bool indexed() { return editor::words_indexed(view_.get()); }

    base::Ref<TessarinEditorView> view_;
};

}  // namespace

// Three times the burst size in total, but one edit per turn: the limit applies to a turn, not to
// the sum of edits.
TEST_F(WordIndexTest, TypingKeepsTheDocumentInTheIndexWhatever) {
    EXPECT_TRUE(indexed());
    for (unsigned i = 0; i < 3 * editor::WORD_INDEX_BURST; ++i) {
        type_at_end(i % 2 ? "word " : "x");
        test::drain_main_context();
        ASSERT_TRUE(indexed()) << i;
    }
}

TEST_F(WordIndexTest, ABurstOfEditsInOneGoLeavesTheIndexUntilItIsOverAndSoDoesItsUndo) {
    GtkTextBuffer* buffer = editor::text_buffer(view_.get());
    // Twice the burst size, so the edits below cross the limit halfway. Filling the buffer crosses
    // it as well, hence the drain before the real test starts.
    const int lines = int(2 * editor::WORD_INDEX_BURST);
    for (int i = 0; i < lines; ++i) type_at_end("some words\n");
    test::drain_main_context();
    ASSERT_TRUE(indexed());

    // One user action editing every line, as Replace All does.
    gtk_text_buffer_begin_user_action(buffer);
    for (int line = 0; line < lines; ++line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, line);
        gtk_text_buffer_insert(buffer, &at, "new ", -1);
        // The limit is inclusive: after exactly WORD_INDEX_BURST edits the document is still
        // indexed, and the next one takes it out.
        if (line + 1 == int(editor::WORD_INDEX_BURST)) {
            EXPECT_TRUE(indexed());
        }
    }
    gtk_text_buffer_end_user_action(buffer);
    EXPECT_FALSE(indexed());
    test::drain_main_context();
    EXPECT_TRUE(indexed());

    // Undo takes back the whole user action in one call, so it makes as many edits in one turn and
    // has the same effect on the index.
    gtk_text_buffer_undo(buffer);
    EXPECT_FALSE(indexed());
    test::drain_main_context();
    EXPECT_TRUE(indexed());
    EXPECT_EQ(editor::view_line_text(view_.get(), 1), "some words");
}

TEST_F(WordIndexTest, AViewGoneDuringABurstNeverComesBack) {
    // One edit more than the burst size, just enough to leave the document out and its return
    // pending.
    for (unsigned i = 0; i <= editor::WORD_INDEX_BURST; ++i) type_at_end("w ");
    ASSERT_FALSE(indexed());
    base::WeakRef<TessarinEditorView> weak(view_.get());
    view_.reset();
    // Runs whatever the burst left waiting, now that the view is gone. That work must neither need
    // the view nor keep it alive.
    test::drain_main_context();
    EXPECT_FALSE(weak.lock());
}

TEST_F(WordIndexTest, AFileGoingInStaysOutOfTheIndexUntilItsTextIsWhole) {
    editor::Document& document = editor::document(view_.get());
    // Emitting the signal by hand plays the part of a load, with no file involved.
    document.loading_changed.emit(true);
    EXPECT_FALSE(indexed());
    // Its pieces are edits like any other: each turn's end keeps it out.
    type_at_end("first piece ");
    test::drain_main_context();
    EXPECT_FALSE(indexed());
    document.loading_changed.emit(false);
    EXPECT_TRUE(indexed());

    // A view attached while a load is under way waits for its end too.
    auto other = base::sink_ref(editor::new_editor_view(config::default_settings()));
    // The load begins before the index is attached, so attaching has to find it already under way.
    editor::document(other.get()).loading_changed.emit(true);
    editor::attach_word_index(other.get(), true);
    EXPECT_FALSE(editor::words_indexed(other.get()));
    editor::document(other.get()).loading_changed.emit(false);
    EXPECT_TRUE(editor::words_indexed(other.get()));
}

TEST_F(WordIndexTest, ADocumentTooLargeToIndexStaysOutUntilEditsBringItUnder) {
    GtkTextBuffer* buffer = editor::text_buffer(view_.get());
    // Exactly the limit, which still counts as small enough; the five characters added below are
    // what exceeds it.
    const std::string large(size_t(editor::WORD_INDEX_LIMIT_CHARS), 'w');
    type_at_end(large.c_str());
    test::drain_main_context();
    EXPECT_TRUE(indexed()) << "at the limit";

    type_at_end(" more");
    test::drain_main_context();
    EXPECT_FALSE(indexed());
    // Whole again after a load, it is still too large.
    editor::document(view_.get()).loading_changed.emit(true);
    // The end of a load lets a document in only if its size allows it, so both conditions are
    // checked at this point.
    editor::document(view_.get()).loading_changed.emit(false);
    EXPECT_FALSE(indexed());

    GtkTextIter start, end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    start = end;
    // Five characters are the length of " more", so the deletion brings the text back to exactly
    // the limit.
    gtk_text_iter_backward_chars(&start, 5);
    gtk_text_buffer_delete(buffer, &start, &end);
    test::drain_main_context();
    EXPECT_TRUE(indexed());
}
