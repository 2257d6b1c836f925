/*
 * Checks the window's status bar on real GTK widgets and its counting code on plain strings. One
 * fixture builds a bar alone, for the order of fields, messages and label texts; a second adds an
 * editor view, whose text, selection and format the bar takes over when a test hands it the view.
 * The plain counting tests pin down what count_text returns, and the view tests then use
 * count_text as the yardstick for what the labels show. Message timeouts and recounts run from the
 * main loop, so those tests set a delay, make the request and only then turn the loop.
 */
#include "ui/window/statusbar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/caret_view.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// Gives each test a new bar with no view behind it, so a field changes only through the setters
// the test calls.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // A new widget starts with a floating reference; ref_sink makes it an owned one and
        // adopt_ref takes that over. The fixture then holds the bar's only lasting reference,
        // which lets a test destroy the bar with bar_.reset().
        bar_ = base::adopt_ref(g_object_ref_sink(ui::new_status_bar()));
    }
    ui::StatusBar* bar() { return bar_.get(); }
    // Copies the text, since the label owns the returned pointer and may replace the string at its
    // next change.
    static std::string text(GtkLabel* label) { return gtk_label_get_text(label); }

    base::Ref<ui::StatusBar> bar_;
};

// The cursor's place leads, the message takes the room between, and the
// document's format closes the bar.
TEST_F(StatusBarTest, StartsWithTheFieldsInOrderAndTheirFirstTexts) {
    const std::vector<GtkWidget*> left_to_right = {
        GTK_WIDGET(ui::position_label(bar())),    GTK_WIDGET(ui::message_label(bar())),
        GTK_WIDGET(ui::language_label(bar())),    GTK_WIDGET(ui::encoding_field(bar())),
        GTK_WIDGET(ui::line_ending_label(bar())), GTK_WIDGET(ui::indentation_label(bar())),
    };
    // The walk over siblings below proves an order only if the fields share one parent, so that is
    // checked first.
    for (GtkWidget* field : left_to_right) EXPECT_EQ(gtk_widget_get_parent(field), GTK_WIDGET(bar()));
    // Each field has to come somewhere after the one before it, not right after it, so other
    // widgets may stand between them. The five neighbouring pairs together fix the order of all
    // six.
    for (size_t i = 1; i < left_to_right.size(); ++i) {
        bool after = false;
        for (GtkWidget* c = gtk_widget_get_next_sibling(left_to_right[i - 1]); c;
             c = gtk_widget_get_next_sibling(c))
            after = after || c == left_to_right[i];
        EXPECT_TRUE(after) << "field " << i << " comes after field " << i - 1;
    }

    EXPECT_EQ(text(ui::position_label(bar())), "Ln 1, Col 1");
    EXPECT_EQ(text(ui::language_label(bar())), "Plain Text");
    EXPECT_EQ(text(ui::encoding_field(bar())), "UTF-8");
    EXPECT_EQ(text(ui::line_ending_label(bar())), "LF");
    EXPECT_EQ(text(ui::indentation_label(bar())), "Spaces: 4");
    // Without a message the label is hidden, not just empty.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(ui::message_label(bar()))));
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(bar()), "statusbar"));
}

