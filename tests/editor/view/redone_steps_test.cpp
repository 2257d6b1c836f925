// A step that Redo brings back stays a step of its own: the next typing is
// never taken back together with it, whatever edits the step is made of,
// and the steps still to redo are kept.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "config/settings.h"
#include "editor/editing/line_commands.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// The offsets used below come from this text: the first "foo" spans 4 to 7, and the second line
// begins at 9.
constexpr const char* TEXT = "int foo;\nfoo = 1;\n";

// Loads the text as an irreversible action, so it is not a step of its own and undoing everything
// ends at this text, not at an empty buffer. Sinking the floating reference first makes it one the
// caller owns, which the returned handle then takes over.
base::Ref<TessarinEditorView> make_view() {
    auto* view = editor::new_editor_view(config::default_settings());
    g_object_ref_sink(view);
    auto ref = base::adopt_ref(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    gtk_text_buffer_begin_irreversible_action(buffer);
    gtk_text_buffer_set_text(buffer, TEXT, -1);
    gtk_text_buffer_end_irreversible_action(buffer);
    return ref;
}

lsp::TextEdit edit(uint32_t line, uint32_t from, uint32_t to, std::string text) {
    return {{{line, from}, {line, to}}, std::move(text)};
}

// A key typed at `offset`, as the text view puts it in.
void type_at(GtkTextBuffer* buffer, int offset, const char* key) {
    // The cursor is placed first because the insertion goes in at the cursor. The user action
    // around it marks the edit as one the user made.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
    gtk_text_buffer_place_cursor(buffer, &at);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, key, -1, TRUE);
    gtk_text_buffer_end_user_action(buffer);
}

class RedoneSteps : public test::HomeTest {};

}  // namespace

// Makes each kind of step, undoes it, redoes it and then types. The text is compared after every
// undo, so a step joined with its neighbour shows up as a text that went back too far.
TEST_F(RedoneSteps, TheNextTypingIsAStepApartFromARedoneStep) {
    TESSARIN_REQUIRE_DISPLAY();
    const struct {
        const char* name;
        std::function<void(TessarinEditorView*)> make;
        const char* made;
    } steps[] = {
        {"a server's rename",
         [](TessarinEditorView* v) {
             // A step of replacements in two separate places, one on each line.
             ASSERT_TRUE(editor::apply_text_edits(v, {edit(0, 4, 7, "bar"), edit(1, 0, 3, "bar")},
                                                  lsp::PositionEncoding::Utf16));
         },
         "int bar;\nbar = 1;\n"},
        {"typing over a selection",
         [](TessarinEditorView* v) {
             GtkTextBuffer* b = editor::text_buffer(v);
             GtkTextIter from, to;
             gtk_text_buffer_get_iter_at_offset(b, &from, 4);
             gtk_text_buffer_get_iter_at_offset(b, &to, 7);
             gtk_text_buffer_select_range(b, &from, &to);
             // One user action holds both the deletion of "foo" and the insertion of "x", so the
             // two different edits form a single step.
             gtk_text_buffer_begin_user_action(b);
             gtk_text_buffer_delete_selection(b, TRUE, TRUE);
             gtk_text_buffer_insert_interactive_at_cursor(b, "x", -1, TRUE);
             gtk_text_buffer_end_user_action(b);
         },
         "int x;\nfoo = 1;\n"},
        {"a duplicated line",
         [](TessarinEditorView* v) {
             GtkTextBuffer* b = editor::text_buffer(v);
             GtkTextIter at;
             // Offset 9 is the start of "foo = 1;", so that is the line duplicated.
             gtk_text_buffer_get_iter_at_offset(b, &at, 9);
             gtk_text_buffer_place_cursor(b, &at);
             editor::duplicate_line(v);
         },
         "int foo;\nfoo = 1;\nfoo = 1;\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Redone to the end, and redone with a later step still to redo.
        for (const bool later_step : {false, true}) {
            SCOPED_TRACE(later_step ? "a later step to redo" : "nothing left to redo");
            auto view = make_view();
            TessarinEditorView* v = view.get();
            GtkTextBuffer* buffer = editor::text_buffer(v);
            step.make(v);
            ASSERT_EQ(editor::document_text(v), step.made);
            // A separate step at the very end, away from the one under test. After the rename, for
            // example, the text is "int bar;\nbar = 1;\nZ".
            if (later_step) type_at(buffer, gtk_text_buffer_get_char_count(buffer), "Z");
            const std::string last = editor::document_text(v);

            gtk_text_buffer_undo(buffer);
            // With the later step there are two to take back before the starting text is reached.
            if (later_step) gtk_text_buffer_undo(buffer);
            ASSERT_EQ(editor::document_text(v), TEXT);
            gtk_text_buffer_redo(buffer);
            EXPECT_EQ(editor::document_text(v), step.made);
            // The later step must survive the redo of the earlier one; without it, nothing may be
            // left to redo.
            EXPECT_EQ(bool(gtk_text_buffer_get_can_redo(buffer)), later_step);
            if (later_step) {
                // The later step is still there to redo, and taken back alone.
                gtk_text_buffer_redo(buffer);
                EXPECT_EQ(editor::document_text(v), last);
                gtk_text_buffer_undo(buffer);
                EXPECT_EQ(editor::document_text(v), step.made);
            }

            // Typed at the start of the text, straight after the redo, which is where the typing
            // could be joined to the redone step.
            type_at(buffer, 0, "W");
            EXPECT_EQ(editor::document_text(v), "W" + std::string(step.made));
            // If the typing had been joined to the redone step, this one undo would already lead
            // back to the starting text and the check after it would fail. The second undo then
            // shows that the redone step can still be taken back whole.
            gtk_text_buffer_undo(buffer);
            EXPECT_EQ(editor::document_text(v), step.made) << "one Undo takes only the typing";
            gtk_text_buffer_undo(buffer);
            EXPECT_EQ(editor::document_text(v), TEXT);
        }
    }
}
