// Server edits in a buffer: where each range lands, the order of edits at
// one place, overlapping lists refused whole, one undo step.

#include "editor/lsp/text_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/view/buffer_fixture.h"
#include "editor/view/caret_view_fixture.h"
#include "editor/view/document.h"

using namespace tessarin;
using lsp::PositionEncoding;
using lsp::TextEdit;

namespace {

TextEdit edit(uint32_t line, uint32_t from, uint32_t end_line, uint32_t to, std::string text) {
    return {{{line, from}, {end_line, to}}, std::move(text)};
}
// For a range within one line: (0, 2, 5, "ab") replaces columns 2 to 4, and equal columns make an
// insertion.
TextEdit edit(uint32_t line, uint32_t from, uint32_t to, std::string text) {
    return edit(line, from, line, to, std::move(text));
}

}  // namespace

TEST(TextEdits, PlacesEveryEditInTheTextAsItWasBeforeTheCall) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<TextEdit> edits;
        std::string expected;
        PositionEncoding encoding = PositionEncoding::Utf16;
    };
    // Columns refer to the text before the call, whatever the other edits do to its length. In the
    // first case "ab" for "234" shortens the line by one, yet 8 still means the character "8",
    // giving "01ab567Z9". The order sent matters only for insertions at one place; an insertion
    // goes in before a replacement starting there even when it was sent after it.
    const std::vector<Case> cases = {
        {"two edits on one line", "0123456789", {edit(0, 2, 5, "ab"), edit(0, 8, 9, "Z")}, "01ab567Z9"},
        {"the same two, sent the other way",
         "0123456789",
         {edit(0, 8, 9, "Z"), edit(0, 2, 5, "ab")},
         "01ab567Z9"},
        {"inserts at one place keep the server's order",
         "x",
         {edit(0, 0, 0, "A"), edit(0, 0, 0, "B")},
         "ABx"},
        {"an insert before a replacement that starts there",
         "abc",
         {edit(0, 0, 2, "R"), edit(0, 0, 0, "I")},
         "IRc"},
        {"adjacent replacements", "abcd", {edit(0, 2, 4, "Y"), edit(0, 0, 2, "X")}, "XY"},
        {"an end line past the last reaches the buffer's end",
         "one\ntwo\n",
         {edit(1, 0, 99, 0, "2")},
         "one\n2"},
        {"a start line past the last appends", "one", {edit(7, 3, 7, 3, "!")}, "one!"},
        {"a column past the line's end is the line's end", "ab\ncd", {edit(0, 50, 0, 60, "+")}, "ab+\ncd"},
        {"edits across lines", "a\nb\nc\n", {edit(0, 1, 2, 0, " ")}, "a c\n"},
        {"UTF-16 columns count a surrogate pair as two", "😀ab", {edit(0, 2, 3, "X")}, "😀Xb"},
        {"UTF-8 columns count bytes", "éab", {edit(0, 2, 3, "X")}, "éXb", PositionEncoding::Utf8},
        {"UTF-32 columns count characters", "😀ab", {edit(0, 1, 2, "X")}, "😀Xb", PositionEncoding::Utf32},
        {"no edits", "same", {}, "same"},
    };
    for (const auto& c : cases) {
        test::TestBuffer buffer(c.text);
        EXPECT_TRUE(editor::apply_text_edits(buffer.get(), c.edits, c.encoding)) << c.name;
        EXPECT_EQ(buffer.text(), c.expected) << c.name;
    }
}

// The list has to be checked as a whole before the first edit is made, since a good edit may stand
// before the bad one.
TEST(TextEdits, RefusesAListItCannotApplyFaithfullyAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<TextEdit> edits;
    };
    // Ranges may touch but not share text: 0 to 2 beside 2 to 4 is accepted above, while 0 to 3
    // and 2 to 5 both claim column 2. Likewise an insertion is accepted at the start of a replaced
    // range but not inside it. The text with the NUL is built with its length, as a plain C string
    // would end at the NUL.
    const std::vector<Case> cases = {
        {"overlapping ranges", {edit(0, 0, 3, "x"), edit(0, 2, 5, "y")}},
        {"one range inside another", {edit(0, 1, 2, "x"), edit(0, 0, 5, "y")}},
        {"the same range twice", {edit(0, 1, 3, "x"), edit(0, 1, 3, "y")}},
        {"an insert inside a replaced range", {edit(0, 0, 4, "x"), edit(0, 2, 2, "y")}},
        {"a text holding NUL", {edit(0, 0, 0, std::string("a\0b", 3))}},
        // Taken as the text between its ends, the first would replace
        // everything.
        {"a range ending lines before it starts", {edit(999999, 0, 0, 0, "x")}},
        {"a range written backwards on one line", {edit(0, 4, 0, 1, "-")}},
        {"one backwards range among good ones", {edit(0, 0, 1, "x"), edit(0, 5, 0, 4, "y")}},
    };
    for (const auto& c : cases) {
        test::TestBuffer buffer("abcdef");
        EXPECT_FALSE(editor::apply_text_edits(buffer.get(), c.edits, PositionEncoding::Utf16)) << c.name;
        EXPECT_EQ(buffer.text(), "abcdef") << c.name;
        // Shows that the edits were not made and then taken back, which could leave a step in the
        // history.
        EXPECT_FALSE(buffer.can_undo()) << c.name;
    }
    // The cast picks the overload that takes a view; without a view the call reports failure.
    EXPECT_FALSE(editor::apply_text_edits(static_cast<TessarinEditorView*>(nullptr), {edit(0, 0, 0, "x")},
                                          PositionEncoding::Utf16));
}

