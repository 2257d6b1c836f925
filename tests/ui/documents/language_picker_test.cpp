/*
 * Tests choosing a document's language, from the plain functions up to the popover in the main
 * window. Sorting, query and matching functions are checked on literal values first, then a list
 * widget built from a small fixed set of choices, then the picker button around such a list.
 * Choices are passed around as indexes into the sorted list, where Plain Text is 0, and a filtered
 * list box has positions of its own, so many checks are about telling the two apart. The last
 * tests open the popover on a real document and follow a choice into the view or the stored
 * settings. Closing and scrolling finish in later turns of the main loop, which is why those
 * checks wait.
 */
#include "ui/documents/language_picker.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/statusbar.h"

using namespace tessarin;
using ui::LanguageChoice;

namespace {

// The id is set on each choice made here; Plain Text has none, so the tests spell that one out.
LanguageChoice lang(std::string name, std::string section, std::string id) {
    return {std::move(name), std::move(section), std::move(id)};
}

std::vector<std::string> names(const std::vector<LanguageChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.name);
    return out;
}

TEST(LanguageOrder, OtherSectionLastThenSectionThenNameIgnoringCaseAndTiesKeepTheirOrder) {
    // Nine choices go in and ten come out, because the sort itself adds Plain Text. "Others" is
    // there to show that only the exact section "Other" goes last: Mid lands between Markup and
    // Source.
    const auto sorted = ui::sorted_language_choices({
        lang("Zeta", "Other", "zeta"),
        lang("beta", "Source", "beta"),
        lang("Alpha", "source", "alpha"),
        lang("Dup", "Markup", "dup1"),
        lang("Édition", "Markup", "edition"),
        lang("dup", "Markup", "dup2"),
        lang("Aardvark", "Other", "aardvark"),
        lang("Mid", "Others", "mid"),
        lang("Nameless", "", "nameless"),
    });
    // "Source" and "source" count as one section, so Alpha comes before beta. The empty section
    // sorts ahead of the named ones, yet Nameless still follows Plain Text, whose place is fixed.
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"Plain Text", "Nameless", "Dup", "dup", "Édition",
                                                       "Mid", "Alpha", "beta", "Aardvark", "Zeta"}));
    EXPECT_EQ(sorted[0], (LanguageChoice{"Plain Text", "", std::nullopt}));
    // Equal lower-cased section and name keep the manager's order.
    EXPECT_EQ(sorted[2].id, "dup1");
    EXPECT_EQ(sorted[3].id, "dup2");
}

TEST(LanguageQuery, TrimsUnicodeWhiteSpaceAndLowerCases) {
    // The no-break space and the em space are trimmed like ordinary blanks, while the space inside
    // "C Sharp" stays. The last pair needs lower-casing beyond ASCII.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"py", "py"}, {"  PY\t", "py"},       {"\u00a0Rust\u2003", "rust"},     {"   ", ""},
        {"", ""},     {"C Sharp", "c sharp"}, {"\u00c9DITION", "\u00e9dition"},
    };
    for (const auto& [text, query] : cases) EXPECT_EQ(ui::language_query(text), query) << text;
}

