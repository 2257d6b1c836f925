/*
 * Exercises the language chooser from its plain functions up to a real window. The first tests
 * feed hand-made choices to the sorting, query and matching functions, and one checks the
 * languages GtkSourceView has installed. The fixture tests build the list widget over a small
 * list, type into its entry and compare the indexes handed to the callback, which count positions
 * in the full sorted list whatever the filter shows. The last tests open the popover from the
 * status bar, choose through it and wait until it is gone, so closing may finish after the signal
 * returns.
 */
#include "ui/language_picker.h"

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
#include "editor/view.h"
#include "editor/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/statusbar.h"

using namespace tessarin;
using ui::LanguageChoice;

namespace {

// The id is a plain string here, so a choice without an id, such as Plain Text, has to be built by
// hand.
LanguageChoice lang(std::string name, std::string section, std::string id) {
    return {std::move(name), std::move(section), std::move(id)};
}

std::vector<std::string> names(const std::vector<LanguageChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.name);
    return out;
}

TEST(LanguageOrder, OtherSectionLastThenSectionThenNameIgnoringCaseAndTiesKeepTheirOrder) {
    // The input leaves out Plain Text, which the function puts in front itself. "Others" is there
    // to show that the last place belongs to the exact section "Other": "Mid" sorts between Markup
    // and Source like an ordinary section.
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
    // "Alpha" comes before "beta" although their sections are spelled "source" and "Source", so
    // sections compare without case too. The empty section sorts ahead of the named ones.
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"Plain Text", "Nameless", "Dup", "dup", "Édition",
                                                       "Mid", "Alpha", "beta", "Aardvark", "Zeta"}));
    EXPECT_EQ(sorted[0], (LanguageChoice{"Plain Text", "", std::nullopt}));
    // Equal lower-cased section and name keep the manager's order.
    EXPECT_EQ(sorted[2].id, "dup1");
    EXPECT_EQ(sorted[3].id, "dup2");
}

// The no-break space U+00A0 and the em space U+2003 must be trimmed, and É must become é, so
// ASCII-only trimming or lower-casing would fail here. The space inside "C Sharp" stays.
TEST(LanguageQuery, TrimsUnicodeWhiteSpaceAndLowerCases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"py", "py"}, {"  PY\t", "py"},       {"\u00a0Rust\u2003", "rust"},     {"   ", ""},
        {"", ""},     {"C Sharp", "c sharp"}, {"\u00c9DITION", "\u00e9dition"},
    };
    for (const auto& [text, query] : cases) EXPECT_EQ(ui::language_query(text), query) << text;
}

TEST(LanguageMatches, NameIgnoringCaseOrIdAsStored) {
    const LanguageChoice python = lang("Python", "Script", "python3");
    const LanguageChoice plain{"Plain Text", "", std::nullopt};
    // The choice is held by reference, so python and plain above must outlive the cases.
    struct Case {
        const LanguageChoice& choice;
        std::string query;
        bool shown;
    };
    // "3" is found just in the id "python3", and "script" fails because the section is not
    // searched. Plain Text has no id, so its name alone decides. The queries are already lower
    // case, as language_query returns them.
    const std::vector<Case> cases = {
        {python, "", true},    {python, "py", true},      {python, "thon", true},
        {python, "3", true},   {python, "script", false}, {python, "ruby", false},
        {plain, "text", true}, {plain, "plain t", true},  {plain, "none", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::language_matches(c.choice, c.query), c.shown) << c.query;
}

TEST(FindLanguageChoice, EmptyOrNoIdIsPlainTextAndAnUnknownIdIsNothing) {
    const auto choices =
        ui::sorted_language_choices({lang("Rust", "Source", "rust"), lang("C", "Source", "c")});
    // No id and an empty id both mean index 0, while an unknown id gives nullopt, so a caller can
    // tell plain text from a language that is not there. "rust" is 2 because the sorted list is
    // Plain Text, C, Rust.
    EXPECT_EQ(ui::find_language_choice(choices, std::nullopt), 0u);
    EXPECT_EQ(ui::find_language_choice(choices, ""), 0u);
    EXPECT_EQ(ui::find_language_choice(choices, "rust"), 2u);
    EXPECT_EQ(ui::find_language_choice(choices, "gone"), std::nullopt);
}

TEST(ListLanguages, PlainTextFirstNoHiddenLanguagesAndOtherLast) {
    TESSARIN_REQUIRE_DISPLAY();
    const auto choices = ui::list_languages();
    ASSERT_GT(choices.size(), 2u);
    EXPECT_EQ(choices[0], (LanguageChoice{"Plain Text", "", std::nullopt}));
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    // Starts at 1 because index 0 is Plain Text, whose id is empty and would fail the assertion.
    for (std::size_t i = 1; i < choices.size(); ++i) {
        ASSERT_TRUE(choices[i].id);
        GtkSourceLanguage* language =
            gtk_source_language_manager_get_language(manager, choices[i].id->c_str());
        ASSERT_TRUE(language);
        EXPECT_FALSE(gtk_source_language_get_hidden(language)) << *choices[i].id;
    }
    // Plain Text is left out of the check since it is placed first by rule and not by
    // language_order.
    EXPECT_TRUE(std::is_sorted(choices.begin() + 1, choices.end(), ui::language_order));
    const auto first_other = std::find_if(choices.begin(), choices.end(),
                                          [](const LanguageChoice& c) { return c.section == "Other"; });
    // If no language is in "Other", find_if returns the end and the empty range passes.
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

// Setting the text through GtkEditable replaces the whole query, so one call does not add to the
// one before.
void type_query(GtkWidget* list, const char* text) {
    gtk_editable_set_text(GTK_EDITABLE(ui::language_list_entry(list)), text);
}

class LanguageListTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // The list starts with Rust, index 5, selected. Later tests rely on that to tell the
        // selected row from the first one shown.
        list_ = base::take_ref(ui::new_language_list(
            fixture_choices(), 5, [this](std::size_t index) { chosen_.push_back(index); }));
        g_object_ref_sink(list_.get());
    }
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
    // Rows are indexes into the fixture list, so "thon" gives 1, 2 and 4: Python, Python 2 and
    // Cython. "python3" matches one row by id alone. A heading appears just for sections with a
    // row left, and Plain Text has none, which is why "text" shows a row without a heading.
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
    // The count stays at 1: Enter on an empty result must not call back, not even with the earlier
    // choice.
    EXPECT_EQ(chosen_.size(), 1u);
}