TEST(TextEdits, OneUndoTakesBackEveryEditOfACall) {
    test::TestBuffer buffer("int  main(){return 0;}\n");
    // All columns are those of the original line: 3 to 5 are the two spaces, 11 is the opening
    // brace, 12 the "r" of return and 21 the closing brace.
    ASSERT_TRUE(editor::apply_text_edits(
        buffer.get(),
        {edit(0, 3, 5, " "), edit(0, 11, 11, " "), edit(0, 12, 12, "\n  "), edit(0, 21, 21, "\n")},
        PositionEncoding::Utf16));
    EXPECT_EQ(buffer.text(), "int main() {\n  return 0;\n}\n");
    buffer.undo();
    EXPECT_EQ(buffer.text(), "int  main(){return 0;}\n");
    // The text the buffer was made with is not an undo step, so after the one undo nothing is
    // left.
    EXPECT_FALSE(buffer.can_undo());
}

namespace {

// A whole document's formatting, long enough to go in a slice at a time:
// every line "int  vN=N;" becomes "int vN = N;", two edits a line.
class SlicedEdits : public test::ShownView {
protected:
    // Gives 1600 edits; SetUp checks that this is more than EDITS_AT_ONCE.
    static constexpr uint32_t LINES = 800;
    static std::string messy() {
        std::string text;
        for (uint32_t i = 0; i < LINES; ++i)
            text += "int  v" + std::to_string(i) + "=" + std::to_string(i) + ";\n";
        return text;
    }
    static std::string formatted() {
        std::string text;
        for (uint32_t i = 0; i < LINES; ++i)
            text += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
        return text;
    }
    static std::vector<TextEdit> formatting() {
        std::vector<TextEdit> edits;
        for (uint32_t i = 0; i < LINES; ++i) {
            // "int  v" takes six columns and the digits follow, so in "int  v42=42;" the equals
            // sign is at 6 + 2 = 8. The column is not corrected for the space that the first edit
            // removes, because ranges refer to the unedited line.
            const uint32_t equals = 6 + uint32_t(std::to_string(i).size());
            edits.push_back(edit(i, 3, 5, " "));
            edits.push_back(edit(i, equals, equals + 1, " = "));
        }
        return edits;
    }
    void SetUp() override {
        ShownView::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below could use a view that was never made.
        if (HasFatalFailure()) return;
        set_text(messy());
        // Keeps the slices short on a fast machine too, so the tests can step in while edits are
        // still waiting.
        editor::set_text_edit_slice_budget(view_.get(), 0);
        // Guards the tests themselves: a list short enough to go in at once would leave them
        // nothing to interrupt.
        ASSERT_GT(formatting().size(), editor::EDITS_AT_ONCE);
    }
    // Starts the formatting; `done` counts its calls.
    void start() {
        editor::apply_text_edits_in_slices(view_.get(), formatting(), PositionEncoding::Utf16,
                                           [this](std::optional<editor::EditsRefused> refused) {
                                               ++calls_;
                                               // No value means that the edits went in; otherwise
                                               // the value is the reason for refusing them.
                                               applied_ = !refused;
                                           });
    }
    // Finds the key controller by its name among those of the view. The list hands out a reference
    // with each item, which is released here, so the plain pointer returned is good only as long
    // as the view keeps the controller.
    GtkEventController* keys() {
        auto controllers = base::adopt_ref(gtk_widget_observe_controllers(GTK_WIDGET(view_.get())));
        for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
            auto item = base::adopt_ref(
                static_cast<GtkEventController*>(g_list_model_get_item(controllers.get(), i)));
            if (g_strcmp0(gtk_event_controller_get_name(item.get()), editor::TEXT_EDITS_KEYS) == 0)
                return item.get();
        }
        return nullptr;
    }
    int calls_ = 0;
    bool applied_ = false;
    // Not set by start(); the test of the refused list passes a callback of its own that fills it.
    std::optional<editor::EditsRefused> refused_;
};

}  // namespace