TEST(LanguageMatches, NameIgnoringCaseOrIdAsStored) {
    const LanguageChoice python = lang("Python", "Script", "python3");
    const LanguageChoice plain{"Plain Text", "", std::nullopt};
    struct Case {
        // A reference, so the choice must outlive the table; both are locals declared before it.
        const LanguageChoice& choice;
        std::string query;
        bool shown;
    };
    // "3" is found only in the id, and "script" fails because the section is not searched. Plain
    // Text has no id, so only its name can match.
    const std::vector<Case> cases = {
        {python, "", true},    {python, "py", true},      {python, "thon", true},
        {python, "3", true},   {python, "script", false}, {python, "ruby", false},
        {plain, "text", true}, {plain, "plain t", true},  {plain, "none", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::language_matches(c.choice, c.query), c.shown) << c.query;
}

TEST(FindLanguageChoice, EmptyOrNoIdIsPlainTextAndAnUnknownIdIsNothing) {
    // Sorted, this is Plain Text, C, Rust, which makes "rust" index 2 although it was given first.
    const auto choices =
        ui::sorted_language_choices({lang("Rust", "Source", "rust"), lang("C", "Source", "c")});
    EXPECT_EQ(ui::find_language_choice(choices, std::nullopt), 0u);
    EXPECT_EQ(ui::find_language_choice(choices, ""), 0u);
    EXPECT_EQ(ui::find_language_choice(choices, "rust"), 2u);
    EXPECT_EQ(ui::find_language_choice(choices, "gone"), std::nullopt);
}

TEST(ListLanguages, PlainTextFirstNoHiddenLanguagesAndOtherLast) {
    TESSARIN_REQUIRE_DISPLAY();
    const auto choices = ui::list_languages();
    // Guards the checks below, which would pass without testing anything on a nearly empty list.
    ASSERT_GT(choices.size(), 2u);
    EXPECT_EQ(choices[0], (LanguageChoice{"Plain Text", "", std::nullopt}));
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    for (std::size_t i = 1; i < choices.size(); ++i) {
        ASSERT_TRUE(choices[i].id);
        GtkSourceLanguage* language =
            gtk_source_language_manager_get_language(manager, choices[i].id->c_str());
        ASSERT_TRUE(language);
        EXPECT_FALSE(gtk_source_language_get_hidden(language)) << *choices[i].id;
    }
    // Starts after Plain Text, which is put first whatever the order says: by name alone it would
    // come after an entry such as Nameless in the sorting test.
    EXPECT_TRUE(std::is_sorted(choices.begin() + 1, choices.end(), ui::language_order));
    const auto first_other = std::find_if(choices.begin(), choices.end(),
                                          [](const LanguageChoice& c) { return c.section == "Other"; });
    // Everything from the first "Other" to the end must be "Other" too, so no other section can
    // follow it.
    EXPECT_TRUE(std::all_of(first_other, choices.end(),
                            [](const LanguageChoice& c) { return c.section == "Other"; }));
}

// A small list: the rows' indexes into it say what the filter shows.
ui::LanguageChoices fixture_choices() {
    return std::make_shared<const std::vector<LanguageChoice>>(ui::sorted_language_choices({
        lang("Python", "Script", "python3"),
        lang("Python 2", "Script", "python"),
        lang("Ruby", "Script", "ruby"),
        lang("Rust", "Source", "rust"),
        lang("Cython", "Source", "cython"),
        lang("Pyrex", "Other", "pyrex"),
    }));
    // Plain Text, Python, Python 2, Ruby, Cython, Rust, Pyrex
}

// Callers read the rows straight after this without running the main loop, so the filter has to
// follow the text at once and not wait for GtkSearchEntry's delayed search-changed signal.
void type_query(GtkWidget* list, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(ui::language_list_entry(list)), text);
}

class LanguageListTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // Index 5 is Rust, so a test can tell the selected row from the first one shown.
        list_ = base::take_ref(ui::new_language_list(
            fixture_choices(), 5, [this](std::size_t index) { chosen_.push_back(index); }));
        g_object_ref_sink(list_.get());
    }
    // Members are destroyed in reverse order, so chosen_ would go before list_. Letting go of the
    // list here comes while the vector its callback writes to still exists.
    void TearDown() override { list_.reset(); }

    base::Ref<GtkWidget> list_;
    std::vector<std::size_t> chosen_;
};

