#include "ui/widgets/picker.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "support/app.h"
#include "support/home.h"

using namespace tessarin;

namespace {

class PickerTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        picker_ = ui::new_picker(nullptr, "Pick", "Thing");
        ui::set_picker_choice(picker_, [this](size_t index) { chosen_.push_back(index); });
    }
    void TearDown() override {
        picker_.reset();
        test::close_all_windows();
    }

    // `count` rows of labels, of which the first `shown` may be chosen.
    void fill(size_t count, std::optional<size_t> shown = std::nullopt) {
        std::vector<GtkWidget*> rows;
        for (size_t i = 0; i < count; ++i)
            rows.push_back(gtk_label_new(("row " + std::to_string(i)).c_str()));
        ui::fill_picker_rows(picker_, rows);
        if (shown) picker_->shown = *shown;
    }
    std::optional<size_t> selected() {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(picker_->list.get());
        if (!row) return std::nullopt;
        return static_cast<size_t>(gtk_list_box_row_get_index(row));
    }
    GtkListBoxRow* row(size_t index) {
        return gtk_list_box_get_row_at_index(picker_->list.get(), static_cast<int>(index));
    }
    GtkAdjustment* adjustment() { return gtk_scrolled_window_get_vadjustment(picker_->scroller.get()); }
    // The row's top and height in the list; (0, 0) before its layout.
    std::pair<double, double> bounds(size_t index) {
        graphene_rect_t b;
        if (gtk_widget_get_height(GTK_WIDGET(row(index))) <= 0 ||
            !gtk_widget_compute_bounds(GTK_WIDGET(row(index)), GTK_WIDGET(picker_->list.get()), &b))
            return {0, 0};
        return {b.origin.y, b.size.height};
    }
    // Shows the window and waits until the rows and the scroller have their sizes.
    void show_laid_out(size_t last) {
        gtk_window_present(picker_->window.lock().get());
        ASSERT_TRUE(test::run_until(
            [&] { return bounds(last).second > 0 && gtk_adjustment_get_page_size(adjustment()) > 0; }));
    }

    ui::Picker picker_;
    std::vector<size_t> chosen_;
};

