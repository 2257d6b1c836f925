/*
 * Checks the search bar at two levels: tables of cases for the history and match-count functions,
 * then a live bar driven through its entry, keys, toggles and buttons. The fixture gives every bar
 * test a new bar whose hooks write what they hear into one log, so a test acts on the widget and
 * then compares the log, the state and the visible text. Steps that only prepare a scene also
 * reach the log, which is why many tests clear it just before the act they check. Changed text is
 * searched after a delay, so tests either emit the signal themselves or run the main loop until
 * the hook is heard.
 */
#include "ui/search/search.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/gobject.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// Both ends are included: numbered(2, 51) holds 50 texts, a full history.
std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("text " + std::to_string(i));
    return out;
}

TEST(SearchHistory, RecordingKeepsEachTextOnceNewestLastAndAtMostFifty) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string text;
        std::vector<std::string> after;
    };
    // History runs from oldest to newest. In the 51st-text case "text 1" falls off the front,
    // which leaves "text 2" to "text 51", 50 again.
    const std::vector<Case> cases = {
        {"first", {}, "a", {"a"}},
        {"new text at the end", {"a", "b"}, "c", {"a", "b", "c"}},
        {"a text already there moves to the end", {"a", "b", "c"}, "a", {"b", "c", "a"}},
        {"the newest again changes nothing", {"a", "b"}, "b", {"a", "b"}},
        {"an empty text is never recorded", {"a"}, "", {"a"}},
        {"the 51st distinct text drops the oldest", numbered(1, 50), "text 51", numbered(2, 51)},
        {"a repeat in a full history drops nothing", numbered(1, 50), "text 1",
         [] {
             // Taking "text 1" out leaves 49 texts, and adding it at the end makes 50, so the
             // limit is not passed and "text 2" must survive.
             auto v = numbered(2, 50);
             v.push_back("text 1");
             return v;
         }()},
    };
    for (const auto& c : cases) {
        // record_search edits the history it is given, so each case works on a copy of its const
        // table row.
        auto history = c.before;
        ui::record_search(history, c.text);
        EXPECT_EQ(history, c.after) << c.name;
    }
}

TEST(MatchCountText, PositionOfCountOrNoMatches) {
    // The count decides first: with a count of 0 the position is ignored, so 4 of 0 still reads
    // "No matches". A position of 0 with a real count is shown as it is, "0 of 5 matches".
    const std::vector<std::tuple<uint32_t, uint32_t, std::string>> cases = {
        {3, 12, "3 of 12 matches"}, {0, 5, "0 of 5 matches"}, {1, 1, "1 of 1 matches"},
        {0, 0, "No matches"},       {4, 0, "No matches"},
    };
    for (const auto& [position, count, text] : cases) EXPECT_EQ(ui::match_count_text(position, count), text);
}

// What the hooks heard, in order.
struct HookLog {
    // One string for each hook call: the hook's name, then its arguments. Comparing the whole
    // vector checks the order and also that nothing else was called.
    std::vector<std::string> calls;
};

// GoogleTest builds a new fixture object for each test, so neither history, toggles nor log carry
// over from one test to the next.
class SearchBarTest : public test::HomeTest {
protected:
    void SetUp() override {
        // Stands before the first widget is made, because GTK widgets need a display.
        TESSARIN_REQUIRE_DISPLAY();
        // A new GTK widget starts with a floating reference. The bar is put in no window that
        // would own it, so the fixture has to hold it itself.
        bar_ = base::sink_ref(ui::new_search_bar());
        auto& s = state();
        // The flags are written as three digits in the order case, regex, whole word: "search word
        // 101" means match case and whole word on, regex off.
        s.on_search_changed = [this](const std::string& text, bool c, bool r, bool w) {
            log_.calls.push_back("search " + text + " " + std::to_string(c) + std::to_string(r) +
                                 std::to_string(w));
        };
        s.on_next = [this] { log_.calls.push_back("next"); };
        s.on_previous = [this] { log_.calls.push_back("previous"); };
        s.on_replace = [this](const std::string& r) { log_.calls.push_back("replace " + r); };
        s.on_replace_all = [this](const std::string& r) { log_.calls.push_back("replace all " + r); };
        s.on_clear = [this] { log_.calls.push_back("clear"); };
    }

