/*
 * Drives a window's find bar over open documents and checks what the user would see: the
 * selection, the count, the replaced text and where the keyboard goes. A test sets the text and
 * cursor, types a find text, then steps or replaces through the bar's own signals, keys and
 * actions. The selection is read straight after a step, but matches are counted in the background,
 * so the count is usually awaited. Helpers act on the fixture's current view unless given another,
 * so a test that opens a second document has to point that member at it.
 */
#include "ui/search/document_search.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/search/search.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "support/manual_clock.h"
#include "ui/window/actions.h"
#include "ui/search/search.h"
#include "ui/window/tabs.h"
#include "ui/documents/opening.h"

using namespace tessarin;

namespace {

using Range = std::pair<int, int>;
// Offsets in a buffer start at 0, so this pair cannot be mistaken for a real range, not even an
// empty one.
constexpr Range NO_SELECTION{-1, -1};

// Counts the GLib warnings and criticals of the libraries the search goes
// through while it lives.
class GLibMessageCount {
public:
    // The handlers are given this object's address as their data, so the object has to stay where
    // it is until the destructor has removed them.
    GLibMessageCount() {
        for (const char* domain : DOMAINS)
            ids_.push_back(g_log_set_handler(
                domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer self) {
                    ++static_cast<GLibMessageCount*>(self)->count;
                },
                this));
    }
    ~GLibMessageCount() {
        // A handler is removed by domain and id together, which works because ids_ was filled in
        // the order of DOMAINS.
        for (size_t i = 0; i < ids_.size(); ++i) g_log_remove_handler(DOMAINS[i], ids_[i]);
    }
    int count = 0;

private:
    static constexpr const char* DOMAINS[] = {"GtkSourceView", "Gtk", "GLib", "GLib-GObject"};
    std::vector<guint> ids_;
};

class DocumentSearchTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before the window is used.
        if (HasFatalFailure()) return;
        view_ = ui::current_view(window_);
        ASSERT_TRUE(view_);
    }

    TessarinSearchBar* bar() { return ui::search_bar_of(window_); }
    ui::SearchBarState& bar_state() { return ui::search_bar_state(bar()); }
    GtkTextBuffer* buffer(TessarinEditorView* view = nullptr) {
        return editor::text_buffer(view ? view : view_);
    }

    // The cursor is placed after the text is set, since new text leaves earlier positions
    // meaningless. Offsets count characters, not bytes.
    void set_document(const std::string& text, int cursor = 0, TessarinEditorView* view = nullptr) {
        editor::set_text(view ? view : view_, text);
        place(cursor, cursor, view);
    }
    // The first offset is where the cursor goes and the second is the other end of the selection.
    // Equal offsets leave a bare cursor, as place(4, 4) does.
    void place(int insert, int bound, TessarinEditorView* view = nullptr) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(view), &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer(view), &b, bound);
        gtk_text_buffer_select_range(buffer(view), &a, &b);
    }
    std::string text(TessarinEditorView* view = nullptr) {
        return editor::document_text(view ? view : view_);
    }
    // GTK gives the bounds in ascending order whichever end the cursor is at, so expected ranges
    // are written from low to high.
    Range selection() {
        GtkTextIter start, end;
        if (!gtk_text_buffer_get_selection_bounds(buffer(), &start, &end)) return NO_SELECTION;
        return {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)};
    }
    int cursor() {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_mark(buffer(), &iter, gtk_text_buffer_get_insert(buffer()));
        return gtk_text_iter_get_offset(&iter);
    }
    std::string count() { return gtk_label_get_text(bar_state().count_label); }
    // Waits because the count follows the search by some main loop turns; gives false when the
    // text has not appeared within the timeout.
    bool count_reads(const std::string& expected,
                     std::chrono::milliseconds timeout = test::HANG_GUARD) {
        return test::run_until([&] { return count() == expected; }, timeout);
    }

    // Types the find text and waits until the entry reports it, as it does
    // a short while after typing.
    void type_find_text(const char* find) {
        bool reported = false;
        // Connected before the text is set, because GtkSearchEntry reports an emptied entry at
        // once and other text after a delay. Comparing the text keeps a late report of an earlier
        // one from ending the wait. When the wait ends, the emission is over and the bar's own
        // handler has run, so callers can read the selection directly.
        const gulong id = base::connect<void(GtkSearchEntry*)>(
            bar_state().search_entry, "search-changed", [&reported, find](GtkSearchEntry* entry) {
                reported = reported || std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == find;
            });
        gtk_editable_set_text(GTK_EDITABLE(bar_state().search_entry), find);
        EXPECT_TRUE(test::run_until([&] { return reported; })) << find;
        // The handler refers to a local variable, so it must be gone before this function returns.
        g_signal_handler_disconnect(bar_state().search_entry, id);
    }
    // Emits what the entry emits on Enter, which needs neither keyboard focus nor an active
    // window. Shift+Enter goes to the bar's key handler instead.
    void enter() { g_signal_emit_by_name(bar_state().search_entry, "activate"); }
    void shift_enter() { ui::on_search_entry_key(bar(), GDK_KEY_Return, GDK_SHIFT_MASK); }
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    }
    // Counts along the children of the replace row: replace() uses index 1 for a single
    // replacement and 2 for all. A widget added to or moved within the row shifts these numbers.
    GtkButton* replace_button(int index) {
        GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(bar_state().replace_row));
        for (int i = 0; i < index; ++i) child = gtk_widget_get_next_sibling(child);
        return GTK_BUTTON(child);
    }
    void replace(const char* with, bool all) {
        gtk_editable_set_text(GTK_EDITABLE(bar_state().replace_entry), with);
        g_signal_emit_by_name(replace_button(all ? 2 : 1), "clicked");
    }

    TessarinEditorView* view_ = nullptr;
};

}  // namespace