TEST_F(PickerTest, KeysMoveTheSelectionClampedAndEmptyListsConsumeThem) {
    struct Case {
        size_t rows;
        size_t from;
        guint key;
        bool consumed;
        std::optional<size_t> to;
    };
    const std::vector<Case> cases = {
        {0, 0, GDK_KEY_Up, true, std::nullopt},
        {0, 0, GDK_KEY_Down, true, std::nullopt},
        {0, 0, GDK_KEY_Page_Up, true, std::nullopt},
        {0, 0, GDK_KEY_Page_Down, true, std::nullopt},
        {0, 0, GDK_KEY_Left, false, std::nullopt},
        {5, 0, GDK_KEY_Down, true, 1},
        {5, 2, GDK_KEY_Up, true, 1},
        {5, 0, GDK_KEY_Up, true, 0},
        {5, 4, GDK_KEY_Down, true, 4},
        {200, 195, GDK_KEY_Page_Down, true, 199},
        {200, 20, GDK_KEY_Page_Down, true, 30},
        {200, 4, GDK_KEY_Page_Up, true, 0},
        {200, 14, GDK_KEY_Page_Up, true, 4},
        {5, 2, GDK_KEY_Left, false, 2},
        {5, 2, GDK_KEY_Right, false, 2},
        {5, 2, GDK_KEY_a, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, from " << c.from << ", key " << c.key);
        fill(c.rows);
        if (c.rows > 0) ui::select_picker_row(picker_, c.from);
        EXPECT_EQ(ui::on_picker_key_pressed(picker_, c.key), c.consumed);
        EXPECT_EQ(selected(), c.to);
    }
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(PickerTest, EnterChoosesTheSelectedRowOrRowZeroOnlyBelowShown) {
    struct Case {
        size_t rows;
        size_t shown;
        std::optional<size_t> select;  // none: no row selected
        std::vector<size_t> chosen;
    };
    const std::vector<Case> cases = {
        {0, 0, std::nullopt, {}},
        {3, 0, 1, {}},
        {3, 3, std::nullopt, {0}},
        {3, 3, 2, {2}},
        // A row beyond `shown` is never chosen.
        {5, 3, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.shown << " shown");
        fill(c.rows, c.shown);
        gtk_list_box_unselect_all(picker_->list.get());
        if (c.select) gtk_list_box_select_row(picker_->list.get(), row(*c.select));
        chosen_.clear();
        ui::on_picker_entry_activate(picker_);
        EXPECT_EQ(chosen_, c.chosen);
    }
    // Activating a row chooses it; the entry's "activate" reaches the picker.
    fill(4);
    chosen_.clear();
    ui::on_picker_row_activated(picker_, row(3));
    ui::select_picker_row(picker_, 1);
    g_signal_emit_by_name(picker_->entry.get(), "activate");
    EXPECT_EQ(chosen_, (std::vector<size_t>{3, 1}));
    // Without a callback nothing happens.
    picker_->on_choose.reset();
    ui::on_picker_entry_activate(picker_);
}

TEST_F(PickerTest, ARefillSelectsRowZero) {
    fill(3);
    ui::select_picker_row(picker_, 2);
    fill(4);
    EXPECT_EQ(selected(), 0u);
    EXPECT_EQ(picker_->shown, 4u);
    fill(0);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_EQ(gtk_widget_get_first_child(GTK_WIDGET(picker_->list.get())), nullptr);
}

TEST_F(PickerTest, ARefillInPlaceKeepsTheRowsThereAndAddsOrDropsTheRest) {
    // Each count after the one before: rows kept are the same widgets, and
    // the list holds exactly `count` rows showing 0 … count − 1 of this pass.
    int made = 0;
    int pass = 0;
    ui::set_picker_row_maker(
        picker_,
        [&] {
            ++made;
            return gtk_label_new("");
        },
        [&](GtkWidget* child, size_t i) {
            gtk_label_set_text(GTK_LABEL(child),
                               ("p" + std::to_string(pass) + " " + std::to_string(i)).c_str());
        });
    struct Step {
        size_t count;
        int made;  // rows built by this refill
    };
    for (const Step& step : {Step{3, 3}, Step{5, 2}, Step{2, 0}, Step{2, 0}, Step{0, 0}, Step{1, 1}}) {
        SCOPED_TRACE(step.count);
        ++pass;
        GtkWidget* first_before = row(0) ? gtk_list_box_row_get_child(row(0)) : nullptr;
        made = 0;
        ui::select_picker_row(picker_, 0);
        ui::refill_picker_rows(picker_, step.count);
        EXPECT_EQ(made, step.made);
        EXPECT_EQ(picker_->shown, step.count);
        size_t rows = 0;
        for (GtkWidget* r = gtk_widget_get_first_child(GTK_WIDGET(picker_->list.get())); r;
             r = gtk_widget_get_next_sibling(r), ++rows)
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(r)))),
                         ("p" + std::to_string(pass) + " " + std::to_string(rows)).c_str());
        EXPECT_EQ(rows, step.count);
        if (step.count > 0 && first_before) {
            EXPECT_EQ(gtk_list_box_row_get_child(row(0)), first_before);
        }
        EXPECT_EQ(selected(), step.count > 0 ? std::optional<size_t>(0) : std::nullopt);
    }
}

TEST_F(PickerTest, ARefillShowsTheRowsInViewNowAndTheOthersAsTheyComeIntoView) {
    int pass = 0;
    size_t shows = 0;
    ui::set_picker_row_maker(
        picker_, [] { return gtk_label_new(""); },
        [&](GtkWidget* child, size_t i) {
            ++shows;
            gtk_label_set_text(GTK_LABEL(child),
                               ("p" + std::to_string(pass) + " " + std::to_string(i)).c_str());
        });
    auto text = [&](size_t i) {
        return std::string(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(row(i)))));
    };
    auto now = [&](size_t i) { return "p" + std::to_string(pass) + " " + std::to_string(i); };
    pass = 1;
    ui::refill_picker_rows(picker_, 200);
    show_laid_out(199);
    const double page = gtk_adjustment_get_page_size(adjustment());
    const size_t in_view = static_cast<size_t>(page / bounds(0).second);
    ASSERT_GT(in_view, 2u);
    ASSERT_LT(in_view, 100u);
    for (int again : {2, 3}) {
        SCOPED_TRACE(again);
        pass = again;
        shows = 0;
        ui::refill_picker_rows(picker_, 200);
        // The rows in view and a few more, not all 200.
        EXPECT_GE(shows, in_view);
        EXPECT_LT(shows, 100u);
        for (size_t i = 0; i < in_view; ++i) EXPECT_EQ(text(i), now(i));
        EXPECT_NE(text(199), now(199));
        // Moving down, scrolling and asking for a row: each shows its row.
        EXPECT_TRUE(ui::on_picker_key_pressed(picker_, GDK_KEY_Page_Down));
        EXPECT_EQ(text(10), now(10));
        ui::select_picker_row(picker_, 150);
        EXPECT_EQ(text(150), now(150));
        for (size_t i = 150; i < 150 + in_view / 2; ++i) EXPECT_EQ(text(i), now(i));
        gtk_adjustment_set_value(adjustment(), bounds(100).first);
        EXPECT_EQ(text(101), now(101));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(ui::picker_row(picker_, 60))), now(60).c_str());
        EXPECT_EQ(ui::picker_row(picker_, 200), nullptr);
    }
}

