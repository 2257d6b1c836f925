#include "editor/view/view_parts.h"
#include "editor/view/large_text.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/transforms.h"
#include "editor/view/document.h"
#include "editor/view/paste_cleanup.h"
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

// Where a line's parts begin: every LAYOUT_PART_CHARS characters, and
// every UNBROKEN_PART_CHARS within a run longer than that without a space
// the layout wraps at (no-break spaces join words into one), counted in
// characters, not bytes.
TEST(LargeText, LayoutPartsAreShortWhereALineHasNowhereToWrap) {
    const int LONG = editor::LAYOUT_PART_CHARS;
    const int SHORT = editor::UNBROKEN_PART_CHARS;
    auto words = [](int chars) {
        std::string text;
        while (text.size() < size_t(chars)) text += "word word ";
        return text.substr(0, chars);
    };
    auto every = [](int step, int from, int to) {
        std::vector<int> starts;
        for (int at = from; at < to; at += step) starts.push_back(at);
        return starts;
    };
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string x(1, 'x');
    struct Case {
        const char* what;
        std::string line;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"no longer than a part, even unbroken", std::string(LONG, 'x'), {}},
        {"words", words(3 * LONG + 5), {LONG, 2 * LONG, 3 * LONG}},
        {"one word", std::string(LONG + 600, 'x'), every(SHORT, SHORT, LONG + 600)},
        {"a word just too short to cut",
         words(LONG - 1) + " " + std::string(SHORT, 'x') + " " + words(LONG),
         {LONG, 2 * LONG}},
        // The part the word starts in ends SHORT characters into it, the
        // word goes on in short parts, and the words after it are in one
        // long part from the last cut.
        {"words, a word, words",
         words(LONG + 99) + " " + std::string(3000, 'x') + words(LONG),
         {LONG, LONG + 100 + SHORT, LONG + 100 + 2 * SHORT, LONG + 100 + 2 * SHORT + LONG}},
        {"two-byte characters", repeat("\u00e9", LONG + 1), every(SHORT, SHORT, LONG + 1)},
        {"two-byte characters, no more than a part", repeat("\u00e9", LONG), {}},
        {"ideographic spaces part words", repeat(repeat(x, 99) + "\u3000", LONG / 100 + 1), {LONG}},
        {"tabs part words", repeat(repeat(x, 99) + "\t", LONG / 100 + 1), {LONG}},
        // 60 characters a word, 3 * 60 a piece, LONG + 60 in all.
        {"no-break spaces join words into one",
         repeat(repeat(x, 59) + "\u00a0" + repeat(x, 59) + "\u2007" + repeat(x, 59) + "\u202f",
                LONG / 180 + 1),
         every(SHORT, SHORT, (LONG / 180 + 1) * 180)},
        // A fuzzer's line: LONG characters after a continuation byte, which
        // is none; it was counted as one and the line parted.
        {"a continuation byte first is no character",
         "\x80" + repeat(std::string(SHORT, 'a'), LONG / SHORT),
         {}},
        {"a continuation byte first, then a character more",
         "\x80" + repeat(std::string(SHORT, 'a'), LONG / SHORT) + "a", every(SHORT, SHORT, LONG + 1)},
        // The layout_parts fuzz target's finding (bytes FC BA 45 51 4D 05 4A
        // A9 AE 54 55 44) as the target makes it a line: all but the first
        // byte repeated to 16,384 + 0xFC * 97 bytes. Eight characters a
        // piece, the first piece's leading continuation byte none: a start
        // at the line's very end was one past its last character.
        {"a fuzzer's line that begins with a continuation byte",
         repeat("\xba"
                "EQM\x05J\xa9\xae"
                "TUD",
                3712),
         every(SHORT, SHORT, 3712 * 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(editor::layout_part_starts(c.line), c.want) << c.what;
}

class LargeTextView : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        view_ = base::adopt_ref(g_object_ref_sink(editor::new_editor_view(config::default_settings())));
        editor::set_status_hook(view_.get(), [this](const std::string& note) { notes_.push_back(note); });
    }
    GtkTextView* text_view() { return GTK_TEXT_VIEW(editor::view_state(view_.get()).text_view); }
    GtkTextBuffer* buffer() { return gtk_text_view_get_buffer(text_view()); }

    // Shows the view in a window of its own, destroyed with the fixture.
    void show() {
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 600, 400);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_.get()));
        gtk_window_present(GTK_WINDOW(window_));
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(GTK_WIDGET(text_view())) > 0; }));
    }
    void TearDown() override {
        if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    }

    // Whether the character at `offset` is drawn on a later row than the
    // first and within the view's width, not past it or over the start.
    ::testing::AssertionResult wrapped_within_view(int offset) {
        GtkTextIter far;
        gtk_text_buffer_get_iter_at_offset(buffer(), &far, offset);
        GdkRectangle at;
        gtk_text_view_get_iter_location(text_view(), &far, &at);
        const int width = gtk_widget_get_width(GTK_WIDGET(text_view()));
        if (at.y > 0 && at.x >= 0 && at.x < width) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "character " << offset << " at x " << at.x << ", y " << at.y
                                             << " in a view " << width << " wide";
    }

    // The longest stretch of any line between where its layout parts begin
    // and end: the characters the toolkit shapes as one run at most.
    int longest_part() {
        GtkTextTag* tag =
            gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer()), "tessarin-layout-part");
        int longest = 0;
        GtkTextIter line;
        gtk_text_buffer_get_start_iter(buffer(), &line);
        do {
            GtkTextIter end = line;
            if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
            GtkTextIter at = line;
            int from = 0;
            while (tag && gtk_text_iter_forward_to_tag_toggle(&at, tag) &&
                   gtk_text_iter_compare(&at, &end) < 0) {
                longest = std::max(longest, gtk_text_iter_get_line_offset(&at) - from);
                from = gtk_text_iter_get_line_offset(&at);
            }
            longest = std::max(longest, gtk_text_iter_get_line_offset(&end) - from);
        } while (gtk_text_iter_forward_line(&line));
        return longest;
    }

    base::Ref<TessarinEditorView> view_;
    std::vector<std::string> notes_;
    GtkWidget* window_ = nullptr;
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