TEST_F(LanguageListTest, FilterKeepsNameOrIdMatchesInListOrderWithTheirHeadings) {
    struct Case {
        const char* query;
        std::vector<std::size_t> rows;
        std::vector<std::string> headings;
    };
    // Rows are indexes into the full list, not positions on screen: "py" gives Python, Python 2
    // and Pyrex, which are 1, 2 and 6. A heading appears only when its section has a row left, so
    // Source is missing there, and Plain Text alone brings none.
    const std::vector<Case> cases = {
        {"", {0, 1, 2, 3, 4, 5, 6}, {"Script", "Source", "Other"}},
        {"  ", {0, 1, 2, 3, 4, 5, 6}, {"Script", "Source", "Other"}},
        {"py", {1, 2, 6}, {"Script", "Other"}},
        {"PY", {1, 2, 6}, {"Script", "Other"}},
        {"python3", {1}, {"Script"}},
        {"thon", {1, 2, 4}, {"Script", "Source"}},
        {"ru", {3, 5}, {"Script", "Source"}},
        {"text", {0}, {}},
        {"nothing", {}, {}},
    };
    // One list serves all the queries, so the filter must also widen again, as from {1} for
    // "python3" to {1, 2, 4} for "thon".
    for (const auto& c : cases) {
        type_query(list_.get(), c.query);
        EXPECT_EQ(ui::shown_language_rows(list_.get()), c.rows) << c.query;
        EXPECT_EQ(ui::shown_language_headings(list_.get()), c.headings) << c.query;
    }
}

TEST_F(LanguageListTest, EnterChoosesTheFirstRowShownAndNothingWhenNoneIs) {
    GtkSearchEntry* entry = ui::language_list_entry(list_.get());
    type_query(list_.get(), "ru");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{3}));  // Ruby, the first shown, not the selected Rust

    type_query(list_.get(), "nothing");
    g_signal_emit_by_name(entry, "activate");
    // Still the one choice made above: with no row shown, Enter must not call back at all.
    EXPECT_EQ(chosen_.size(), 1u);
}

TEST_F(LanguageListTest, ActivatingARowChoosesItsLanguageAndResetSelectsAgain) {
    type_query(list_.get(), "thon");
    GtkListBox* box = ui::language_list_box(list_.get());
    // "thon" leaves choices 1, 2 and 4, so position 2 in the box is Cython, choice 4. The callback
    // must report the 4; taking the box position for the index would choose Python 2.
    GtkListBoxRow* cython = gtk_list_box_get_row_at_index(box, 2);
    ASSERT_TRUE(cython);
    g_signal_emit_by_name(box, "row-activated", cython);
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{4}));

    // Resetting clears the search as well as moving the selection. With all seven rows back, box
    // position and choice index agree, so 6 can be compared directly.
    ui::reset_language_list(list_.get(), 6);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(ui::language_list_entry(list_.get()))), "");
    EXPECT_EQ(ui::shown_language_rows(list_.get()).size(), 7u);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(box);
    ASSERT_TRUE(selected);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 6);
}

TEST_F(LanguageListTest, PickerShowsItsChoiceAndForgetsASearchWhenClosed) {
    // Declared before the picker, whose callback holds a reference to it.
    std::vector<std::size_t> changes;
    auto picker = base::take_ref(
        ui::new_language_picker(fixture_choices(), 99, [&](std::size_t index) { changes.push_back(index); }));
    g_object_ref_sink(picker.get());
    EXPECT_EQ(ui::language_picker_selected(picker.get()), 0u);  // out of range: Plain Text
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(picker.get())), "Plain Text");

    GtkWidget* list = ui::language_picker_list(picker.get());
    type_query(list, "rust");
    g_signal_emit_by_name(ui::language_list_entry(list), "activate");
    EXPECT_EQ(changes, (std::vector<std::size_t>{5}));
    EXPECT_EQ(ui::language_picker_selected(picker.get()), 5u);
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(picker.get())), "Rust");

    // The popover was never opened here, so its signal is emitted by hand. Until then the search
    // for "rust" still narrows the list to one row.
    g_signal_emit_by_name(gtk_menu_button_get_popover(GTK_MENU_BUTTON(picker.get())), "closed");
    EXPECT_EQ(ui::shown_language_rows(list).size(), 7u);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(ui::language_list_box(list));
    ASSERT_TRUE(selected);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 5);
}

