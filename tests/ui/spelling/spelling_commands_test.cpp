/*
 * Drives the text view's context menu and the window's spelling actions in a real window and
 * checks what a user would see. Tests of marked words open a file with a misspelling, wait until
 * the checker has tagged it in the buffer, and then click, press a key or activate an action. Menu
 * rows are read back from the popover's menu model, and other effects from the buffer, the tags,
 * the action states or the loaded settings. Marks, suggestions and dictionaries arrive through the
 * main loop, so a test has to run the loop before it can see them. The tests at the end build the
 * language menu without an application window.
 */
#include "ui/spelling/spelling_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "config/spelling/spelling_settings.h"
#include "editor/spelling/spelling.h"
#include "editor/view/text_menu.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "support/text_layout.h"
#include "ui/window/apply_settings.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"

namespace fs = std::filesystem;
using namespace tessarin;

namespace {

// The editor view wraps an inner text view. The popover, the menu actions and the "spell." actions
// are reached through that inner widget, so the helpers below start here.
GtkTextView* text_of(TessarinEditorView* view) {
    return GTK_TEXT_VIEW(editor::view_state(view).text_view);
}

GtkTextBuffer* buffer_of(TessarinEditorView* view) {
    return gtk_text_view_get_buffer(text_of(view));
}

// True when any part of the buffer carries the "misspelled" tag, at whatever offset it starts.
bool has_marks(TessarinEditorView* view) {
    GtkTextBuffer* buffer = buffer_of(view);
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "misspelled");
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    // The forward search only looks past the iterator, so a mark covering offset 0, as in
    // "wrold\n", is asked about directly. In "Hello wrold again\n" the first test fails and the
    // search stops at offset 6.
    return gtk_text_iter_has_tag(&at, tag) || gtk_text_iter_forward_to_tag_toggle(&at, tag);
}

// The context menu is found as a direct child of the text view. The pointer is borrowed, and null
// means that no menu popover is attached.
GtkPopover* popover_of(TessarinEditorView* view) {
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(text_of(view))); c;
         c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER_MENU(c)) return GTK_POPOVER(c);
    return nullptr;
}

// Each section of a menu model as its labels.
std::vector<std::vector<std::string>> sections(GMenuModel* menu) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
        // Gives a new reference, or null for an item that is no section. A null one still adds an
        // empty list below, so an index in the result is the same index in the model.
        GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION);
        std::vector<std::string> labels;
        for (int j = 0; section && j < g_menu_model_get_n_items(section); ++j) {
            char* label = nullptr;
            g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            // A row without a label becomes "", which keeps row numbers equal to the model's item
            // numbers.
            labels.emplace_back(label ? label : "");
            g_free(label);
        }
        if (section) g_object_unref(section);
        out.push_back(labels);
    }
    return out;
}

// The sections of the menu as they are now, read afresh on each call. The result is empty without
// a popover, so a caller that indexes it directly must have opened the menu first.
std::vector<std::vector<std::string>> menu_sections(TessarinEditorView* view) {
    GtkPopover* popover = popover_of(view);
    return popover ? sections(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover)))
                   : std::vector<std::vector<std::string>>{};
}

// Widget coordinates of the middle of the character at `offset`.
std::pair<double, double> point_at(TessarinEditorView* view, int offset) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer_of(view), &at, offset);
    GdkRectangle r;
    // The location is in buffer coordinates, which do not move with scrolling, while the click
    // handler is given widget coordinates. The conversion needs a finished layout, which
    // open_checked waits for.
    gtk_text_view_get_iter_location(text_of(view), &at, &r);
    int x = 0, y = 0;
    // One pixel in from the left edge and half the height down puts the point inside the
    // character's box, not on the border it shares with its neighbour.
    gtk_text_view_buffer_to_window_coords(text_of(view), GTK_TEXT_WINDOW_WIDGET, r.x + 1, r.y + r.height / 2,
                                          &x, &y);
    return {x, y};
}