// A feature's field stands at its place by rank, whatever order the
// features add theirs in, and a name is added once.
TEST_F(StatusBarTest, FeatureFieldsStandAtTheirPlaceByRank) {
    auto field = [](const char* text) { return GTK_LABEL(gtk_label_new(text)); };
    // The ranks arrive as 20, 10, 10 and the expected order is early, tied, late: a lower rank
    // stands further left, and equal ranks keep the order in which they were added.
    GtkLabel* late = ui::add_status_field(bar(), "late", ui::StatusPlace::BeforeLanguage, 20, field("late"));
    GtkLabel* early =
        ui::add_status_field(bar(), "early", ui::StatusPlace::BeforeLanguage, 10, field("early"));
    GtkLabel* tied = ui::add_status_field(bar(), "tied", ui::StatusPlace::BeforeLanguage, 10, field("tied"));
    GtkLabel* doing =
        ui::add_status_field(bar(), "doing", ui::StatusPlace::AfterSelection, 0, field("doing"));
    // A name already in use returns the label added first, even with another place and rank. The
    // order checked below also shows that the second call did not move it.
    EXPECT_EQ(ui::add_status_field(bar(), "early", ui::StatusPlace::AfterSelection, 0, field("again")),
              early);
    EXPECT_EQ(ui::status_field(bar(), "tied"), tied);
    EXPECT_EQ(ui::status_field(bar(), "none"), nullptr);

    const std::vector<GtkWidget*> left_to_right = {
        GTK_WIDGET(ui::selection_label(bar())),
        GTK_WIDGET(doing),
        GTK_WIDGET(ui::message_label(bar())),
        GTK_WIDGET(early),
        GTK_WIDGET(tied),
        GTK_WIDGET(late),
        GTK_WIDGET(ui::language_label(bar())),
    };
    // Keeps only the children named above, in the bar's own order, so one comparison catches a
    // missing field as well as a misplaced one.
    std::vector<GtkWidget*> shown;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(bar())); c; c = gtk_widget_get_next_sibling(c))
        if (std::find(left_to_right.begin(), left_to_right.end(), c) != left_to_right.end())
            shown.push_back(c);
    EXPECT_EQ(shown, left_to_right);
    // The message keeps the room between the places.
    GtkWidget* spacer = gtk_widget_get_prev_sibling(GTK_WIDGET(early));
    // early is the leftmost of the features before the language, so an expanding widget right
    // before it pushes that whole group to the right-hand end.
    EXPECT_TRUE(gtk_widget_get_hexpand(spacer));
}

// Selected lines and cursors share one label, and the later call wins. The two setters treat a
// count of 1 differently: one cursor leaves the text as it is, while one selected line clears it.
TEST_F(StatusBarTest, SelectionFieldShowsLinesFromTwoAndCursorsReplaceThem) {
    ui::set_position(bar(), 12, 7);
    EXPECT_EQ(text(ui::position_label(bar())), "Ln 12, Col 7");

    ui::set_selected_lines(bar(), 2);
    EXPECT_EQ(text(ui::selection_label(bar())), "2 lines selected");
    ui::set_cursor_count(bar(), 1);
    EXPECT_EQ(text(ui::selection_label(bar())), "2 lines selected") << "one caret leaves the field alone";
    ui::set_cursor_count(bar(), 3);
    EXPECT_EQ(text(ui::selection_label(bar())), "3 cursors");
    // Counts are grouped by thousands, for cursors here and for lines below.
    ui::set_cursor_count(bar(), 40000);
    EXPECT_EQ(text(ui::selection_label(bar())), "40,000 cursors");
    ui::set_selected_lines(bar(), 12000);
    EXPECT_EQ(text(ui::selection_label(bar())), "12,000 lines selected");
    ui::set_selected_lines(bar(), 1);
    EXPECT_EQ(text(ui::selection_label(bar())), "");
}

// A newer message replaces the text and restarts the time: the first
// message's time never hides it, its own does.
TEST_F(StatusBarTest, ANewerMessageReplacesTheTextAndRestartsTheTime) {
    GtkWidget* label = GTK_WIDGET(ui::message_label(bar()));
    // Even a timeout that is due at once fires only when the main loop turns, so the checks right
    // after the call still see the message.
    ui::set_message_duration(bar(), 0);  // due at once
    ui::show_status_message(bar(), "first");
    EXPECT_TRUE(gtk_widget_get_visible(label));
    EXPECT_EQ(text(ui::message_label(bar())), "first");

    // An hour is far longer than the test runs, so if the label were hidden in the drain below,
    // only the first message's timeout could have done it.
    ui::set_message_duration(bar(), 60 * 60 * 1000);
    ui::show_status_message(bar(), "second");
    EXPECT_EQ(text(ui::message_label(bar())), "second");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(label), "second");
    test::drain_main_context();  // the first message's time is up
    EXPECT_TRUE(gtk_widget_get_visible(label));
    EXPECT_TRUE(ui::message_pending(bar()));

    // Short enough to wait for, this lets the message's own timeout hide the label.
    ui::set_message_duration(bar(), 10);
    ui::show_status_message(bar(), "third");
    EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(label); }));
    EXPECT_EQ(text(ui::message_label(bar())), "third") << "the text stays in the hidden label";
    EXPECT_FALSE(ui::message_pending(bar()));
}