TEST_F(DocumentSearchTest, TheFindCommandsAreEnabledAndShowTheBarWithOrWithoutTheReplaceRow) {
    GApplication* app = G_APPLICATION(app_.get());
    for (const char* name : {"win.find", "win.find-replace", "win.find-next", "win.find-previous"})
        EXPECT_TRUE(ui::action_enabled(window_, app, name)) << name;
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar())));
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    // The replace row is shown first, so the plain find command afterwards has to hide it on a bar
    // that is already open.
    activate("find-replace");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar_state().replace_row)));
    // The keyboard focus sits on a widget inside the search entry, so the test asks for an
    // ancestor instead of comparing with the entry.
    EXPECT_TRUE(gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(window_.get())),
                                       GTK_WIDGET(bar_state().search_entry)));
    activate("find");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar_state().replace_row)));
}

TEST_F(DocumentSearchTest, TypingSelectsAMatchFromTheCursorLightsEveryMatchAndCountsThem) {
    // The matches start at 0, 8 and 18. From offset 5, inside "two", the next is 8 to 11, the
    // second of three.
    set_document("one two one three one", 5);
    ui::show_search_bar(window_, false);
    type_find_text("one");
    EXPECT_EQ(selection(), Range(8, 11));
    EXPECT_TRUE(count_reads("2 of 3 matches"));
    // Every match carries the search's highlighting tag.
    GtkTextIter first;
    gtk_text_buffer_get_start_iter(buffer(), &first);
    // The match at offset 0 is not the selected one, so a tag there comes from highlighting all
    // matches.
    EXPECT_NE(gtk_text_iter_get_tags(&first), nullptr);
}