    ui::SearchBarState& state() { return ui::search_bar_state(bar_.get()); }
    GtkEditable* entry() { return GTK_EDITABLE(state().search_entry); }
    std::string entry_text() { return gtk_editable_get_text(entry()); }
    std::string count() { return gtk_label_get_text(state().count_label); }
    // Sets the text and emits the signal that Enter gives. This logs "next" at once, while the
    // search for a non-empty text waits for the main loop, so a plain enter() leaves no "search"
    // line in the log.
    void enter(const char* text) {
        gtk_editable_set_text(entry(), text);
        g_signal_emit_by_name(state().search_entry, "activate");
    }
    // Calls the key handler directly, without a real event. True means the bar took the key, false
    // that it is left to the entry.
    bool key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
        return ui::on_search_entry_key(bar_.get(), keyval, mods);
    }
    // The children of a widget, in order.
    static std::vector<GtkWidget*> children(GtkWidget* parent) {
        std::vector<GtkWidget*> out;
        for (GtkWidget* c = gtk_widget_get_first_child(parent); c; c = gtk_widget_get_next_sibling(c))
            out.push_back(c);
        return out;
    }
    // Index 0 is the find entry, so the buttons start at 1: 1 is previous, 2 is next and 6 is
    // close.
    GtkButton* find_row_button(size_t index) {
        return GTK_BUTTON(children(children(GTK_WIDGET(bar_.get()))[0])[index]);
    }
    // Counts children of the replace row in the same way: 1 replaces one match, 2 replaces all.
    GtkButton* replace_row_button(size_t index) {
        return GTK_BUTTON(children(GTK_WIDGET(state().replace_row))[index]);
    }

    base::Ref<TessarinSearchBar> bar_;
    HookLog log_;
};

TEST_F(SearchBarTest, StartsHiddenWithTheFindRowTheHiddenReplaceRowAndAnEmptyCount) {
    GtkWidget* bar = GTK_WIDGET(bar_.get());
    EXPECT_FALSE(gtk_widget_get_visible(bar));
    EXPECT_TRUE(gtk_widget_has_css_class(bar, "search-bar"));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)), GTK_ORIENTATION_VERTICAL);
    const auto rows = children(bar);
    // An ASSERT rather than an EXPECT, since the rows are indexed right below and a shorter vector
    // would be read past its end.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], GTK_WIDGET(state().replace_row));
    EXPECT_EQ(rows[2], GTK_WIDGET(state().count_label));
    EXPECT_FALSE(gtk_widget_get_visible(rows[1]));
    EXPECT_EQ(count(), "");

    const auto find_row = children(rows[0]);
    ASSERT_EQ(find_row.size(), 7u);
    EXPECT_EQ(find_row[0], GTK_WIDGET(state().search_entry));
    EXPECT_EQ(find_row[3], GTK_WIDGET(state().case_toggle));
    EXPECT_EQ(find_row[4], GTK_WIDGET(state().regex_toggle));
    EXPECT_EQ(find_row[5], GTK_WIDGET(state().word_toggle));
    // One pair for each child after the entry, in order, hence the i + 1 below. A null icon marks
    // the regex button, which shows the label ".*" instead of an icon.
    const std::vector<std::pair<const char*, const char*>> icons_and_tips = {
        {"go-up-symbolic", "Previous Match (Shift+Enter)"},     {"go-down-symbolic", "Next Match (Enter)"},
        {"format-text-uppercase-symbolic", "Match Case"},       {nullptr, "Use Regular Expression"},
        {"format-text-underline-symbolic", "Match Whole Word"}, {"window-close-symbolic", "Close (Escape)"},
    };
    for (size_t i = 0; i < icons_and_tips.size(); ++i) {
        GtkButton* button = GTK_BUTTON(find_row[i + 1]);
        const char* icon = gtk_button_get_icon_name(button);
        if (icons_and_tips[i].first)
            EXPECT_STREQ(icon, icons_and_tips[i].first);
        else
            EXPECT_STREQ(gtk_button_get_label(button), ".*");
        EXPECT_STREQ(gtk_widget_get_tooltip_text(GTK_WIDGET(button)), icons_and_tips[i].second);
        EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(button), "flat"));
    }
    for (GtkToggleButton* toggle : {state().case_toggle, state().regex_toggle, state().word_toggle})
        EXPECT_FALSE(gtk_toggle_button_get_active(toggle));
    char* placeholder = nullptr;
    // g_object_get hands out a copy of a string property, which the caller must free.
    g_object_get(state().search_entry, "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Find...");
    g_free(placeholder);
    EXPECT_STREQ(gtk_entry_get_placeholder_text(state().replace_entry), "Replace with...");
}

// The second "alpha" moves the first one to the end, so three enters leave two texts. The empty
// enter adds none but still steps, which makes four "next" calls in all.
TEST_F(SearchBarTest, EnterRecordsTheTextAndStepsOnAnEmptyEnterRecordsNothingButStillSteps) {
    enter("alpha");
    enter("beta");
    enter("alpha");
    EXPECT_EQ(state().search_history, (std::vector<std::string>{"beta", "alpha"}));
    enter("");
    EXPECT_EQ(state().search_history, (std::vector<std::string>{"beta", "alpha"}));
    EXPECT_EQ(std::count(log_.calls.begin(), log_.calls.end(), "next"), 4);
}