TEST_F(LanguageListTest, ActivatingARowChoosesItsLanguageAndResetSelectsAgain) {
    type_query(list_.get(), "thon");
    GtkListBox* box = ui::language_list_box(list_.get());
    // The row index counts the rows in the filtered box, not the choices. With "thon" the box
    // holds Python, Python 2 and Cython, so row 2 is Cython, and the callback has to turn it back
    // into choice 4.
    GtkListBoxRow* cython = gtk_list_box_get_row_at_index(box, 2);
    ASSERT_TRUE(cython);
    g_signal_emit_by_name(box, "row-activated", cython);
    EXPECT_EQ(chosen_, (std::vector<std::size_t>{4}));

    // Resetting clears the query, which brings back all seven rows. Row and choice indexes then
    // agree, so the selected row can be compared with 6 directly.
    ui::reset_language_list(list_.get(), 6);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(ui::language_list_entry(list_.get()))), "");
    EXPECT_EQ(ui::shown_language_rows(list_.get()).size(), 7u);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(box);
    ASSERT_TRUE(selected);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 6);
}

TEST_F(LanguageListTest, PickerShowsItsChoiceAndForgetsASearchWhenClosed) {
    std::vector<std::size_t> changes;
    auto picker = base::take_ref(
        ui::new_language_picker(fixture_choices(), 99, [&](std::size_t index) { changes.push_back(index); }));
    g_object_ref_sink(picker.get());
    EXPECT_EQ(ui::language_picker_selected(picker.get()), 0u);  // out of range: Plain Text
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(picker.get())), "Plain Text");

    GtkWidget* list = ui::language_picker_list(picker.get());
    // The filter is left as "rust" on purpose, so that the closing below has a search to forget.
    type_query(list, "rust");
    g_signal_emit_by_name(ui::language_list_entry(list), "activate");
    EXPECT_EQ(changes, (std::vector<std::size_t>{5}));
    EXPECT_EQ(ui::language_picker_selected(picker.get()), 5u);
    EXPECT_STREQ(gtk_menu_button_get_label(GTK_MENU_BUTTON(picker.get())), "Rust");

    // Emitting "closed" by hand runs the picker's handler without showing the popover. The full
    // list returns with the current choice, 5, selected instead of the 99 it was built with.
    g_signal_emit_by_name(gtk_menu_button_get_popover(GTK_MENU_BUTTON(picker.get())), "closed");
    EXPECT_EQ(ui::shown_language_rows(list).size(), 7u);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(ui::language_list_box(list));
    ASSERT_TRUE(selected);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 5);
}

using LanguagePopoverTest = test::AppTest;

// The popover is a child of the status bar's language label, so it is found by walking that
// label's children. The tests take nullptr as the sign that the popover has been closed and
// removed.
GtkPopover* language_popover(ui::MainWindow* window) {
    GtkLabel* field = ui::language_label(ui::window_state(window).status_bar.get());
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(field)); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child)) return GTK_POPOVER(child);
    return nullptr;
}

// Relies on the layout of the popover's box: the language list is the first child and this button
// the last.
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
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));

    GtkWidget* list = gtk_widget_get_first_child(gtk_popover_get_child(popover));
    GtkSearchEntry* entry = ui::language_list_entry(list);
    ASSERT_TRUE(entry);
    EXPECT_EQ(test::string_property(entry, "placeholder-text"), "Find a language");
    gtk_editable_set_text(GTK_EDITABLE(entry), "rust");
    // Enter takes the first match, so the view gets the language and is marked as having had it
    // chosen. The popover is looked up afresh in the wait because the old pointer may no longer be
    // valid.
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(editor::language_id(view), "rust");
    EXPECT_TRUE(editor::view_state(view).language_chosen);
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
    // The popover's list is unfiltered here, so a row index is also an index into list_languages.
    // at() throws if the two lists ever differ in length enough to matter.
    const auto choices = ui::list_languages();
    EXPECT_EQ(choices.at(static_cast<std::size_t>(gtk_list_box_row_get_index(selected))).id, "rust");

    g_signal_emit_by_name(button, "clicked");
    // The setting is read back with load_settings, so this checks what was stored and not just the
    // button's own state.
    EXPECT_EQ(config::load_settings().new_document_language, "rust");
    EXPECT_STREQ(gtk_button_get_label(button), "New documents start as Rust");
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(button)));
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));

    // Opened again, the button says so at once.
    ui::show_language_popover(window);
    popover = language_popover(window);
    ASSERT_TRUE(popover);
    EXPECT_STREQ(gtk_button_get_label(new_documents_button(popover)), "New documents start as Rust");
    gtk_popover_popdown(popover);
    EXPECT_TRUE(test::run_until([&] { return language_popover(window) == nullptr; }));
}
