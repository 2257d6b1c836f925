#include "editor/view/view_parts.h"
#include "editor/view/large_text.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

TEST(LargeText, LongestLineCountsCharactersNotBytes) {
    struct Case {
        std::string text;
        size_t want;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"\n\n", 0},
        {"abc", 3},
        {"ab\nabcd\nabc", 4},
        {"abcd\n", 4},
        {"\u00e9\u00e9\u00e9\nab", 3},     // two bytes each
        {"\U0001F600\U0001F600\nabc", 3},  // four bytes each: the byte-longer line is shorter
        {"a\r\nbc", 2},                    // a carriage return is a character of its line
    };
    for (const Case& c : cases) EXPECT_EQ(editor::longest_line_chars(c.text), c.want) << c.text;
}

TEST(LargeText, TooLongToDrawDependsOnTheFontSize) {
    // A line of a few thousand characters draws at any usual size; the
    // limit falls as the font grows, and a nonsense size of 0 counts as 1.
    EXPECT_FALSE(editor::too_long_to_draw(5000, 12));
    EXPECT_TRUE(editor::too_long_to_draw(5'000'000, 12));
    size_t at12 = 1, at48 = 1;
    while (!editor::too_long_to_draw(at12, 12)) at12 *= 2;
    while (!editor::too_long_to_draw(at48, 48)) at48 *= 2;
    EXPECT_GT(at12, at48);
    EXPECT_FALSE(editor::too_long_to_draw(100'000, 0));
}

class LargeTextView : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        view_ = base::adopt_ref(g_object_ref_sink(editor::new_editor_view(config::default_settings())));
        editor::set_status_hook(view_.get(), [this](const std::string& note) { notes_.push_back(note); });
    }
    GtkTextView* text_view() { return GTK_TEXT_VIEW(editor::view_state(view_.get()).text_view); }

    base::Ref<TessarinEditorView> view_;
    std::vector<std::string> notes_;
};

// A line too long to draw makes the view wrap, says why, and the word-wrap
// setting applied later leaves it wrapped.
TEST_F(LargeTextView, ALineTooLongToDrawWrapsTheViewWithANote) {
    // Twice what a 12-point font may draw unwrapped.
    const std::string text = "short\n" + std::string(100'000, 'x') + "\n";
    editor::set_text(view_.get(), text);
    editor::fit_view_to_text(view_.get(), text);
    EXPECT_EQ(gtk_text_view_get_wrap_mode(text_view()), GTK_WRAP_WORD_CHAR);
    EXPECT_EQ(editor::wrap_mode_for(view_.get(), false), GTK_WRAP_WORD_CHAR);
    ASSERT_TRUE(test::run_until([&] { return !notes_.empty(); }));
    EXPECT_EQ(notes_, std::vector<std::string>{
                          "Lines are wrapped in this document: it has a line too long to draw unwrapped"});
}

// A line whose unwrapped width passes what the toolkit can measure is still
// wrapped within the view's width: the part after the first screen is on
// a later row, not drawn over the start of the line.
TEST_F(LargeTextView, ALineTooWideForTheToolkitStillWrapsWithinTheView) {
    // Minified code: words with places to break between them.
    std::string text;
    while (text.size() < 600'000) text += "{\"id\":7,\"tags\":[\"a\",\"b\"]},";
    text += "\n";
    editor::set_text(view_.get(), text);
    editor::fit_view_to_text(view_.get(), text);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view_.get()));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(GTK_WIDGET(text_view())) > 0; }));
    GtkTextIter far;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(text_view()), &far, 300'000);
    GdkRectangle at;
    gtk_text_view_get_iter_location(text_view(), &far, &at);
    EXPECT_GT(at.y, 0);
    EXPECT_GE(at.x, 0);
    EXPECT_LT(at.x, gtk_widget_get_width(GTK_WIDGET(text_view())));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(LargeTextView, AnOrdinaryTextKeepsTheSettingsWrapAndHighlighting) {
    const std::string text = "int main() {\n    return 0;\n}\n";
    editor::set_language(view_.get(), "c");
    editor::set_text(view_.get(), text);
    editor::fit_view_to_text(view_.get(), text);
    EXPECT_EQ(editor::wrap_mode_for(view_.get(), false), GTK_WRAP_NONE);
    EXPECT_EQ(editor::wrap_mode_for(view_.get(), true), GTK_WRAP_WORD);
    EXPECT_EQ(editor::language_id(view_.get()), "c");
    test::drain_main_context();
    EXPECT_TRUE(notes_.empty());
}

// Past the limit a document in a language is shown as plain text, with a
// note; plain text has nothing to turn off and says nothing.
TEST_F(LargeTextView, ADocumentTooLargeToHighlightIsShownAsPlainTextWithANote) {
    std::string text;
    while (text.size() <= editor::HIGHLIGHT_LIMIT_BYTES) text += "static int x = 1;\n";
    editor::set_text(view_.get(), text);
    editor::fit_view_to_text(view_.get(), text);
    test::drain_main_context();
    EXPECT_TRUE(notes_.empty()) << "plain text";

    editor::set_language(view_.get(), "c");
    editor::fit_view_to_text(view_.get(), text);
    EXPECT_EQ(editor::language_id(view_.get()), std::nullopt);
    EXPECT_EQ(editor::document(view_.get()).language_name, "Plain Text");
    ASSERT_TRUE(test::run_until([&] { return !notes_.empty(); }));
    EXPECT_EQ(notes_, std::vector<std::string>{
                          "Shown as plain text: the document is too large to highlight quickly"});
}

}  // namespace