// Many rows, enough to scroll: "Language 0" … in one section.
ui::LanguageChoices long_choices() {
    std::vector<LanguageChoice> many;
    // Numbers run from 100 to 179, all of three digits, so sorting by text keeps them in numeric
    // order. With Plain Text at 0, "Language 100" is row 1 and row 60 is "Language 159".
    for (int i = 0; i < 80; ++i) {
        const std::string n = std::to_string(100 + i);
        many.push_back(lang("Language " + n, "Source", "lang" + n));
    }
    return std::make_shared<const std::vector<LanguageChoice>>(ui::sorted_language_choices(std::move(many)));
}

// A list shown in a window of its own, laid out, with its scroller.
struct ShownList {
    base::Ref<GtkWidget> list;
    GtkWindow* window = nullptr;
    GtkScrolledWindow* scroller = nullptr;
    std::vector<std::size_t> chosen;

    ShownList(ui::LanguageChoices choices, std::optional<std::size_t> selected) {
        // The callback keeps the address of this object, so a ShownList has to stay where it was
        // built and not be copied or moved.
        list = base::sink_ref(ui::new_language_list(std::move(choices), selected,
                                                    [this](std::size_t index) { chosen.push_back(index); }));
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_child(window, list.get());
        scroller = GTK_SCROLLED_WINDOW(
            gtk_widget_get_ancestor(GTK_WIDGET(ui::language_list_box(list.get())), GTK_TYPE_SCROLLED_WINDOW));
        gtk_window_present(window);
    }
    // GTK keeps its own reference to a toplevel window, so it stays until it is destroyed
    // explicitly.
    ~ShownList() { gtk_window_destroy(window); }
    GtkAdjustment* vertical() { return gtk_scrolled_window_get_vadjustment(scroller); }
    // Being mapped is not enough: the rows must also be taller than the page, or there is nothing
    // to scroll. A short list may never meet this, so the test with the small fixture waits for
    // mapping only.
    bool laid_out() {
        return gtk_widget_get_mapped(list.get()) &&
               gtk_adjustment_get_upper(vertical()) > gtk_adjustment_get_page_size(vertical());
    }
};

TEST_F(LanguageListTest, OnEveryMapTheCurrentRowStandsAThirdOfAPageBelowTheTop) {
    ShownList shown(long_choices(), 60);
    ASSERT_TRUE(test::run_until([&] { return shown.laid_out(); }));
    GtkListBox* box = ui::language_list_box(shown.list.get());
    GtkListBoxRow* current = gtk_list_box_get_row_at_index(box, 60);
    GtkAdjustment* adjustment = shown.vertical();
    // Computed from the row's real position, since heights depend on font and theme. With a page
    // of 300, a row at 1800 gives 1700, while a row at 50 gives -50 and is clamped to 0.
    auto expected = [&] {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(current), GTK_WIDGET(box), &bounds));
        const double page = gtk_adjustment_get_page_size(adjustment);
        return std::clamp(double(bounds.origin.y) - page / 3, 0.0,
                          gtk_adjustment_get_upper(adjustment) - page);
    };
    // The scrolling may come a turn or more after the layout, so the test waits for the value to
    // leave 0 before comparing it.
    ASSERT_TRUE(test::run_until([&] { return gtk_adjustment_get_value(adjustment) > 0; }));
    EXPECT_NEAR(gtk_adjustment_get_value(adjustment), expected(), 1.0);

    // Scrolled away and a row of the keyboard's selected: mapped again, the
    // current row is brought back.
    gtk_adjustment_set_value(adjustment, 0);
    gtk_list_box_select_row(box, gtk_list_box_get_row_at_index(box, 3));
    // Hiding and showing unmaps and maps the list again. The expected place is still that of row
    // 60, so following the newly selected row 3 would fail.
    gtk_widget_set_visible(shown.list.get(), FALSE);
    gtk_widget_set_visible(shown.list.get(), TRUE);
    ASSERT_TRUE(test::run_until([&] { return gtk_adjustment_get_value(adjustment) > 0; }));
    EXPECT_NEAR(gtk_adjustment_get_value(adjustment), expected(), 1.0);
}

