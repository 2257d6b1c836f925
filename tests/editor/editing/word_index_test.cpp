#include "editor/view/view.h"
#include "editor/editing/word_index.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

class WordIndexTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        view_ = base::sink_ref(editor::new_editor_view(config::default_settings()));
        editor::attach_word_index(view_.get(), config::default_settings().word_completion);
    }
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
        if (line + 1 == int(editor::WORD_INDEX_BURST)) {
            EXPECT_TRUE(indexed());
        }
    }
    gtk_text_buffer_end_user_action(buffer);
    EXPECT_FALSE(indexed());
    test::drain_main_context();
    EXPECT_TRUE(indexed());

    gtk_text_buffer_undo(buffer);
    EXPECT_FALSE(indexed());
    test::drain_main_context();
    EXPECT_TRUE(indexed());
    EXPECT_EQ(editor::view_line_text(view_.get(), 1), "some words");
}

TEST_F(WordIndexTest, AViewGoneDuringABurstNeverComesBack) {
    for (unsigned i = 0; i <= editor::WORD_INDEX_BURST; ++i) type_at_end("w ");
    ASSERT_FALSE(indexed());
    base::WeakRef<TessarinEditorView> weak(view_.get());
    view_.reset();
    test::drain_main_context();
    EXPECT_FALSE(weak.lock());
}