TEST_F(SlicedEdits, ALongListGoesInOverTurnsAsOneUndoStepAndOneChange) {
    std::vector<editor::TextChange> heard;
    base::Connection listening =
        editor::document(view_.get()).changed.connect([&](const editor::TextChange& change) {
            heard.push_back(change);
        });
    start();
    ASSERT_TRUE(editor::applying_text_edits(view_.get()));
    // The view cannot be typed in while edits are waiting, and becomes editable again at the end.
    EXPECT_FALSE(gtk_text_view_get_editable(text_view()));
    EXPECT_EQ(calls_, 0);
    int turns = 0;
    while (editor::applying_text_edits(view_.get())) {
        // TRUE makes the call wait for something to do, so the loop does not spin.
        g_main_context_iteration(nullptr, TRUE);
        ++turns;
    }
    // Shows that the work was really spread out and not finished in the first few turns.
    EXPECT_GT(turns, 10);
    EXPECT_EQ(calls_, 1);
    EXPECT_TRUE(applied_);
    EXPECT_EQ(text(), formatted());
    EXPECT_TRUE(gtk_text_view_get_editable(text_view()));
    ASSERT_EQ(heard.size(), 1u) << "the listeners hear the edits as one change";
    // Listeners must not be left at a version from the middle of the edits.
    EXPECT_EQ(heard[0].version, editor::document(view_.get()).version());

    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), messy()) << "one undo step";
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer()));
}

TEST_F(SlicedEdits, OtherChangesUndoAndMoreEditsAreRefusedWhileTheyGoIn) {
    start();
    // Lets one turn pass; the next line makes sure that edits are still waiting after it.
    ASSERT_TRUE(g_main_context_iteration(nullptr, TRUE));
    ASSERT_TRUE(editor::applying_text_edits(view_.get()));
    // Drops earlier messages, so that the count below is of the refusal alone.
    messages_.clear();
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer(), &start);
    // This call ignores whether the view is editable, so the insertion has to be refused in some
    // other way than by the view's flag.
    gtk_text_buffer_insert(buffer(), &start, "X", 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("still going in"), std::string::npos);
    // With the step still open the buffer has nothing to undo.
    gtk_text_buffer_undo(buffer());
    EXPECT_FALSE(editor::apply_text_edits(view_.get(), {edit(0, 0, 0, "Y")}, PositionEncoding::Utf16));
    ASSERT_TRUE(test::run_until([&] { return !editor::applying_text_edits(view_.get()); }));
    EXPECT_EQ(text(), formatted()) << "every edit at its place, nothing else";
    // One step leads straight back to the start, so neither the refused insertion nor the undo
    // tried halfway has split it.
    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), messy());
}

TEST_F(SlicedEdits, AKeyPressedMeanwhilePutsTheRestInFirstSoWhatIsTypedIsKept) {
    start();
    ASSERT_TRUE(g_main_context_iteration(nullptr, TRUE));
    ASSERT_TRUE(editor::applying_text_edits(view_.get()));
    GtkEventController* controller = keys();
    ASSERT_TRUE(controller);
    // Starts as TRUE so that the FALSE checked below can only be the handler's answer.
    gboolean handled = TRUE;
    g_signal_emit_by_name(controller, "key-pressed", GDK_KEY_z, 0, GdkModifierType(0), &handled);
    EXPECT_FALSE(handled) << "the key goes on to the text";
    // No turn of the main loop has run since the key, so the waiting edits were finished inside
    // the handler.
    EXPECT_FALSE(editor::applying_text_edits(view_.get()));
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(text(), formatted());
    // The text widget then types it, the view being editable again.
    ASSERT_TRUE(gtk_text_view_get_editable(text_view()));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer(), &start);
    // Puts the cursor at the front, so the typed letter comes before the whole formatted text.
    gtk_text_buffer_place_cursor(buffer(), &start);
    ASSERT_TRUE(gtk_text_buffer_insert_interactive_at_cursor(buffer(), "z", 1, TRUE));
    EXPECT_EQ(text(), "z" + formatted());
    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), formatted()) << "the typing is a step of its own";
    gtk_text_buffer_undo(buffer());
    EXPECT_EQ(text(), messy());
}

TEST_F(SlicedEdits, ALongListThatCannotBeAppliedChangesNothingAndSaysSoAtOnce) {
    std::vector<TextEdit> edits = formatting();
    edits.push_back(edit(3, 0, 6, "overlaps"));
    editor::apply_text_edits_in_slices(view_.get(), edits, PositionEncoding::Utf16,
                                       [this](std::optional<editor::EditsRefused> refused) {
                                           ++calls_;
                                           applied_ = !refused;
                                           refused_ = refused;
                                       });
    // The callback has run before the call returned; a refusal does not wait for the main loop.
    EXPECT_EQ(calls_, 1);
    EXPECT_FALSE(applied_);
    EXPECT_EQ(refused_, editor::EditsRefused::Overlapping);
    EXPECT_FALSE(editor::applying_text_edits(view_.get()));
    EXPECT_TRUE(gtk_text_view_get_editable(text_view()));
    EXPECT_EQ(text(), messy());
}