// A line that is one long word (base64, hex, a minified bundle without
// spaces) is opened in short parts: the toolkit shapes the rest of a part
// again for every row it wraps within a word.
TEST_F(LargeTextView, ALongLineWithoutSpacesIsLaidOutInShortParts) {
    std::string text;
    while (text.size() < 200'000) text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0123456789+/";
    text += "\n";
    editor::set_text(view_.get(), text);
    editor::fit_view_to_text(view_.get(), text);
    EXPECT_LE(longest_part(), editor::UNBROKEN_PART_CHARS);
    show();
    EXPECT_TRUE(wrapped_within_view(150'000));
}

// However an edit makes a line too wide for the toolkit, the line is
// parted again and its far end is still wrapped within the view; when an
// edit makes it short again its parts are joined.
TEST_F(LargeTextView, AnEditThatMakesALineTooWideStillWrapsItWithinTheView) {
    std::string line;
    while (line.size() < 600'000) line += "{\"id\":7,\"tags\":[\"a\",\"b\"]},";
    const int far = 300'000;
    struct Case {
        const char* what;
        std::string start;
        std::function<void()> edit;
    };
    const std::vector<Case> cases = {
        {"undo of Select All and Delete", line + "\n",
         [this] {
             GtkTextIter a, b;
             gtk_text_buffer_get_bounds(buffer(), &a, &b);
             gtk_text_buffer_select_range(buffer(), &a, &b);
             gtk_text_buffer_delete_selection(buffer(), TRUE, TRUE);
             gtk_text_buffer_undo(buffer());
         }},
        {"UPPERCASE of the whole text", line + "\n",
         [this] { editor::apply_transform(view_.get(), editor::upper_case); }},
        {"a paste", "pasted here: \n",
         [&] {
             gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(text_view())), line.c_str());
             GtkTextIter at;
             gtk_text_buffer_get_iter_at_offset(buffer(), &at, 13);
             gtk_text_buffer_place_cursor(buffer(), &at);
             bool pasted = false;
             auto done = editor::document(view_.get()).paste_finished.connect([&] { pasted = true; });
             editor::paste_clipboard(view_.get());
             ASSERT_TRUE(test::run_until([&] { return pasted; }));
         }},
        // Typing past the limit: far from too wide, but no longer one part.
        {"typing", std::string(editor::LAYOUT_PART_CHARS, 'x') + "\n",
         [this] {
             GtkTextIter at;
             gtk_text_buffer_get_iter_at_offset(buffer(), &at, editor::LAYOUT_PART_CHARS);
             gtk_text_buffer_place_cursor(buffer(), &at);
             for (const char* key : {"a", "b", "c"})
                 g_signal_emit_by_name(text_view(), "insert-at-cursor", key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = base::adopt_ref(g_object_ref_sink(editor::new_editor_view(config::default_settings())));
        editor::set_text(view_.get(), c.start);
        editor::fit_view_to_text(view_.get(), c.start);
        show();
        c.edit();
        EXPECT_LE(longest_part(), editor::LAYOUT_PART_CHARS);
        if (gtk_text_buffer_get_char_count(buffer()) > far) {
            EXPECT_TRUE(wrapped_within_view(far));
        }
        gtk_window_destroy(GTK_WINDOW(window_));
        window_ = nullptr;
    }

    // Cut back to one part: no parts are left.
    editor::set_text(view_.get(), line);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer(), &a, 10'000);
    gtk_text_buffer_get_end_iter(buffer(), &b);
    gtk_text_buffer_delete(buffer(), &a, &b);
    GtkTextTag* tag =
        gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer()), "tessarin-layout-part");
    gtk_text_buffer_get_start_iter(buffer(), &a);
    EXPECT_FALSE(tag && (gtk_text_iter_has_tag(&a, tag) || gtk_text_iter_forward_to_tag_toggle(&a, tag)));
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