// Two things are checked: the waiting timeout does not keep the bar alive, and turning the loop
// afterwards does not run it on a bar that is gone.
TEST_F(StatusBarTest, PendingMessageTimeoutDiesWithTheBar) {
    ui::set_message_duration(bar(), 0);  // due at once
    ui::show_status_message(bar(), "soon gone");
    base::WeakRef<ui::StatusBar> weak(bar());
    bar_.reset();
    EXPECT_FALSE(weak.lock());
    // A null bar is accepted and the message dropped.
    ui::show_status_message(nullptr, "ignored");
    test::drain_main_context();
}

// One row of the table: the name goes into the failure trace, and expected lists its numbers in
// the order given beside it.
struct CountCase {
    const char* name;
    std::string text;
    ui::DocumentCounts expected;  // words, characters, without spaces, lines
};

// The rows fix these rules: a word needs at least one letter or numeric character, line feeds and
// carriage returns are not counted as characters, and a line feed adds a line only if something
// follows it. For "one two\r\nthree" that gives 3 + 1 + 3 + 5 = 12 characters, 11 without the
// space, on 2 lines. Each byte of a malformed sequence counts as one character.
TEST(StatusBarCounts, CountTextFollowsUnicodeProperties) {
    const CountCase cases[] = {
        {"empty", "", {0, 0, 0, 0}},
        {"crlf is one break, not counted", "one two\r\nthree", {3, 12, 11, 2}},
        {"one word of twelve", "indefinitely", {1, 12, 12, 1}},
        {"final line feed starts no line", "a\n", {1, 1, 1, 1}},
        {"two line feeds", "a\n\n", {1, 1, 1, 2}},
        {"lone carriage return is no line break", "a\rb", {2, 2, 2, 1}},
        {"hyphen and full stop join", "a-b 3.14", {2, 8, 7, 1}},
        {"em dash separates", "a\u2014b", {2, 3, 3, 1}},
        {"en dash separates", "a\u2013b", {2, 3, 3, 1}},
        {"only punctuation", "--- \u2026\u2026", {0, 6, 5, 1}},
        {"letters beyond ASCII", "na\u00efve caf\u00e9", {2, 10, 9, 1}},
        {"ideographs are alphabetic", "\u65e5\u672c\u8a9e", {1, 3, 3, 1}},
        {"numeric characters", "\u00bd \u0663\u0664", {2, 4, 3, 1}},
        {"no-break and ideographic spaces", "a\u00a0b\u3000c", {3, 5, 3, 1}},
        {"next line U+0085 is white space", "a\u0085b", {2, 3, 2, 1}},
        {"tabs and form feeds", "\ta\f\vb", {2, 5, 2, 1}},
        {"emoji is a character but no word", "\U0001F600", {0, 1, 1, 1}},
        {"malformed byte is one character", "x\xff", {1, 2, 2, 1}},
        {"truncated sequence", "\xe6\x97", {0, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = ui::count_text(c.text);
        EXPECT_EQ(got.words, c.expected.words);
        EXPECT_EQ(got.characters, c.expected.characters);
        EXPECT_EQ(got.characters_without_spaces, c.expected.characters_without_spaces);
        EXPECT_EQ(got.lines, c.expected.lines);
    }
}

// Counting a text in pieces gives the counts of the whole text wherever the
// pieces are cut: inside a word, between a carriage return and its line
// feed, inside a character, around malformed bytes, or into single bytes.
TEST(StatusBarCounts, CountingInPiecesGivesTheCountsOfTheWhole) {
    // Besides ordinary text, several entries hold malformed or unfinished UTF-8, some of it at the
    // very end, where no later byte can settle how it counts.
    const std::string texts[] = {
        "",
        "one two\r\nthree",
        "a\n",
        "a\n\n",
        "\r",
        "\n",
        "a\rb\r",
        "na\u00efve caf\u00e9\n\u65e5\u672c\u8a9e \U0001F600x",
        "a\u2014b\u2013c\u3000d",
        "x\xff y\xe6\x97 z\xe6\x97",
        "\xf0\x9f\x98",
        "\xe6\x97\xa5\xc3",
        "\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80",
        "-- \u2026 3.14 a-b\r\n\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const ui::DocumentCounts whole = ui::count_text(text);
        // Tries every pair of cuts with i <= j, so a text of two bytes is split in six ways. Empty
        // pieces are included and must leave the counter's state alone.
        for (size_t i = 0; i <= text.size(); ++i) {
            for (size_t j = i; j <= text.size(); ++j) {
                // With three pieces the middle one can lie wholly inside a single character, so
                // the counter has to carry an unfinished sequence over more than one add.
                ui::TextCounter counter;
                counter.add(std::string_view(text).substr(0, i));
                counter.add(std::string_view(text).substr(i, j - i));
                counter.add(std::string_view(text).substr(j));
                EXPECT_EQ(counter.result(), whole) << "cut at " << i << " and " << j;
            }
        }
        ui::TextCounter bytes;
        // The view covers only the loop's own c, so the counter must take what it needs before add
        // returns.
        for (char c : text) bytes.add(std::string_view(&c, 1));
        EXPECT_EQ(bytes.result(), whole) << "byte by byte";
    }
}

TEST(StatusBarCounts, LabelAndTooltipTexts) {
    // A default DocumentCounts is all zeros. Passing nullopt means nothing is selected and leaves
    // out the "of" form and the tooltip's second paragraph.
    ui::DocumentCounts empty;
    EXPECT_EQ(ui::counts_label_text(empty, std::nullopt), "0 words, 0 characters");
    EXPECT_EQ(ui::counts_tooltip_text(empty, std::nullopt),
              "Words: 0\nCharacters: 0 (0 without spaces)\nLines: 0");

    EXPECT_EQ(ui::counts_label_text(ui::count_text("indefinitely"), std::nullopt), "1 word, 12 characters");
    EXPECT_EQ(ui::counts_label_text(ui::count_text("a"), std::nullopt), "1 word, 1 character");

    auto document = ui::count_text("one two three");
    auto selected = ui::count_text("two");
    // With a selection the noun follows the document's total, hence "1 of 3 words". The tooltip's
    // selection line has no total and uses the singular for its own 1.
    EXPECT_EQ(ui::counts_label_text(document, selected), "1 of 3 words, 3 of 13 characters");
    EXPECT_EQ(ui::counts_tooltip_text(document, selected),
              "Words: 3\nCharacters: 13 (11 without spaces)\nLines: 1"
              "\n\nSelected: 1 word, 3 characters (3 without spaces), 1 line");

    std::string many;
    // Five characters 1,500 times make 7,500; the trailing space of each piece counts as a
    // character.
    for (int i = 0; i < 1500; ++i) many += "word ";
    EXPECT_EQ(ui::counts_label_text(ui::count_text(many), std::nullopt), "1,500 words, 7,500 characters");
}

// Pairs a bar with an editor view. The tests pass the view in each call, so one bar can be shown
// several views in turn.
class StatusBarViewTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        bar_ = base::adopt_ref(g_object_ref_sink(ui::new_status_bar()));
        view_ = new_view();
    }
    static base::Ref<TessarinEditorView> new_view() {
        return base::adopt_ref(g_object_ref_sink(editor::new_editor_view(config::default_settings())));
    }
    static GtkTextBuffer* buffer(TessarinEditorView* view) {
        return gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
    }
    static void set_text(TessarinEditorView* view, const char* text) {
        // -1 lets GTK measure the string up to its null byte. The text must be valid UTF-8 here,
        // so malformed input is tested on count_text alone.
        gtk_text_buffer_set_text(buffer(view), text, -1);
    }
    // Offsets are in characters, not bytes. select_range takes the caret first and the other end
    // second, so the caret lands on to, and the position label reports that end.
    static void select(TessarinEditorView* view, int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(view), &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer(view), &b, to);
        gtk_text_buffer_select_range(buffer(view), &b, &a);
    }
    std::string counts() { return gtk_label_get_text(ui::counts_label(bar_.get())); }
    std::string text(GtkLabel* label) { return gtk_label_get_text(label); }
    // Turns the loop until no count is pending and the label matches. Both are needed, as the
    // label may already show the expected text from an earlier count.
    bool counted_to(const std::string& expected) {
        return test::run_until([&] { return !ui::counts_pending(bar_.get()) && counts() == expected; });
    }

    // Members are destroyed in reverse order, so the view's reference is released before the
    // bar's.
    base::Ref<ui::StatusBar> bar_;
    base::Ref<TessarinEditorView> view_;
};