TEST_F(PickerTest, ScrollsARowBelowToAThirdOfAPageAndARowAboveToTheTop) {
    fill(200);
    show_laid_out(199);
    const double page = gtk_adjustment_get_page_size(adjustment());
    // Visible already: the scroll position stays.
    ui::select_picker_row(picker_, 1);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment()), 0.0);
    // Below the visible part.
    ui::select_picker_row(picker_, 150);
    const auto [y150, h150] = bounds(150);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), y150 - page / 3);
    // Above it.
    ui::select_picker_row(picker_, 100);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), bounds(100).first);
    // Near the top, a third of a page back would be negative.
    gtk_adjustment_set_value(adjustment(), 0);
    const size_t first_hidden = [&] {
        size_t i = 0;
        while (bounds(i).first + bounds(i).second <= page) ++i;
        return i;
    }();
    ui::select_picker_row(picker_, first_hidden);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()),
                     std::max(0.0, bounds(first_hidden).first - page / 3));
    EXPECT_GE(gtk_adjustment_get_value(adjustment()), 0.0);
    (void)h150;
}

TEST_F(PickerTest, ARowWithoutASizeIsCheckedOnceMoreLater) {
    fill(200);
    show_laid_out(199);
    // New rows have no layout yet when they are selected.
    fill(200);
    ASSERT_EQ(bounds(150).second, 0.0);
    ui::select_picker_row(picker_, 150);
    EXPECT_EQ(selected(), 150u);
    EXPECT_EQ(gtk_adjustment_get_value(adjustment()), 0.0);
    ASSERT_TRUE(test::run_until([&] { return gtk_adjustment_get_value(adjustment()) > 0; }));
    const double page = gtk_adjustment_get_page_size(adjustment());
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), std::max(0.0, bounds(150).first - page / 3));
}

TEST_F(PickerTest, EscapeAndChoicesThatCloseTheWindowReleaseTheUsersState) {
    struct State {
        ui::Picker picker;
    };
    for (bool by_escape : {true, false}) {
        SCOPED_TRACE(by_escape ? "Escape" : "choice");
        auto picker = ui::new_picker(nullptr, "Pick", "Thing");
        auto state = std::make_shared<State>(State{picker});
        std::weak_ptr<State> weak_state = state;
        int calls = 0;
        // The choice replaces itself and closes the window while it runs.
        ui::set_picker_choice(picker, [weak_state, &calls](size_t) {
            ++calls;
            auto s = weak_state.lock();
            if (!s) return;
            ui::set_picker_choice(s->picker, [](size_t) { ADD_FAILURE() << "called after closing"; });
            if (auto w = s->picker->window.lock()) gtk_window_close(w.get());
        });
        ui::connect_picker_close_request(picker, state);
        base::WeakRef<GtkWindow> window(picker->window.lock().get());
        std::vector<GtkWidget*> rows{gtk_label_new("one")};
        ui::fill_picker_rows(picker, rows);
        auto entry = picker->entry;
        state.reset();
        picker.reset();
        gtk_window_present(window.lock().get());

        if (by_escape)
            g_signal_emit_by_name(entry.get(), "stop-search");
        else
            g_signal_emit_by_name(entry.get(), "activate");
        EXPECT_EQ(calls, by_escape ? 0 : 1);
        EXPECT_FALSE(weak_state.lock());
        EXPECT_TRUE(test::run_until([&] { return !window.lock(); }));
        // The entry's handlers do nothing once the picker is gone.
        g_signal_emit_by_name(entry.get(), "activate");
        EXPECT_EQ(calls, by_escape ? 0 : 1);
    }
}

}  // namespace