TEST_F(DocumentSearchTest, TypingOnKeepsTheMatchAtTheSelectionWhileItStillMatchesElseMovesOnOrWraps) {
    struct Case {
        const char* document;
        int cursor;
        const char* first;
        const char* second;
        Range first_match;
        Range second_match;
    };
    // A changed find text is looked for from the start of the selection, not its end. So "ab" at 0
    // to 2 grows into "abc" at 0 to 3; with "abd" the match at 0 no longer fits and 7 to 10 is
    // next; in the last case nothing follows offset 4, so the search wraps to 0.
    const std::vector<Case> cases = {
        {"abc ab abc", 0, "ab", "abc", {0, 2}, {0, 3}},
        {"ab abc abd", 0, "ab", "abd", {0, 2}, {7, 10}},
        {"abc ab", 4, "ab", "abc", {4, 6}, {0, 3}},
    };
    for (const auto& c : cases) {
        set_document(c.document, c.cursor);
        type_find_text(c.first);
        EXPECT_EQ(selection(), c.first_match) << c.document;
        type_find_text(c.second);
        EXPECT_EQ(selection(), c.second_match) << c.document;
    }
}

TEST_F(DocumentSearchTest, EnterWalksEveryMatchAndWrapsAndPreviousStepsBackAndWraps) {
    set_document("x.x.x", 0);
    type_find_text("x");
    EXPECT_EQ(selection(), Range(0, 1));
    // The matches are at 0, 2 and 4: the third Enter wraps from 4 to 0. The walk ends on the match
    // at 2, from which the steps back go to 0, wrap to 4 and return to 2.
    for (Range expected : {Range(2, 3), Range(4, 5), Range(0, 1), Range(2, 3)}) {
        enter();
        EXPECT_EQ(selection(), expected);
    }
    EXPECT_TRUE(count_reads("2 of 3 matches"));
    for (Range expected : {Range(0, 1), Range(4, 5), Range(2, 3)}) {
        shift_enter();
        EXPECT_EQ(selection(), expected);
    }
    EXPECT_TRUE(count_reads("2 of 3 matches"));
    // The history holds what Enter searched, once.
    EXPECT_EQ(bar_state().search_history, std::vector<std::string>{"x"});
}

TEST_F(DocumentSearchTest, NoMatchOrABrokenPatternSelectsNothingScrollsNowhereAndSaysSo) {
    std::string lines;
    // Four hundred lines give the view room to scroll, so an unwanted jump would show in the
    // adjustment's value.
    for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i) + "\n";
    set_document(lines, 0);
    GtkAdjustment* vertical =
        gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(editor::view_state(view_).text_view));
    GLibMessageCount messages;
    struct Case {
        const char* find;
        bool regex;
    };
    // The last three are unfinished regular expressions. "line (" begins with words the document
    // does contain, so a search that used only the valid part would select something.
    for (const Case& c : {Case{"absent", false}, Case{"(", true}, Case{"[a-", true}, Case{"line (", true}}) {
        gtk_toggle_button_set_active(bar_state().regex_toggle, c.regex);
        // Puts another count in the label first, so that "No matches" has to come from this search
        // and not from the one before.
        ui::update_match_count(bar(), 1, 1);
        type_find_text(c.find);
        EXPECT_EQ(selection(), NO_SELECTION) << c.find;
        EXPECT_EQ(cursor(), 0) << c.find;
        EXPECT_EQ(gtk_adjustment_get_value(vertical), 0) << c.find;
        EXPECT_TRUE(count_reads("No matches")) << c.find;
        // Stepping and Replace All are tried on the failed search too: neither may select or
        // change anything.
        enter();
        shift_enter();
        EXPECT_EQ(selection(), NO_SELECTION) << c.find;
        replace("x", true);
        EXPECT_EQ(text(), lines) << c.find;
    }
    // Lets queued work run while the counter is still listening, so that late warnings are counted
    // as well.
    test::drain_main_context();
    EXPECT_EQ(messages.count, 0);
}