TEST_F(StatusBarViewTest, UpdateFromViewShowsTheDocumentsFormat) {
    set_text(view_, "first line\n\tsecond");
    // The second line starts at offset 11, so the caret at 13 stands behind the tab and one
    // letter: column 3, with the tab as one column whatever its width. The selection holds "rst
    // line" and a tab with "s", which makes 3 words and 8 + 2 = 10 characters.
    select(view_, 2, 13);
    auto& vs = editor::view_state(view_);
    auto& doc = editor::document(view_);
    doc.language_name = "Python";
    doc.text_format = {text::Encoding::Windows1252, text::LineEnding::Crlf, false};
    gtk_source_view_set_insert_spaces_instead_of_tabs(vs.text_view, FALSE);
    gtk_source_view_set_tab_width(vs.text_view, 8);
    gtk_source_view_set_indent_width(vs.text_view, -1);

    ui::update_from_view(bar_.get(), view_);
    EXPECT_EQ(text(ui::position_label(bar_.get())), "Ln 2, Col 3");
    EXPECT_EQ(text(ui::selection_label(bar_.get())), "2 lines selected");
    EXPECT_EQ(text(ui::language_label(bar_.get())), "Python");
    EXPECT_EQ(text(ui::encoding_field(bar_.get())), "Windows-1252");
    EXPECT_EQ(text(ui::line_ending_label(bar_.get())), "CRLF");
    EXPECT_EQ(text(ui::indentation_label(bar_.get())), "Tabs: 8")
        << "an indent width below 1 shows the tab width";
    // The refresh also asks for a recount, which is still waiting when the other fields are
    // already up to date.
    EXPECT_TRUE(ui::counts_pending(bar_.get()));
    EXPECT_TRUE(counted_to("3 of 3 words, 10 of 17 characters"));

    doc.text_format = {text::Encoding::Utf8, text::LineEnding::Cr, true};
    gtk_source_view_set_insert_spaces_instead_of_tabs(vs.text_view, TRUE);
    // The tab width is still 8, so "Spaces: 2" shows that an indent width of 1 or more takes
    // precedence over it.
    gtk_source_view_set_indent_width(vs.text_view, 2);
    ui::update_from_view(bar_.get(), view_);
    EXPECT_EQ(text(ui::encoding_field(bar_.get())), "UTF-8 with BOM");
    EXPECT_EQ(text(ui::line_ending_label(bar_.get())), "CR");
    EXPECT_EQ(text(ui::indentation_label(bar_.get())), "Spaces: 2");
}