TEST_F(SearchBarTest, ShiftEnterStepsBackWithoutRecordingAndPlainReturnIsLeftToTheEntry) {
    gtk_editable_set_text(entry(), "gamma");
    log_.calls.clear();
    EXPECT_TRUE(key(GDK_KEY_Return, GDK_SHIFT_MASK));
    // Another modifier held along with Shift does not change the meaning: the key still steps
    // back.
    EXPECT_TRUE(key(GDK_KEY_Return, GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK)));
    // Return without Shift must not be taken here. The entry then activates, and that is the path
    // that records the text and steps on.
    EXPECT_FALSE(key(GDK_KEY_Return));
    EXPECT_FALSE(key(GDK_KEY_a));
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"previous", "previous"}));
    EXPECT_TRUE(state().search_history.empty());
}

TEST_F(SearchBarTest, UpAndDownBrowseTheHistoryStoppingAtTheOldestAndEmptyingPastTheNewest) {
    // Nothing to browse: Up is taken and changes nothing.
    gtk_editable_set_text(entry(), "typed");
    EXPECT_TRUE(key(GDK_KEY_Up));
    EXPECT_EQ(entry_text(), "typed");
    // An empty index means that no history entry is being browsed. It differs from 0, which is the
    // oldest entry.
    EXPECT_FALSE(state().history_index);

    for (const char* text : {"one", "two", "three"}) enter(text);
    struct Step {
        guint key;
        std::string text;
        std::optional<size_t> index;
    };
    // The index counts from the oldest text, so with three texts the first Up lands on 2. Up at 0
    // stays there; Down at 2 empties the text and the index, and the next Up starts from 2 again.
    const std::vector<Step> steps = {
        {GDK_KEY_Up, "three", 2}, {GDK_KEY_Up, "two", 1},   {GDK_KEY_Up, "one", 0},
        {GDK_KEY_Up, "one", 0},   {GDK_KEY_Down, "two", 1}, {GDK_KEY_Down, "three", 2},
        {GDK_KEY_Down, "", {}},   {GDK_KEY_Down, "", {}},   {GDK_KEY_Up, "three", 2},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(key(steps[i].key)) << i;
        EXPECT_EQ(entry_text(), steps[i].text) << i;
        EXPECT_EQ(state().history_index, steps[i].index) << i;
        // Each browsed text leaves the cursor at its end. The texts are ASCII, so the byte size
        // equals the character position.
        EXPECT_EQ(gtk_editable_get_position(entry()), int(steps[i].text.size())) << i;
    }
    // Recording a text stops browsing.
    enter("four");
    EXPECT_FALSE(state().history_index);
}

TEST_F(SearchBarTest, ABrowsedEntrySearchesAsTypingDoesWithoutClearingFirst) {
    enter("older");
    enter("newer");
    log_.calls.clear();
    EXPECT_TRUE(key(GDK_KEY_Up));
    EXPECT_TRUE(key(GDK_KEY_Up));
    // The two Ups come within one delay, so only the text they end on is searched and "newer"
    // never reaches the log. Passing through an empty text on the way would have put a "clear" in
    // front.
    ASSERT_TRUE(test::run_until([&] { return !log_.calls.empty(); }));
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"search older 000"}));
}

TEST_F(SearchBarTest, EmptyingTheFindTextCountsNoMatchesAndClearsWithoutSearching) {
    ui::update_match_count(bar_.get(), 2, 7);
    EXPECT_EQ(count(), "2 of 7 matches");
    // Leaves a search for "needle" waiting. The log below must hold "clear" alone, so emptying the
    // text has to drop that search.
    enter("needle");
    log_.calls.clear();
    // Down while not browsing empties the text; an empty search entry reports at once.
    EXPECT_TRUE(key(GDK_KEY_Down));
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(count(), "No matches");
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"clear"}));
}