TEST_F(LanguageListTest, WithoutACurrentRowNothingIsSelectedOrScrolled) {
    ShownList shown(long_choices(), std::nullopt);
    ASSERT_TRUE(test::run_until([&] { return shown.laid_out(); }));
    // The value is 0 before any scrolling too, so pending work has to run first for the check to
    // mean something.
    test::drain_main_context();
    EXPECT_EQ(gtk_list_box_get_selected_row(ui::language_list_box(shown.list.get())), nullptr);
    EXPECT_EQ(gtk_adjustment_get_value(shown.vertical()), 0);
}

TEST_F(LanguageListTest, DownFocusesTheFirstRowShownEvenWhenAnotherIsSelected) {
    ShownList shown(fixture_choices(), 5);  // Rust selected
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(shown.list.get()); }));
    GtkSearchEntry* entry = ui::language_list_entry(shown.list.get());
    // Focus starts in the entry, so finding it on a row afterwards shows that Down moved it.
    gtk_widget_grab_focus(GTK_WIDGET(entry));
    type_query(shown.list.get(), "py");
    GtkEventControllerKey* keys = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(entry));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // The model hands out a new reference for each item, which is adopted here. The plain
        // pointer kept in keys stays valid because the entry itself holds its controllers.
        auto controller = base::adopt_ref(G_OBJECT(g_list_model_get_item(controllers, i)));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller.get())) keys = GTK_EVENT_CONTROLLER_KEY(controller.get());
    }
    g_object_unref(controllers);
    ASSERT_TRUE(keys);
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Down, 0, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    GtkListBox* box = ui::language_list_box(shown.list.get());
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(shown.window));
    ASSERT_TRUE(focus);
    // Position 0 in the filtered box is Python, choice 1. The selected Rust does not match "py",
    // so the focus cannot simply follow the selection.
    EXPECT_EQ(focus, GTK_WIDGET(gtk_list_box_get_row_at_index(box, 0)));
    EXPECT_EQ(ui::shown_language_rows(shown.list.get()).front(), 1u);  // Python

    // With no row shown Down stays in the entry.
    type_query(shown.list.get(), "nothing");
    // Set to the opposite of what is expected, so that FALSE can only come from the emission
    // below.
    handled = TRUE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Down, 0, GdkModifierType(0), &handled);
    EXPECT_FALSE(handled);
}

using LanguagePopoverTest = test::AppTest;

// The popover is a child of the status bar's language label while it exists. A null result
// therefore means it has been closed and detached, which is what the tests wait for.
GtkPopover* language_popover(ui::MainWindow* window) {
    GtkLabel* field = ui::language_label(ui::window_state(window).status_bar.get());
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(field)); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child)) return GTK_POPOVER(child);
    return nullptr;
}

// Relies on the popover's layout: a box with the language list as its first child and this button
// as its last.
GtkButton* new_documents_button(GtkPopover* popover) {
    GtkWidget* box = gtk_popover_get_child(popover);
    return GTK_BUTTON(gtk_widget_get_last_child(box));
}

}  // namespace

TEST_F(LanguagePopoverTest, ChoosingALanguageSetsTheDocumentsAndClosesThePopover) {
    auto window = open();
    TessarinEditorView* view = ui::current_view(window);
    ASSERT_TRUE(view);
    ui::show_language_popover(window);
    GtkPopover* popover = language_popover(window);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popover)));

    // A new untitled document is plain text, which is already what new documents get.
    GtkButton* button = new_documents_button(popover);
    EXPECT_STREQ(gtk_button_get_label(button), "New documents start as Plain Text");
    // Insensitive because pressing it would change nothing.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));

    GtkWidget* list = gtk_widget_get_first_child(gtk_popover_get_child(popover));
    GtkSearchEntry* entry = ui::language_list_entry(list);
    ASSERT_TRUE(entry);
    EXPECT_EQ(test::string_property(entry, "placeholder-text"), "Find a language");
    gtk_editable_set_text(GTK_EDITABLE(entry), "rust");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(editor::language_id(view), "rust");
    EXPECT_TRUE(editor::document(view).language_chosen);
    // The popover is detached in a later turn of the main loop, not during the activation itself.
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));
}