TEST_F(StatusBarViewTest, ThreeCaretsOutrankASelectionOfLines) {
    set_text(view_, "a\nb\nc\nd");
    auto carets = editor::caret_view(view_);
    ASSERT_TRUE(carets);
    // Offsets 2 and 4 are the starts of the lines "b" and "c". With the main caret these two make
    // three.
    for (int offset : {2, 4}) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer(view_), &at, offset);
        editor::ExtraCaret caret;
        // Both marks stand at the same place, so the extra caret selects nothing. The buffer owns
        // the marks it creates, hence take_ref and not adopt_ref. They have no name, so they
        // cannot clash with each other.
        caret.insert = base::take_ref(gtk_text_buffer_create_mark(buffer(view_), nullptr, &at, FALSE));
        caret.bound = base::take_ref(gtk_text_buffer_create_mark(buffer(view_), nullptr, &at, FALSE));
        editor::extra_carets(carets.get()).push_back(std::move(caret));
    }
    // This selection reaches over three lines, so without the extra carets the field would speak
    // of selected lines.
    select(view_, 0, 5);
    ui::update_from_view(bar_.get(), view_);
    EXPECT_EQ(text(ui::selection_label(bar_.get())), "3 cursors");
}

TEST_F(StatusBarViewTest, CountsWaitForAPauseAndFollowTextChanges) {
    set_text(view_, "one two");
    ui::set_counts_delay(bar_.get(), 0);  // due at once
    ui::schedule_counts(bar_.get(), view_);
    ui::set_counts_delay(bar_.get(), 60 * 60 * 1000);
    ui::schedule_counts(bar_.get(), view_);  // restarts the wait
    test::drain_main_context();              // the first request's time is up
    EXPECT_EQ(counts(), "") << "the last request's time is not";
    EXPECT_TRUE(ui::counts_pending(bar_.get()));
    ui::set_counts_delay(bar_.get(), 10);
    // Takes the place of the hour-long wait, this time with a delay the test can sit out.
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(counted_to("2 words, 7 characters"));

    // A changed text is counted again; the same unchanged view keeps its counts.
    set_text(view_, "one two three");
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(counted_to("3 words, 13 characters"));
    // The std::string on the right makes this compare the text; two char pointers would be
    // compared by address.
    EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(ui::counts_label(bar_.get()))),
              std::string("Words: 3\nCharacters: 13 (11 without spaces)\nLines: 1"));

    // Another view, then back: each shows its own counts.
    auto other = new_view();
    set_text(other, "x");
    ui::schedule_counts(bar_.get(), other);
    EXPECT_TRUE(counted_to("1 word, 1 character"));
    // The text has not changed since it was last counted, but the label now shows the other view's
    // counts, so an unchanged text alone is no reason to skip the update.
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(counted_to("3 words, 13 characters"));
}