// Adds to the window fixture a way to open a file that is already marked, and two readers for
// action states.
class SpellingCommands : public test::WindowTest {
protected:
    // Opens a file and returns once at least one mark is in it, so the text must hold a word the
    // dictionary does not know. A timeout is reported with EXPECT, because ASSERT cannot be used
    // in a function that returns a value; the view is returned even then.
    TessarinEditorView* open_checked(const std::string& name, const std::string& text) {
        TessarinEditorView* view = open_file(home_.work() / name, text);
        EXPECT_TRUE(test::run_until([&] { return has_marks(view); }));
        // Points of words are read from the view next.
        EXPECT_TRUE(test::wait_for_text_layout(text_of(view)));
        return view;
    }
    // Only for actions with a boolean state. The state comes back as a reference of our own, which
    // the pointer type releases.
    bool action_state(const char* name) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), name);
        base::GVariantPtr state(g_action_get_state(action));
        return g_variant_get_boolean(state.get());
    }
    // Reads the flag as it was last computed; a test that changes the buffer calls
    // update_text_menu_actions before asking again.
    bool row_enabled(TessarinEditorView* view, const char* row) {
        return g_action_group_get_action_enabled(editor::text_menu_actions(text_of(view)), row);
    }
};

}  // namespace

TEST_F(SpellingCommands, TheMenuOpensAtOnceAndItsSuggestionsArriveLater) {
    TessarinEditorView* view = open_checked("notes.md", "Hello wrold again\n");
    // "wrold" covers offsets 6 to 10, so offset 8 is its middle letter.
    auto [x, y] = point_at(view, 8);
    editor::on_secondary_click(view, x, y);
    // Taken before the main loop runs again, so the placeholder row must still be there.
    const auto first = menu_sections(view);
    // Stops the test here if sections are missing, since the lines below index the first three.
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], std::vector<std::string>{"Looking for suggestions…"});
    EXPECT_EQ(first[1], (std::vector<std::string>{"Add “wrold” to Dictionary", "Ignore"}));
    EXPECT_EQ(first[2], (std::vector<std::string>{"Undo", "Redo"}));

    // The popover stays open while its first section is filled in place, so the same menu is
    // polled until the placeholder has gone.
    ASSERT_TRUE(
        test::run_until([&] { return menu_sections(view)[0].front() != "Looking for suggestions…"; }));
    const auto filled = menu_sections(view)[0];
    // The suggestions section may grow to six rows at most.
    EXPECT_LE(filled.size(), 6u);
    EXPECT_NE(std::find(filled.begin(), filled.end(), "world"), filled.end());

    // Choosing one replaces the word as one undo step.
    GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover_of(view)));
    GMenuModel* section = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
    // The position among the labels is also the item number in the section, because sections()
    // keeps one label for each item.
    const int index = int(std::find(filled.begin(), filled.end(), "world") - filled.begin());
    // The row's target is a reference of its own, so it stays valid after the section is released
    // and the popover closed.
    base::GVariantPtr target(
        g_menu_model_get_item_attribute_value(section, index, G_MENU_ATTRIBUTE_TARGET, nullptr));
    g_object_unref(section);
    gtk_popover_popdown(popover_of(view));
    // Activates the row's action with the row's own target, so the test also covers what the menu
    // put into that target.
    gtk_widget_activate_action_variant(GTK_WIDGET(text_of(view)), "spell.replace", target.get());
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer_of(view), &s, &e);
    char* all = gtk_text_buffer_get_text(buffer_of(view), &s, &e, TRUE);
    EXPECT_STREQ(all, "Hello world again\n");
    g_free(all);
}