TEST_F(SearchBarTest, AChangedTextSearchesWithTheTogglesAsTheyAreAndTogglesAloneSearchNothing) {
    gtk_editable_set_text(entry(), "word");
    // Emitted by hand so that the test need not wait out the entry's delay.
    g_signal_emit_by_name(state().search_entry, "search-changed");
    gtk_toggle_button_set_active(state().case_toggle, TRUE);
    gtk_toggle_button_set_active(state().word_toggle, TRUE);
    // The toggles were switched after the search was told, so the log still has just the one line
    // with 000. The next signal reads them as they stand then and gives 101, and after the second
    // round 011.
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"search word 000"}));
    g_signal_emit_by_name(state().search_entry, "search-changed");
    gtk_toggle_button_set_active(state().case_toggle, FALSE);
    gtk_toggle_button_set_active(state().regex_toggle, TRUE);
    g_signal_emit_by_name(state().search_entry, "search-changed");
    EXPECT_EQ(log_.calls,
              (std::vector<std::string>{"search word 000", "search word 101", "search word 011"}));
}

TEST_F(SearchBarTest, EscapeAndCloseHideTheBarAndClearButKeepTextsTogglesAndHistory) {
    // Both rounds use the same bar. The second records "kept" again, and the history must still
    // hold it once.
    for (bool by_escape : {true, false}) {
        ui::show_search_bar(bar_.get(), true);
        enter("kept");
        gtk_editable_set_text(GTK_EDITABLE(state().replace_entry), "with");
        gtk_toggle_button_set_active(state().regex_toggle, TRUE);
        log_.calls.clear();
        if (by_escape)
            EXPECT_TRUE(key(GDK_KEY_Escape, GDK_SHIFT_MASK));
        else
            g_signal_emit_by_name(find_row_button(6), "clicked");
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar_.get())));
        EXPECT_EQ(log_.calls, (std::vector<std::string>{"clear"}));
        EXPECT_EQ(entry_text(), "kept");
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(state().replace_entry)), "with");
        EXPECT_TRUE(gtk_toggle_button_get_active(state().regex_toggle));
        EXPECT_EQ(state().search_history, std::vector<std::string>{"kept"});
    }
    // Without hooks the bar still hides.
    state().on_clear = nullptr;
    // on_clear is now an empty std::function, and calling one throws. The bar therefore has to
    // test the hook before it calls it, and must hide either way.
    ui::show_search_bar(bar_.get(), false);
    EXPECT_TRUE(key(GDK_KEY_Escape));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar_.get())));
}

TEST_F(SearchBarTest, ShowingWithoutReplaceHidesTheReplaceRowAgainAndStopsBrowsing) {
    enter("one");
    ui::show_search_bar(bar_.get(), true);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar_.get())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(state().replace_row)));
    gtk_editable_set_text(GTK_EDITABLE(state().replace_entry), "two");
    // The history holds only "one", so Up sets the index to 0 and the text stays "one". Without
    // this step the check for an empty index after showing would prove nothing.
    key(GDK_KEY_Up);
    ASSERT_TRUE(state().history_index);
    ui::show_search_bar(bar_.get(), false);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(state().replace_row)));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(state().replace_entry)), "two");
    EXPECT_FALSE(state().history_index);
    // The find text is left as it was.
    EXPECT_EQ(entry_text(), "one");
}

TEST_F(SearchBarTest, ButtonsRunTheirHooksAndReplaceGivesTheReplacementText) {
    gtk_editable_set_text(GTK_EDITABLE(state().replace_entry), "new");
    // Index 1 logs "previous" and index 2 "next". The replace buttons pass on what the replace
    // entry holds at the click.
    g_signal_emit_by_name(find_row_button(1), "clicked");
    g_signal_emit_by_name(find_row_button(2), "clicked");
    g_signal_emit_by_name(replace_row_button(1), "clicked");
    g_signal_emit_by_name(replace_row_button(2), "clicked");
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"previous", "next", "replace new", "replace all new"}));
}

TEST_F(SearchBarTest, TheFindTextsKeysReachTheBarBeforeTheEntryTakesThem) {
    GtkEventControllerKey* keys = nullptr;
    // The list model is a new reference, released after the loop, and each item read from it is
    // one too, which adopt_ref gives back. The kept pointer is borrowed: the entry owns its
    // controllers.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(state().search_entry));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto controller = base::adopt_ref(G_OBJECT(g_list_model_get_item(controllers, i)));
        // Capture handlers run on the way down to the focused widget. In a later phase the text
        // widget inside the entry could use up keys such as Up or Escape before the bar saw them.
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller.get()) &&
            gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller.get())) ==
                GTK_PHASE_CAPTURE)
            keys = GTK_EVENT_CONTROLLER_KEY(controller.get());
    }
    g_object_unref(controllers);
    ASSERT_TRUE(keys);
    ui::show_search_bar(bar_.get(), false);
    gboolean handled = FALSE;
    // Emitting on the controller itself shows that it is connected to the bar's handler, which
    // key() in the other tests skips. The last argument receives the handler's result.
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Escape, 0, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar_.get())));
}

}  // namespace