TEST_F(StatusBarViewTest, AViewClosedWhileItsRecountIsPendingLeavesNothingBehind) {
    auto doomed = new_view();
    set_text(doomed, "gone soon");
    ui::schedule_counts(bar_.get(), doomed);
    // Drops the test's only reference before the loop has turned, while the request still waits.
    doomed.reset();
    // The request has to end by itself although there is nothing left to count; otherwise the bar
    // would stay pending for good.
    EXPECT_TRUE(test::run_until([&] { return !ui::counts_pending(bar_.get()); }));
    EXPECT_EQ(counts(), "");

    set_text(view_, "still here");
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(counted_to("2 words, 10 characters"));
}

// A document larger than a slice is counted across turns of the main loop,
// the selection too, and the result is count_text's for the whole.
TEST_F(StatusBarViewTest, ADocumentCountedInSlicesShowsTheCountsOfTheWhole) {
    // Has characters of several bytes, a carriage return with its line feed, an em dash and an
    // empty line, so that slices of three characters end in awkward places.
    const std::string text = "na\u00efve caf\u00e9 one\r\ntwo\u2014three \U0001F600 four\n\nfive";
    set_text(view_, text.c_str());
    ui::set_counts_delay(bar_.get(), 0);
    ui::set_counts_slice(bar_.get(), 3);
    ui::schedule_counts(bar_.get(), view_);
    test::drain_main_context();
    const std::string whole = ui::counts_label_text(ui::count_text(text), std::nullopt);
    EXPECT_TRUE(counted_to(whole));
    EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(ui::counts_label(bar_.get()))),
              ui::counts_tooltip_text(ui::count_text(text), std::nullopt));

    // Starts inside the first word and ends right after "three". The rest of the cut word still
    // counts as a word, so the label should read "5 of 7 words, 21 of 34 characters".
    select(view_, 2, 25);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer(view_), &a, 2);
    gtk_text_buffer_get_iter_at_offset(buffer(view_), &b, 25);
    // GTK returns a newly allocated string that the caller must free; take_string takes it over.
    const std::string selected = base::take_string(gtk_text_buffer_get_text(buffer(view_), &a, &b, FALSE));
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(counted_to(ui::counts_label_text(ui::count_text(text), ui::count_text(selected))));
}