TEST_F(LanguagePopoverTest, StartNewDocumentsButtonStoresTheDocumentsLanguage) {
    auto window = open();
    TessarinEditorView* view = ui::current_view(window);
    ASSERT_TRUE(view);
    editor::set_language(view, "rust");
    ui::show_language_popover(window);
    GtkPopover* popover = language_popover(window);
    ASSERT_TRUE(popover);
    GtkButton* button = new_documents_button(popover);
    EXPECT_STREQ(gtk_button_get_label(button), "Start New Documents as Rust");
    ASSERT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
    // The row of the document's language is the selected one.
    GtkWidget* list = gtk_widget_get_first_child(gtk_popover_get_child(popover));
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(ui::language_list_box(list));
    ASSERT_TRUE(selected);
    const auto choices = ui::list_languages();
    // No search is active, so the position of the row is also its index in the full list.
    EXPECT_EQ(choices.at(static_cast<std::size_t>(gtk_list_box_row_get_index(selected))).id, "rust");

    g_signal_emit_by_name(button, "clicked");
    // Read back through the settings loader, which shows that the choice was stored and not only
    // put on the button.
    EXPECT_EQ(config::load_settings().new_document_language, "rust");
    EXPECT_STREQ(gtk_button_get_label(button), "New documents start as Rust");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));

    // Opened again, the button says so at once.
    ui::show_language_popover(window);
    // The earlier pointer belongs to a popover that is gone, so it has to be looked up again.
    popover = language_popover(window);
    ASSERT_TRUE(popover);
    EXPECT_STREQ(gtk_button_get_label(new_documents_button(popover)), "New documents start as Rust");
    gtk_popover_popdown(popover);
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));
}

TEST_F(LanguagePopoverTest, PlainTextClearsTheDocumentsLanguage) {
    auto window = open();
    TessarinEditorView* view = ui::current_view(window);
    ASSERT_TRUE(view);
    editor::set_language(view, "rust");
    ui::show_language_popover(window);
    GtkPopover* popover = language_popover(window);
    ASSERT_TRUE(popover);
    GtkWidget* list = gtk_widget_get_first_child(gtk_popover_get_child(popover));
    GtkSearchEntry* entry = ui::language_list_entry(list);
    // Plain Text is row 0, so it is the first row shown, and the one Enter takes, even if other
    // names or ids match.
    gtk_editable_set_text(GTK_EDITABLE(entry), "plain");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(editor::language_id(view), std::nullopt);
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));
}

TEST_F(LanguagePopoverTest, ALanguageWithoutARowSelectsNothingAndScrollsNowhere) {
    auto window = open();
    TessarinEditorView* view = ui::current_view(window);
    ASSERT_TRUE(view);
    // A language the list leaves out: the one other definitions build on.
    const std::string hidden = "def";
    GtkSourceLanguage* language =
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), hidden.c_str());
    ASSERT_TRUE(language && gtk_source_language_get_hidden(language));
    editor::set_language(view, hidden);
    // Makes sure the view really took the hidden language; otherwise an empty selection below
    // would prove nothing about a missing row.
    ASSERT_EQ(editor::language_id(view), hidden);

    ASSERT_TRUE(test::make_active(GTK_WINDOW(window.get())));
    ui::show_language_popover(window);
    GtkPopover* popover = language_popover(window);
    ASSERT_TRUE(popover);
    GtkWidget* list = gtk_widget_get_first_child(gtk_popover_get_child(popover));
    GtkListBox* box = ui::language_list_box(list);
    // Scrolling to the current row belongs to mapping, so the box must be mapped and pending work
    // done before a value of 0 shows that nothing scrolled.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(box)); }));
    test::drain_main_context();
    EXPECT_EQ(gtk_list_box_get_selected_row(box), nullptr);
    auto* scroller = GTK_SCROLLED_WINDOW(gtk_widget_get_ancestor(GTK_WIDGET(box), GTK_TYPE_SCROLLED_WINDOW));
    EXPECT_EQ(gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(scroller)), 0);
    gtk_popover_popdown(popover);
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));
}