TEST_F(DocumentSearchTest, ReplaceActsOnlyOnASelectedMatchAndThenSelectsTheNextOne) {
    set_document("cat cat dog cat", 0);
    type_find_text("cat");
    // The cursor on a match without a selection: nothing happens.
    place(4, 4);
    replace("cow", false);
    EXPECT_EQ(text(), "cat cat dog cat");
    EXPECT_EQ(cursor(), 4);
    // A selection that is not exactly a match: unchanged, the next match selected.
    place(8, 11);
    replace("cow", false);
    EXPECT_EQ(text(), "cat cat dog cat");
    // With "dog" at 8 to 11 selected, the press of Replace only moves on to the next match, at 12.
    EXPECT_EQ(selection(), Range(12, 15));
    place(4, 7);
    replace("cow", false);
    EXPECT_EQ(text(), "cat cow dog cat");
    // "cow" is as long as "cat", so the offsets after it do not move and the next match is still
    // 12 to 15.
    EXPECT_EQ(selection(), Range(12, 15));
}

TEST_F(DocumentSearchTest, ReplaceAllIsOneUndoStepAndTheCountShowsWhatIsFoundAfterwards) {
    struct Case {
        const char* document;
        const char* find;
        bool regex;
        const char* with;
        const char* replaced;
        const char* count_after;
    };
    // In the regex cases the groups are used in the replacement, by number or by name: "ann@home"
    // with "\2 for \1" gives "home for ann". In the second case "aa b aa" holds four times "a",
    // and the count says 0 of 4 because none of them is selected.
    const std::vector<Case> cases = {
        {"a-b a-b a-b", "a-b", false, "c", "c c c", "No matches"},
        // The replacement matches again: those are counted.
        {"a b a", "a", false, "aa", "aa b aa", "0 of 4 matches"},
        {"ann@home bob@work", "(\\w+)@(\\w+)", true, "\\2 for \\1", "home for ann work for bob",
         "No matches"},
        {"ann@home", "(?<who>\\w+)@", true, "\\g<who> at ", "ann at home", "No matches"},
        {"no such thing", "zzz", false, "y", "no such thing", "No matches"},
    };
    for (const auto& c : cases) {
        set_document(c.document, 0);
        gtk_toggle_button_set_active(bar_state().regex_toggle, c.regex);
        type_find_text(c.find);
        // Drops the selection that typing made: Replace All needs no selected match, unlike
        // Replace.
        place(0, 0);
        replace(c.with, true);
        EXPECT_EQ(text(), c.replaced) << c.find;
        EXPECT_TRUE(count_reads(c.count_after)) << c.find << ": " << count();
        // Nothing replaced leaves nothing to take back.
        if (std::string(c.document) == c.replaced) continue;
        // One undo has to restore all replacements together.
        gtk_text_buffer_undo(buffer());
        EXPECT_EQ(text(), c.document) << c.find;
    }
}

// GtkSourceView counts in idle steps; the count reaches the bar when
// counting is done, whether or not the timed refresh came before.
TEST_F(DocumentSearchTest, TheCountArrivesWhenCountingFinishesWithoutTheTimedRefresh) {
    std::string text;
    const int matches = 5000;
    for (int i = 0; i < matches; ++i)
        text += "some filler text around the needle in line " + std::to_string(i) + "\n";
    set_document(text, 0);
    // Made before the search starts. Time on this clock moves only through advance(), so the timed
    // refresh cannot be what fills in the count awaited below.
    test::ManualClock clock;
    type_find_text("needle");
    EXPECT_TRUE(count_reads("1 of " + std::to_string(matches) + " matches")) << count();
    // Stepping on keeps the count whole.
    enter();
    clock.advance(std::chrono::milliseconds(ui::MATCH_COUNT_REFRESH_MS));
    // Read without waiting: right after the refresh the label must show the full total with the
    // new position, not a partial count.
    EXPECT_EQ(count(), "2 of " + std::to_string(matches) + " matches");
}