TEST_F(SpellingCommands, ShiftF10JustAfterAMarkedWordOffersItAndAnUnmarkedWordOnlyTheEditRows) {
    TessarinEditorView* view = open_checked("notes.md", "Hello wrold again\n");
    GtkTextIter after;
    // Offset 11 is the space right after "wrold", so the caret touches the word's end but is not
    // inside it.
    gtk_text_buffer_get_iter_at_offset(buffer_of(view), &after, 11);
    gtk_text_buffer_place_cursor(buffer_of(view), &after);
    // The key handler is called directly; true means that it took the key and opened the menu.
    ASSERT_TRUE(editor::on_text_menu_key(view, GDK_KEY_F10, GDK_SHIFT_MASK));
    // Section 0 holds the suggestions, so the dictionary rows are in section 1.
    EXPECT_EQ(menu_sections(view)[1], (std::vector<std::string>{"Add “wrold” to Dictionary", "Ignore"}));
    gtk_popover_popdown(popover_of(view));

    // Offset 1 lies in "Hello", which has no mark.
    auto [x, y] = point_at(view, 1);
    editor::on_secondary_click(view, x, y);
    const auto rows = menu_sections(view);
    ASSERT_FALSE(rows.empty());
    // Without a marked word the two spelling sections are left out, and Undo and Redo move from
    // index 2 to index 0.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Undo", "Redo"}));
    gtk_popover_popdown(popover_of(view));
    // Nothing above waited for the first menu's suggestions, so the main loop may settle before
    // the view goes away.
    test::run_until_quiet();
}

TEST_F(SpellingCommands, AMarkedWordWithoutADictionaryHasNoSuggestions) {
    TessarinEditorView* view = open_checked("notes.md", "Hello wrold again\n");
    // The tag set while the file was checked stays in the buffer when the dictionary goes, so the
    // word still gets its spelling sections although nothing can suggest a replacement.
    editor::SpellState* state = editor::spell_state(view);
    state->dictionary.reset();  // as while another language loads
    auto [x, y] = point_at(view, 8);
    editor::on_secondary_click(view, x, y);
    // Read without running the loop: with no dictionary the final row is there at once, not the
    // placeholder.
    EXPECT_EQ(menu_sections(view)[0], std::vector<std::string>{"(No suggestions)"});
    gtk_popover_popdown(popover_of(view));
}

TEST_F(SpellingCommands, EditRowsFollowTheSelectionUndoAndEditableState) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "some text\n");
    GtkTextBuffer* buffer = buffer_of(view);
    // No menu is opened in this test, so the flags are computed by hand, here and again after the
    // changes below.
    editor::update_text_menu_actions(text_of(view));
    // A freshly opened file has neither a selection nor any undo history.
    for (const char* row : {"cut", "copy", "delete", "undo", "redo"})
        EXPECT_FALSE(row_enabled(view, row)) << row;
    for (const char* row : {"paste", "select-all", "insert-emoji"})
        EXPECT_TRUE(row_enabled(view, row)) << row;

    // Gives the buffer something to undo, so that undo being off below comes from the view not
    // being editable and not from an empty history.
    gtk_text_buffer_insert_at_cursor(buffer, "x", -1);
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer, &s, &e);
    // With everything selected, cut, copy and delete would all be on in an editable view.
    gtk_text_buffer_select_range(buffer, &s, &e);
    gtk_text_view_set_editable(text_of(view), FALSE);
    editor::update_text_menu_actions(text_of(view));
    for (const char* row : {"undo", "redo", "cut", "paste", "delete", "insert-emoji"})
        EXPECT_FALSE(row_enabled(view, row)) << row;
    // These two rows leave the text as it is, so they work in a view that cannot be edited.
    for (const char* row : {"copy", "select-all"}) EXPECT_TRUE(row_enabled(view, row)) << row;
}