// A change of the text while it is being counted drops that count: the old
// counts stay until the count the change asks for is done.
TEST_F(StatusBarViewTest, AChangeDuringASlicedCountDropsItForTheNextRequest) {
    set_text(view_, "one two three four five six");
    ui::set_counts_delay(bar_.get(), 0);
    ui::schedule_counts(bar_.get(), view_);
    ASSERT_TRUE(counted_to("6 words, 27 characters"));

    // A view counted once follows its edits without counting again, so the
    // sliced count is that of a view not counted yet.
    ui::set_counts_slice(bar_.get(), 4);
    auto other = new_view();
    // Twenty characters at four a turn need several turns, which leaves room for an edit between
    // two slices.
    set_text(other, "seven eight nine ten");
    ui::schedule_counts(bar_.get(), other);
    // Four characters a turn: begun, not finished.
    ASSERT_TRUE(test::run_until([&] { return ui::count_under_way(bar_.get()); }));
    // The edit lands between two slices and no new request follows it, so the pending state has to
    // end without a result and the label keeps the first view's counts.
    set_text(other, "eleven");
    EXPECT_TRUE(test::run_until([&] { return !ui::counts_pending(bar_.get()); }));
    EXPECT_EQ(counts(), "6 words, 27 characters") << "the outrun count shows nothing";

    ui::schedule_counts(bar_.get(), other);
    EXPECT_TRUE(counted_to("1 word, 6 characters"));
}