namespace {

// A picker whose user fills the rows that hold the entry's text on every
// "search-changed", as the pickers do; a row's label is its text.
class FilteringPickerTest : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        base::connect<void(GtkSearchEntry*)>(
            picker_->entry.get(), "search-changed", [this](GtkSearchEntry* e) {
                const std::string text = gtk_editable_get_text(GTK_EDITABLE(e));
                refills_.push_back(text);
                shown_.clear();
                std::vector<GtkWidget*> rows;
                for (const char* name : NAMES)
                    if (std::string(name).find(text) != std::string::npos) {
                        shown_.push_back(name);
                        rows.push_back(gtk_label_new(name));
                    }
                ui::fill_picker_rows(picker_, rows);
            });
        ui::set_picker_choice(picker_, [this](size_t index) {
            chosen_names_.push_back(index < shown_.size() ? shown_[index] : "?");
        });
        g_signal_emit_by_name(picker_->entry.get(), "search-changed");
        refills_.clear();
    }
    // Sets the entry's text as typing does: the entry tells of it after its
    // delay, which no test here waits for.
    void type(const char* text) { gtk_editable_set_text(GTK_EDITABLE(picker_->entry.get()), text); }
    void enter() { g_signal_emit_by_name(picker_->entry.get(), "activate"); }

    static constexpr const char* NAMES[] = {"New", "Open", "Play Macro Repeatedly", "Play Macro"};
    std::vector<std::string> shown_;
    std::vector<std::string> refills_;
    std::vector<std::string> chosen_names_;
};

}  // namespace

// Enter right after the last key comes before the entry's delayed
// "search-changed": the rows shown are still those of every name.
TEST_F(FilteringPickerTest, EnterChoosesTheBestRowForTheTextTypedEvenBeforeTheEntryToldOfIt) {
    type("Play");
    ASSERT_EQ(shown_.size(), 4u) << "the entry told of its text at once";
    enter();
    EXPECT_EQ(chosen_names_, (std::vector<std::string>{"Play Macro Repeatedly"}));
    EXPECT_EQ(refills_, (std::vector<std::string>{"Play"}));

    // The entry's own late "search-changed" for that text refills nothing
    // again; a new text is told as before.
    guint emissions = 0;
    const guint signal = g_signal_lookup("search-changed", GTK_TYPE_SEARCH_ENTRY);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
            ++*static_cast<guint*>(data);
            return TRUE;
        },
        &emissions, nullptr);
    ASSERT_TRUE(test::run_until([&] { return emissions > 0; }));
    EXPECT_EQ(refills_, (std::vector<std::string>{"Play"}));
    // (Setting a text empties the entry first, which it tells at once.)
    type("Open");
    ASSERT_TRUE(test::run_until([&] { return refills_.back() == "Open"; }));
    g_signal_remove_emission_hook(signal, hook);

    // Told already: Enter refills nothing.
    const size_t told = refills_.size();
    enter();
    EXPECT_EQ(chosen_names_, (std::vector<std::string>{"Play Macro Repeatedly", "Open"}));
    EXPECT_EQ(refills_.size(), told);
}

// Rows made elsewhere (a worker, a server) are pending: Enter waits for
// them, and a click on a row shown chooses it at once.
TEST_F(FilteringPickerTest, EnterWaitsForPendingRowsAndTakesTheBestOfThem) {
    type("Macro");
    ui::set_picker_rows_pending(picker_, true);
    enter();
    EXPECT_TRUE(chosen_names_.empty());
    ui::on_picker_row_activated(picker_, row(1));
    EXPECT_EQ(chosen_names_, (std::vector<std::string>{"Play Macro"}));
    // The rows come, selected at row 0: the waiting choice is made once.
    fill(2);
    shown_ = {"first", "second"};
    ui::set_picker_rows_pending(picker_, false);
    EXPECT_EQ(chosen_names_, (std::vector<std::string>{"Play Macro", "first"}));
    ui::set_picker_rows_pending(picker_, false);
    EXPECT_EQ(chosen_names_.size(), 2u);
}