TEST_F(SpellingCommands, InsertEmojiShowsItsKeyOnlyWhileNoCommandTakesIt) {
    TessarinEditorView* view = open_file(home_.work() / "a.txt", "text\n");
    // Returns the key shown beside Insert Emoji: "none" if the row is missing, "" if the row has
    // no key, else the accelerator text. The menu is opened anew for each call so that it reflects
    // the accelerators set at that moment.
    auto emoji_accel = [&]() -> std::string {
        editor::show_text_menu(view, 5, 5);
        GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover_of(view)));
        std::string out = "none";
        for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
            GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
            for (int j = 0; section && j < g_menu_model_get_n_items(section); ++j) {
                char *label = nullptr, *accel = nullptr;
                g_menu_model_get_item_attribute(section, j, G_MENU_ATTRIBUTE_LABEL, "s", &label);
                g_menu_model_get_item_attribute(section, j, "accel", "s", &accel);
                if (label && std::string(label) == "Insert Emoji") out = accel ? accel : "";
                g_free(label);
                g_free(accel);
            }
            if (section) g_object_unref(section);
        }
        gtk_popover_popdown(popover_of(view));
        return out;
    };
    EXPECT_EQ(emoji_accel(), "<Control>semicolon");
    // GTK reads this array up to its null entry.
    const char* accels[] = {"<Control>semicolon", nullptr};
    // Gives the emoji key to another command, after which the row has to stay but without a key.
    gtk_application_set_accels_for_action(gtk_app(), "win.close", accels);
    EXPECT_EQ(emoji_accel(), "");
}

TEST_F(SpellingCommands, CheckSpellingSwitchesOneViewAndFollowsTheCurrentView) {
    TessarinEditorView* a = open_checked("a.md", "wrold\n");
    // Opened last, so b is the current view and the one the window's action works on.
    TessarinEditorView* b = open_checked("b.md", "wrold\n");
    ASSERT_TRUE(action_state("spell-check"));
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "spell-check", nullptr);
    EXPECT_FALSE(action_state("spell-check"));
    // Looked at without running the loop: switching off removes the marks before the activation
    // returns.
    EXPECT_FALSE(has_marks(b));
    // The other document keeps its marks, as the switch belongs to one view.
    EXPECT_TRUE(has_marks(a));
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "spell-check", nullptr);
    EXPECT_TRUE(action_state("spell-check"));
    // Switching on again marks the text within the call too, so there is no wait here either.
    EXPECT_TRUE(has_marks(b));
}

TEST_F(SpellingCommands, SpellingLanguageIsSavedAndReMarksEveryDocument) {
    TessarinEditorView* view = open_checked("a.md", "Haus wrold\n");
    // The new variant is floating and is taken over by the activation, so nothing is released
    // here.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "spell-language",
                                   g_variant_new_string("de_DE"));
    editor::SpellState* state = editor::spell_state(view);
    // The dictionary arrives through the main loop. The pointer is tested first because there may
    // be none while the new one loads.
    ASSERT_TRUE(test::run_until([&] { return state->dictionary && state->dictionary->name == "de_DE"; }));
    EXPECT_EQ(config::load_settings()[config::SPELL_LANGUAGE], "de_DE");
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "spell-language");
    base::GVariantPtr value(g_action_get_state(action));
    EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), "de_DE");

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "spell-language", g_variant_new_string(""));
    // Asks only that a different dictionary comes in, not which one.
    ASSERT_TRUE(test::run_until([&] { return state->dictionary && state->dictionary->name != "de_DE"; }));
}

// Settings applied from elsewhere (Preferences, a settings file read again)
// move the language menu's choice with them.
TEST_F(SpellingCommands, AppliedSettingsMoveTheLanguageChoice) {
    // Starts from the current settings, so the language is the only value that differs when they
    // are applied.
    config::Settings settings = config::load_settings();
    settings[config::SPELL_LANGUAGE] = "de_DE";
    ui::apply_settings_to_window(window_.get(), settings);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "spell-language");
    ASSERT_TRUE(action);
    base::GVariantPtr value(g_action_get_state(action));
    // The action's state has to follow within the call, without the action itself having been
    // activated.
    EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), "de_DE");
}