TEST_F(DocumentSearchTest, AToggleChangedSinceTheSearchTakesEffectAtTheNextEnter) {
    set_document("Word word WORD word", 0);
    type_find_text("word");
    EXPECT_EQ(selection(), Range(0, 4));
    EXPECT_TRUE(count_reads("1 of 4 matches"));
    // Case is ignored at first, so all four words match. Once the toggle is used by the next
    // Enter, only those at 5 and 15 do, and 5 to 9 is the first of two.
    gtk_toggle_button_set_active(bar_state().case_toggle, TRUE);
    // The toggle alone searches nothing.
    EXPECT_FALSE(editor::current_search(view_)->case_sensitive);
    enter();
    EXPECT_TRUE(editor::current_search(view_)->case_sensitive);
    EXPECT_EQ(selection(), Range(5, 9));
    EXPECT_TRUE(count_reads("1 of 2 matches"));
    // The same options again keep the search as it is.
    GtkSourceSearchContext* kept = editor::search_context(view_).get();
    enter();
    // The same context object means that the search was not built anew; Enter just moves on from 5
    // to 15.
    EXPECT_EQ(editor::search_context(view_).get(), kept);
    EXPECT_EQ(selection(), Range(15, 19));
}

TEST_F(DocumentSearchTest, EscapeAndEmptyingTheFindTextClearOnlyTheCurrentDocumentsSearch) {
    TessarinEditorView* first = view_;
    set_document("apple pie", 0);
    type_find_text("apple");
    ASSERT_TRUE(editor::search_context(first));

    ui::new_document(window_);
    // The helpers follow view_, so from here on they work on the second document while "first"
    // still points to the other one.
    view_ = ui::current_view(window_);
    ASSERT_NE(view_, first);
    set_document("apple tart", 0);
    type_find_text("tart");
    ASSERT_TRUE(editor::search_context(view_));

    ui::show_search_bar(window_, false);
    // The handler's true says that it has dealt with the key. The search belongs to a view, so
    // only the second document loses its own.
    EXPECT_TRUE(ui::on_search_entry_key(bar(), GDK_KEY_Escape, GdkModifierType(0)));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar())));
    EXPECT_FALSE(editor::search_context(view_));
    EXPECT_TRUE(editor::search_context(first));

    type_find_text("apple");
    ASSERT_TRUE(editor::search_context(view_));
    // Emptying the entry has to clear the search just as Escape does, again without reaching the
    // first document.
    type_find_text("");
    EXPECT_FALSE(editor::search_context(view_));
    EXPECT_EQ(count(), "No matches");
    EXPECT_TRUE(editor::search_context(first));
}

TEST_F(DocumentSearchTest, F3AndShiftF3SearchWithTheLastTextWhileTheBarIsHidden) {
    set_document("fox, fox, fox", 0);
    ui::show_search_bar(window_, false);
    type_find_text("fox");
    ui::on_search_entry_key(bar(), GDK_KEY_Escape, GdkModifierType(0));
    ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar())));
    // Escape has removed the search itself, so the first F3 has to build a new one from the text
    // still in the hidden entry.
    ASSERT_FALSE(editor::search_context(view_));
    // What closing the bar leaves queued (the keyboard's way back to the
    // text) runs before the keys below, as it does between a user's keys.
    test::drain_main_context();
    place(0, 0);
    // Emptying the selection let go of the primary selection. The display
    // server's word of that comes back as an event, with the same timestamp
    // as the claim F3 makes below when no input came between: handled after
    // the claim, it reads as another program taking the selection, and the
    // toolkit empties the match F3 selected. Real keys bring new timestamps;
    // here a round trip takes the event in first.
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window_.get())));
    test::drain_main_context();

    const auto none = GdkModifierType(0);
    EXPECT_TRUE(ui::dispatch_function_key(window_, GDK_KEY_F3, 0, none));
    // The matches are at 0, 5 and 10. With a bare cursor at 0, the first F3 takes the match right
    // there; the second goes on from its end.
    EXPECT_EQ(selection(), Range(0, 3));
    EXPECT_TRUE(ui::dispatch_function_key(window_, GDK_KEY_F3, 0, none));
    EXPECT_EQ(selection(), Range(5, 8));
    EXPECT_TRUE(ui::dispatch_function_key(window_, GDK_KEY_F3, 0, GDK_SHIFT_MASK));
    EXPECT_EQ(selection(), Range(0, 3));
    EXPECT_TRUE(count_reads("1 of 3 matches"))
        << count() << " with the selection at " << selection().first << ".." << selection().second;
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar())));
}