// Once counted, a document's counts follow each edit from the edit's text
// and its edges alone; over random edits that split, join, grow and remove
// words and lines they stay those of a whole count, and no count of the
// whole text starts again.
TEST_F(StatusBarViewTest, CountsKeptEditByEditMatchAWholeCount) {
    // The carriage return and the line feed appear both alone and together, so edits can join or
    // break such a pair. The dashes, spaces, letters and digits do the same to words.
    const std::vector<std::string> pieces = {
        "a",    "Zz",     "7",      " ",      "  ",     "\t",        "\n",         "\r\n",         "\r",
        ".",    "--",     "\u2014", "\u2013", "\u00a0", "caf\u00e9", "\U0001F600", "\u4e2d\u6587", "x y",
        "\n\n", "word\n", ", ",     "\u0661",
    };
    GtkTextBuffer* b = buffer(view_);
    set_text(view_, "one two\nthree, four\u2014five \U0001F600 six\r\nseven");
    ui::set_counts_delay(bar_.get(), 0);
    ui::schedule_counts(bar_.get(), view_);
    // Counts the document's present text afresh and waits for the label to agree. The tooltip is
    // compared too, as it alone shows the lines and the characters without spaces.
    const auto whole_count_shown = [&] {
        const std::string text = editor::document_text(view_);
        const ui::DocumentCounts want = ui::count_text(text);
        if (!counted_to(ui::counts_label_text(want, std::nullopt))) return false;
        const char* tooltip = gtk_widget_get_tooltip_text(GTK_WIDGET(ui::counts_label(bar_.get())));
        return tooltip && tooltip == ui::counts_tooltip_text(want, std::nullopt);
    };
    // The counts kept by edits start from this finished whole count, so it must be right before
    // the first edit.
    ASSERT_TRUE(whole_count_shown());
    // A whole count would now take a turn per character.
    ui::set_counts_slice(bar_.get(), 1);

    // A fixed seed repeats the same edits on each run with the same standard library, so the round
    // number in a failure leads back to the edit that caused it.
    std::mt19937 random(34);
    for (int round = 0; round < 300; ++round) {
        // Taken before the insertion, so the offsets drawn from it stay valid after the text has
        // grown. The range includes length itself, which allows edits at the very end.
        const int length = gtk_text_buffer_get_char_count(b);
        std::uniform_int_distribution<int> offset(0, length);
        GtkTextIter from, to;
        const int kind = static_cast<int>(random() % 3);
        // Kind 0 deletes, 1 inserts and 2 does both under a single request. An empty buffer always
        // gets an insertion, and the deletion is then skipped because length is still 0.
        if (kind != 0 || length == 0) {
            const std::string& piece = pieces[random() % pieces.size()];
            gtk_text_buffer_get_iter_at_offset(b, &from, offset(random));
            gtk_text_buffer_insert(b, &from, piece.c_str(), -1);
        }
        if (kind != 1 && length > 0) {
            const int at = offset(random);
            // Changing the buffer invalidates its iterators, so both are fetched again after the
            // insertion.
            gtk_text_buffer_get_iter_at_offset(b, &from, at);
            // Deletes 0 to 5 characters. GTK turns an offset past the end into the end, so a
            // deletion near the end is simply shorter.
            gtk_text_buffer_get_iter_at_offset(b, &to, at + static_cast<int>(random() % 6));
            gtk_text_buffer_delete(b, &from, &to);
        }
        ui::schedule_counts(bar_.get(), view_);
        // ASSERT stops at the first wrong round; an error in the kept counts would carry over into
        // the rounds after it.
        ASSERT_TRUE(whole_count_shown()) << "round " << round << ": " << editor::document_text(view_);
        ASSERT_FALSE(ui::count_under_way(bar_.get())) << "round " << round;
    }
    // Replacing the whole text is an edit like any other.
    set_text(view_, "last words");
    // set_text deletes the old text and inserts the new one, so the kept counts have to come down
    // from the whole document to 2 words and 10 characters.
    ui::schedule_counts(bar_.get(), view_);
    EXPECT_TRUE(whole_count_shown());
}

// The features' fields hear each refresh after the bar's own fields.
TEST_F(StatusBarViewTest, FeatureFieldsHearEachRefreshForTheView) {
    std::vector<std::string> heard;
    // The listener reads the label, not the document. Hearing "Python" therefore proves two
    // things: the bar had already updated its own field, and the listener was passed the right
    // view.
    auto listening = ui::on_view_shown(bar_.get(), [&](TessarinEditorView* view) {
        heard.push_back(view == view_.get() ? text(ui::language_label(bar_.get())) : "another view");
    });
    editor::document(view_).language_name = "Python";
    ui::update_from_view(bar_.get(), view_);
    EXPECT_EQ(heard, std::vector<std::string>{"Python"});
    // After this a refresh must no longer reach the listener, so heard keeps its single entry.
    listening.disconnect();
    ui::update_from_view(bar_.get(), view_);
    EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