TEST_F(SpellingCommands, AddingAWordUnmarksItInEveryWindow) {
    TessarinEditorView* a = open_checked("a.md", "kubectl\n");
    auto second = open();
    (void)second;
    TessarinEditorView* b = nullptr;
    {
        // Another window shows another document with the same word.
        const fs::path path = home_.work() / "b.md";
        std::ofstream(path) << "kubectl\n";
        ui::open_path(second.get(), path);
        ASSERT_TRUE(test::run_until([&] {
            // The document opens through the main loop, so the current view may be null or still
            // unmarked at first. The lambda stores it in b for the checks below.
            b = ui::current_view(second.get());
            return b && has_marks(b);
        }));
    }
    // Activated on the first window's text view only; "s" tells GTK to build a string target from
    // the last argument.
    gtk_widget_activate_action(GTK_WIDGET(text_of(a)), "spell.add", "s", "kubectl");
    EXPECT_FALSE(has_marks(a));
    // The second window must lose its mark in the same call, as no loop turn lies between.
    EXPECT_FALSE(has_marks(b));
}

TEST(SpellingLanguageMenu, ListsTheDictionariesOrSaysWhatToInstall) {
    // Takes over the menu it is given and releases it after reading the labels.
    auto labels = [](GMenu* menu) {
        std::vector<std::string> out;
        for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(menu)); ++i) {
            char* label = nullptr;
            g_menu_model_get_item_attribute(G_MENU_MODEL(menu), i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            out.emplace_back(label);
            g_free(label);
        }
        g_object_unref(menu);
        return out;
    };
    // With no dictionaries the hint comes first and the "Your Language" row still follows it.
    EXPECT_EQ(labels(ui::spelling_language_menu({})),
              (std::vector<std::string>{"No dictionaries installed (install hunspell-en-us, say)",
                                        "Your Language"}));
}

// The names show exactly as the files are named, in the menu and in the
// command palette: their underscores are no mnemonic marks.
TEST(SpellingLanguageMenu, ShowsTheDictionaryNamesExactly) {
    test::require_display();
    auto menu = base::adopt_ref(ui::spelling_language_menu({{"de_BE", "/a", "/b"}, {"en_US", "/c", "/d"}}));
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu.get()));
    // This popover has no parent to own it, so the test takes the floating reference and releases
    // it itself further down.
    g_object_ref_sink(popover);
    std::vector<std::string> shown;
    // A std::function, because a plain lambda could not call itself by name to go down the widget
    // tree.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        // Labels with no text are skipped, so only what a user can read is compared.
        if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)))
            shown.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            walk(c);
    };
    walk(popover);
    // The labels are read as displayed. Had an underscore been taken as a mnemonic mark, "de_BE"
    // would appear here as "deBE".
    EXPECT_EQ(shown, (std::vector<std::string>{"Your Language", "de_BE", "en_US"}));
    g_object_unref(popover);

    std::vector<ui::MenuCommand> commands;
    ui::collect_menu_commands(G_MENU_MODEL(menu.get()), "Spelling Language", commands);
    ASSERT_EQ(commands.size(), 3u);
    // Index 0 is "Your Language"; the group name passed in is put before each command's own name.
    EXPECT_EQ(commands[1].name, "Spelling Language \u25b8 de_BE");

    // With the system's names of languages and countries, beside the code.
    text::LanguageNames names;
    names.languages = {{"de", "German"}, {"en", "English"}};
    // "US" is left out on purpose of the lookup, so en_US has to fall back to its language name
    // alone.
    names.countries = {{"BE", "Belgium"}};
    // Fills the same menu a second time. The count of three below shows that the old rows were
    // replaced and not added to.
    ui::fill_spelling_language_menu(menu.get(), {{"de_BE", "/a", "/b"}, {"en_US", "/c", "/d"}}, names);
    commands.clear();
    ui::collect_menu_commands(G_MENU_MODEL(menu.get()), "", commands);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1].name, "German (Belgium) \u2014 de_BE");
    EXPECT_EQ(commands[2].name, "English \u2014 en_US");
    // Only the label gets the readable name; the target remains the plain code that the language
    // action expects.
    EXPECT_STREQ(g_variant_get_string(commands[1].target.get(), nullptr), "de_BE");
}