TEST_F(DocumentSearchTest, FindNextWithNoFindTextOnlyShowsTheBar) {
    set_document("text", 2);
    // Opened with the replace row and closed again, so that find-next has to bring the bar back
    // without that row. Nothing has been typed, so there is nothing to search for and the cursor
    // stays at 2.
    ui::show_search_bar(window_, true);
    ui::on_search_entry_key(bar(), GDK_KEY_Escape, GdkModifierType(0));
    activate("find-next");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar())));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar_state().replace_row)));
    EXPECT_FALSE(editor::search_context(view_));
    EXPECT_EQ(cursor(), 2);
}

// The desktop's icon theme has no Match Case icon; the program brings its own.
TEST_F(DocumentSearchTest, TheBarsIconsAreFoundInTheIconTheme) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(window_.get())));
    for (const char* icon : {"format-text-uppercase-symbolic", "format-text-underline-symbolic",
                             "go-up-symbolic", "go-down-symbolic", "window-close-symbolic"})
        EXPECT_TRUE(gtk_icon_theme_has_icon(theme, icon)) << icon;
}

// Escape in the find text and a press of the bar's Close button hide the bar
// and give the keyboard back to the document, so the next keys land there.
TEST_F(DocumentSearchTest, ClosingTheBarByKeyOrButtonGivesTheKeyboardBackToTheDocument) {
    // gtk_widget_has_focus below is true only when the window itself has the keyboard, and the
    // simulated keys need that too.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    set_document("ab", 2);
    GtkWidget* text_widget = GTK_WIDGET(editor::view_state(view_).text_view);
    // The Close button is recognised by its tooltip among the children of the bar's rows, so a new
    // wording of that tooltip has to be repeated here.
    GtkWidget* close = nullptr;
    for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(bar())); row && !close;
         row = gtk_widget_get_next_sibling(row))
        for (GtkWidget* child = gtk_widget_get_first_child(row); child;
             child = gtk_widget_get_next_sibling(child))
            if (const char* tip = gtk_widget_get_tooltip_text(child);
                tip && std::string(tip) == "Close (Escape)")
                close = child;
    ASSERT_TRUE(close);
    for (const bool by_button : {false, true}) {
        SCOPED_TRACE(by_button ? "Close button" : "Escape");
        activate("find");
        // Keys go to the focused widget, so the press must wait until the find text has the focus.
        ASSERT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
            return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(bar_state().search_entry));
        }));
        if (by_button) {
            // Space presses the button that has the focus. The focus thus starts on a widget that
            // is about to be hidden, and still has to end up in the document.
            gtk_widget_grab_focus(close);
            ASSERT_TRUE(test::press_keys({"space"}));
        } else {
            ASSERT_TRUE(test::press_keys({"Escape"}));
        }
        EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(bar())); }));
        // Hiding the bar and moving the focus are awaited separately: typing before the document
        // has the keyboard would send the key elsewhere.
        EXPECT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text_widget); }));
        const std::string before = text();
        ASSERT_TRUE(test::type_keys("x"));
        // The cursor started at the end of "ab", so the first round gives "abx" and the second
        // "abxx".
        EXPECT_TRUE(test::run_until([&] { return text() == before + "x"; })) << text();
    }
}
