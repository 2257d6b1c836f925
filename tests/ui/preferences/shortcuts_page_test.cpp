/*
 * Exercises the Shortcuts page from its helper functions up to the page on a real window, and
 * finally a helper that closes a window from a button. The page tests pass key presses straight to
 * the capture handler and then compare the saved overrides, the accelerators of the application
 * and the widgets in the row. An override replaces the whole list of a command, so an empty list
 * means no shortcut while a missing entry means the usual ones. page_->capture is set while a
 * capture is open and empty once it has been accepted or cancelled.
 */
#include "ui/preferences/shortcuts_page.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/shortcuts.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/menus.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// The tests compare hints as whole strings, so these texts must match the page's wording to the
// letter.
constexpr const char* NEEDS_MODIFIER =
    "Use Ctrl, Alt or Super with it (or a function key), so typing still works.";
constexpr const char* NOT_A_SHORTCUT = "That key cannot be a shortcut.";
constexpr const char* RESERVED =
    "Ctrl+Shift+U types a character by its number (Ctrl+Shift+U, 2014, Space types \u2014), so it stays free "
    "for that.";
constexpr const char* REPLACE_HINT =
    "It takes the place of those it has. Backspace takes them away; Escape leaves them as they are.";

// Joining two of these with | gives an integer in C++, which is why the tables below cast the
// result back to GdkModifierType.
constexpr auto CTRL = GDK_CONTROL_MASK;
constexpr auto SHIFT = GDK_SHIFT_MASK;
constexpr auto ALT = GDK_ALT_MASK;

// ---- Pure helpers ----------------------------------------------------------

TEST(AssignShortcut, ReplaceAndAddModes) {
    using Overrides = config::ShortcutOverrides;
    struct Case {
        const char* name;
        Overrides before;
        const char* command;
        const char* accelerator;
        bool add;
        Overrides after;
    };
    // The usual shortcut of win.find is <Control>f. Adding <Control>k to an empty map therefore
    // stores both, while replacing stores <Control>k alone. Shortcuts are compared by meaning and
    // not by spelling, so <Primary>F counts as the one it has. A list that ends up equal to the
    // usual one is removed, which keeps the map down to real differences.
    const Case cases[] = {
        {"replace drops the usual ones", {}, "win.find", "<Control>k", false, {{"win.find", {"<Control>k"}}}},
        {"add keeps the usual ones",
         {},
         "win.find",
         "<Control>k",
         true,
         {{"win.find", {"<Control>f", "<Control>k"}}}},
        {"adding one it has, spelled otherwise, changes nothing", {}, "win.find", "<Primary>F", true, {}},
        {"replacing with exactly the usual one removes the entry",
         {{"win.find", {"<Control>k"}}},
         "win.find",
         "<Control>f",
         false,
         {}},
        {"add follows the changed list",
         {{"win.find", {"<Control>k"}}},
         "win.find",
         "<Alt>f",
         true,
         {{"win.find", {"<Control>k", "<Alt>f"}}}},
        {"a command with no usual shortcut",
         {},
         "win.text-uppercase",
         "F1",
         true,
         {{"win.text-uppercase", {"F1"}}}},
    };
    for (const auto& c : cases) {
        // assign_shortcut changes the map in place, so it gets a copy and the table stays as
        // written.
        Overrides overrides = c.before;
        ui::assign_shortcut(overrides, c.command, c.accelerator, c.add, {});
        EXPECT_EQ(overrides, c.after) << c.name;
    }
}

// Builds menu models the way the window's menus are built.
GMenu* menu_of(std::initializer_list<std::pair<const char*, const char*>> items) {
    // The caller owns the new menu and has to release it or hand it to append_submenu or
    // append_section.
    GMenu* menu = g_menu_new();
    for (auto [label, action] : items) g_menu_append(menu, label, action);
    return menu;
}

// The target is set as a string value and not written into the action text, so one with a space or
// a slash needs no quoting.
void append_targeted(GMenu* menu, const char* label, const char* action, const char* target) {
    GMenuItem* item = g_menu_item_new(label, nullptr);
    g_menu_item_set_action_and_target_value(item, action, g_variant_new_string(target));
    g_menu_append_item(menu, item);
    // The menu copies the item's contents when it is appended, so this reference is no longer
    // needed.
    g_object_unref(item);
}

// Takes over the caller's reference: the parent menu holds its own, so the caller must not release
// the child again.
void append_submenu(GMenu* menu, const char* label, GMenu* child) {
    g_menu_append_submenu(menu, label, G_MENU_MODEL(child));
    g_object_unref(child);
}

// Takes over the reference to the child just as append_submenu does. A null label makes a section
// without a heading.
void append_section(GMenu* menu, const char* label, GMenu* child) {
    g_menu_append_section(menu, label, G_MENU_MODEL(child));
    g_object_unref(child);
}

TEST(CollectMenuCommands, JoinsLabelsThroughSubmenusAndSections) {
    // g_menu_new already returns an owned reference, so it is adopted; taking another one would
    // leak the menu.
    auto root = base::adopt_ref(g_menu_new());
    GMenu* file = menu_of({{"Open...", "win.open-file"}});
    GMenu* labelled = g_menu_new();
    append_targeted(labelled, "Windows (CRLF)", "win.line-ending", "crlf");
    append_section(file, "Endings", labelled);
    append_section(file, nullptr, menu_of({{"Quit", "app.quit"}}));
    GMenu* deeper = menu_of({{"Dots... and more...", "win.dots"}});
    append_submenu(file, "Deeper", deeper);
    // An item without an action is nothing a shortcut could run. Five items go in and four
    // commands come out.
    g_menu_append(file, "No action", nullptr);
    append_submenu(root.get(), "File", file);

    std::vector<ui::MenuCommand> commands;
    ui::collect_menu_commands(G_MENU_MODEL(root.get()), "", commands);
    // Fatal on purpose of the lines below, which index up to commands[3].
    ASSERT_EQ(commands.size(), 4u);
    // Three dots in a menu label turn into one ellipsis character. The "Dots... and more..." item
    // shows that this happens in the middle of a label as well as at its end.
    EXPECT_EQ(commands[0].name, "File \u25b8 Open\u2026");
    EXPECT_EQ(commands[0].action, "win.open-file");
    EXPECT_FALSE(commands[0].target);
    // A labelled section adds a step to the path just like a submenu. The section around Quit has
    // no label, so that command is simply File and Quit.
    EXPECT_EQ(commands[1].name, "File \u25b8 Endings \u25b8 Windows (CRLF)");
    ASSERT_TRUE(commands[1].target);
    EXPECT_STREQ(g_variant_get_string(commands[1].target.get(), nullptr), "crlf");
    EXPECT_EQ(commands[2].name, "File \u25b8 Quit");
    EXPECT_EQ(commands[3].name, "File \u25b8 Deeper \u25b8 Dots\u2026 and more\u2026");
    for (const auto& command : commands) EXPECT_EQ(command.accelerator_label, "");
}

TEST(ShortcutCommands, LeavesOutRecentEntriesAndRepeatsAndAppendsTheTabCommands) {
    auto root = base::adopt_ref(g_menu_new());
    GMenu* file = menu_of({{"Open...", "win.open-file"}});
    GMenu* recent = menu_of({{"a.txt", "win.recent-file-0"}});
    append_submenu(file, "Open Recent", recent);
    GMenu* projects = g_menu_new();
    append_targeted(projects, "/p/x.tessarin", "win.open-recent-project", "/p/x.tessarin");
    append_submenu(file, "Open Recent Project", projects);
    // An entry that only tells the user there is nothing to choose uses an action starting with
    // "win.no-", and it must not get a row.
    g_menu_append(file, "No dictionaries installed", "win.no-dictionaries");
    append_targeted(file, "Windows (CRLF)", "win.line-ending", "crlf");
    append_targeted(file, "Target with space", "win.line-ending", "a b");
    append_submenu(root.get(), "File", file);
    // Both items run win.find. The first label met is kept, so "Find Again" does not appear.
    append_submenu(root.get(), "Search", menu_of({{"Find...", "win.find"}, {"Find Again", "win.find"}}));

    auto commands = ui::shortcut_commands(G_MENU_MODEL(root.get()));
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& c : commands) got.emplace_back(c.label, c.action);
    // A target becomes part of the action name. "crlf" is plain enough for the "::" form, while "a
    // b" contains a space and needs the quoted form in parentheses. The two tab commands come
    // last, under View, because this menu does not have them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"File \u25b8 Open\u2026", "win.open-file"},
        {"File \u25b8 Windows (CRLF)", "win.line-ending::crlf"},
        {"File \u25b8 Target with space", "win.line-ending('a b')"},
        {"Search \u25b8 Find\u2026", "win.find"},
        {"View \u25b8 Next Tab", "win.next-tab"},
        {"View \u25b8 Previous Tab", "win.prev-tab"},
    };
    EXPECT_EQ(got, expected);

    // Menus that have the tab commands keep their own labels, listed once.
    auto view = base::adopt_ref(g_menu_new());
    append_submenu(view.get(), "Tabs", menu_of({{"Next", "win.next-tab"}, {"Previous", "win.prev-tab"}}));
    auto tabs = ui::shortcut_commands(G_MENU_MODEL(view.get()));
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].label, "Tabs \u25b8 Next");
    EXPECT_EQ(tabs[1].label, "Tabs \u25b8 Previous");

    // A null menu is accepted and still leaves the two tab commands.
    EXPECT_EQ(ui::shortcut_commands(nullptr).size(), 2u);
}

TEST(AcceleratorLabels, JoinsWhatGtkReadsAndSkipsTheRest) {
    TESSARIN_REQUIRE_DISPLAY();
    struct Case {
        std::vector<std::string> accelerators;
        const char* label;
    };
    // An accelerator that GTK cannot parse is dropped together with its separator, so "nonsense",
    // "<Foo>a" and "F2" give just "F2". In "Ctrl++" the second plus sign is the key itself.
    const Case cases[] = {
        {{}, ""},
        {{"<Control>f"}, "Ctrl+F"},
        {{"F5"}, "F5"},
        {{"<Control>plus", "<Control>equal"}, "Ctrl++, Ctrl+="},
        {{"<Shift><Alt>Up"}, "Shift+Alt+Up"},
        {{"nonsense", "<Foo>a", "F2"}, "F2"},
        // Modifiers with no key are no shortcut to show.
        {{"<Control>"}, ""},
        {{""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::accelerator_labels(c.accelerators), c.label) << c.label;
}

// ---- The page on a real window ---------------------------------------------

class ShortcutsPageTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        // The base set-up may have failed fatally, which only ends that function. preferences_ and
        // page_ then stay null, and TearDown copes with that.
        if (HasFatalFailure()) return;
        window_ = open();
        // Stands in for the Preferences window that holds the page.
        preferences_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_transient_for(preferences_, GTK_WINDOW(window_.get()));
        // The page gets both windows: the main one, whose menus supply the commands, and the one
        // that its capture dialogs are placed over.
        page_ = ui::build_shortcuts_page(window_.get(), preferences_);
        gtk_window_set_child(preferences_, ui::shortcuts_page_widget(*page_));
        gtk_window_present(preferences_);
    }
    void TearDown() override {
        // The page goes first, because releasing it also closes a capture dialog that is still
        // open over preferences_.
        page_.reset();
        if (preferences_) gtk_window_destroy(preferences_);
        test::AppTest::TearDown();
    }

    size_t index_of(std::string_view action) const {
        for (size_t i = 0; i < page_->commands.size(); ++i)
            if (page_->commands[i].action == action) return i;
        // Records the failure without stopping, so the caller carries on with row 0 and the test
        // still ends as failed.
        ADD_FAILURE() << "no row for " << action;
        return 0;
    }

    std::vector<std::string> app_accels(const char* action) {
        std::vector<std::string> out;
        char** accels = gtk_application_get_accels_for_action(gtk_app(), action);
        for (char** a = accels; a && *a; ++a) out.emplace_back(*a);
        // GTK hands over a null-terminated array that the caller must free. g_strfreev accepts
        // null as well.
        g_strfreev(accels);
        return out;
    }

    // Calls the handler with the values a key event would carry, so the tests depend on neither
    // keyboard focus nor the layout in use.
    bool press(guint keyval, GdkModifierType state = GdkModifierType(0)) {
        return ui::on_capture_key_pressed(page_, keyval, state);
    }

    // This and the next two helpers read page_->capture without a check, so they may be called
    // only while a capture is open.
    std::string hint() const { return gtk_label_get_text(GTK_LABEL(page_->capture->hint.get())); }
    // gtk_label_get_label keeps the <b> tags, whereas gtk_label_get_text would return the prompt
    // without them.
    std::string prompt_markup() const { return gtk_label_get_label(GTK_LABEL(page_->capture->prompt.get())); }
    bool reassign_visible() const { return gtk_widget_get_visible(page_->capture->reassign.get()); }

    std::filesystem::path shortcuts_file() const { return home_.config_dir() / "shortcuts.toml"; }

    // Collects the direct children of the row's box, one button for each shortcut. Fetch the list
    // again after a change, since the buttons follow the current shortcuts.
    std::vector<GtkWidget*> shortcut_buttons(size_t row) const {
        std::vector<GtkWidget*> out;
        for (GtkWidget* c = gtk_widget_get_first_child(page_->rows[row].shortcut_box.get()); c;
             c = gtk_widget_get_next_sibling(c))
            out.push_back(c);
        return out;
    }

    bool restore_shown(size_t row) const {
        return gtk_widget_get_visible(page_->rows[row].restore_button.get());
    }

    base::Ref<ui::MainWindow> window_;
    GtkWindow* preferences_ = nullptr;
    // The lasting owner of the page. The handlers also accept a weak pointer, so resetting this
    // member is enough to end the page.
    std::shared_ptr<ui::ShortcutsPage> page_;
};

TEST_F(ShortcutsPageTest, ListsTheWindowsMenuCommandsOnceEach) {
    auto& commands = page_->commands;
    ASSERT_EQ(page_->rows.size(), commands.size());
    std::set<std::string> actions;
    for (auto& c : commands) {
        // insert() reports false in its second value when the action is already in the set.
        EXPECT_TRUE(actions.insert(c.action).second) << c.action << " listed twice";
        EXPECT_FALSE(c.action.starts_with("win.no-")) << c.action;
        EXPECT_FALSE(c.action.starts_with("win.recent-file-")) << c.action;
        EXPECT_FALSE(c.action.starts_with("win.open-recent-project")) << c.action;
    }
    EXPECT_EQ(commands[index_of("win.open-file")].label, "File \u25b8 Open\u2026");
    EXPECT_EQ(commands[index_of("win.line-ending::crlf")].label,
              "Document \u25b8 Line Endings \u25b8 Windows (CRLF)");
    // Guards the subtraction below, which would wrap round to a huge index on a list with fewer
    // than two commands.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2].label, "View \u25b8 Next Tab");
    EXPECT_EQ(commands.back().action, "win.prev-tab");

    // Rows show the current shortcuts; nothing is changed yet.
    const size_t zoom = index_of("win.zoom-in");
    EXPECT_EQ(shortcut_buttons(zoom).size(), 2u);
    // The row keeps its shortcut labels as one joined text, which the search at the top of the
    // page also looks through.
    EXPECT_EQ(page_->rows[zoom].search_text, "Ctrl++, Ctrl+=");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(shortcut_buttons(zoom)[0]), "Take Ctrl++ away");
    EXPECT_FALSE(restore_shown(zoom));
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));
}

TEST_F(ShortcutsPageTest, TheExplanationWrapsAtThePagesFullWidth) {
    gtk_window_set_default_size(preferences_, 500, 600);
    GtkWidget* intro = gtk_widget_get_first_child(page_->box.get());
    ASSERT_TRUE(GTK_IS_LABEL(intro));
    GtkWidget* box = page_->box.get();
    // Widths are 0 until the first layout. Without this wait the comparison below would pass at
    // once as 0 equal to 0.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(box) > 0; }));
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_width(intro) == gtk_widget_get_width(box); }))
        << gtk_widget_get_width(intro) << " of " << gtk_widget_get_width(box);
}

TEST_F(ShortcutsPageTest, CaptureDialogOpensInEitherModeAndCancelForgetsIt) {
    const size_t find = index_of("win.find");
    // Activating the row opens the capture in replace mode; the add button, used further down,
    // opens it in add mode.
    ui::on_shortcut_row_activated(page_, find);
    ASSERT_TRUE(page_->capture);
    GtkWindow* dialog = GTK_WINDOW(page_->capture->dialog.get());
    EXPECT_STREQ(gtk_window_get_title(dialog), "Set Shortcut");
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_FALSE(gtk_window_get_resizable(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), preferences_);
    EXPECT_EQ(prompt_markup(), "Press the new shortcut for <b>Search \u25b8 Find\u2026</b>");
    EXPECT_EQ(hint(), REPLACE_HINT);
    EXPECT_FALSE(page_->capture->add);
    EXPECT_FALSE(reassign_visible());

    // The Cancel button is the Reassign button's sibling.
    GtkWidget* cancel = gtk_widget_get_prev_sibling(page_->capture->reassign.get());
    ASSERT_TRUE(GTK_IS_BUTTON(cancel));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
    // The page forgets the capture at once, but the dialog may need some turns of the main loop to
    // go, so its end is awaited through a weak reference.
    base::WeakRef<GtkWindow> gone(dialog);
    g_signal_emit_by_name(cancel, "clicked");
    EXPECT_FALSE(page_->capture);
    EXPECT_TRUE(test::run_until([&] { return !gone.lock(); }));

    ui::on_add_shortcut_clicked(page_, find);
    ASSERT_TRUE(page_->capture);
    EXPECT_TRUE(page_->capture->add);
    EXPECT_EQ(prompt_markup(), "Press another shortcut for <b>Search \u25b8 Find\u2026</b>");
    EXPECT_EQ(hint(), "It is added to those it has. Escape leaves them as they are.");
    EXPECT_TRUE(press(GDK_KEY_Escape));
    EXPECT_FALSE(page_->capture);
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));
}

TEST_F(ShortcutsPageTest, RefusedKeysOnlyChangeTheHint) {
    struct Case {
        guint keyval;
        GdkModifierType state;
        const char* hint;
    };
    // Shift does not count as a modifier here, since Shift with a letter is ordinary typing. It
    // also stops Backspace from being the key that clears shortcuts. Tab is refused even with
    // Ctrl. The reserved combination is listed with both letter cases because the key value may
    // arrive as either.
    const Case cases[] = {
        {GDK_KEY_a, GdkModifierType(0), NEEDS_MODIFIER},
        {GDK_KEY_A, SHIFT, NEEDS_MODIFIER},
        {GDK_KEY_Return, GdkModifierType(0), NEEDS_MODIFIER},
        {GDK_KEY_BackSpace, SHIFT, NEEDS_MODIFIER},
        {GDK_KEY_Tab, CTRL, NOT_A_SHORTCUT},
        {GDK_KEY_U, GdkModifierType(CTRL | SHIFT), RESERVED},
        {GDK_KEY_u, GdkModifierType(CTRL | SHIFT), RESERVED},
    };
    const size_t row = index_of("win.text-uppercase");
    for (const auto& c : cases) {
        // A refused key leaves the capture open, so from the second case on this call replaces one
        // that is still there and the hint starts afresh.
        ui::open_shortcut_capture(page_, row, false);
        ASSERT_TRUE(page_->capture);
        const std::string prompt = prompt_markup();
        // A modifier alone changes nothing.
        EXPECT_TRUE(press(GDK_KEY_Control_L, CTRL));
        EXPECT_EQ(hint(), REPLACE_HINT);
        EXPECT_TRUE(press(c.keyval, c.state));
        ASSERT_TRUE(page_->capture) << c.hint;
        EXPECT_EQ(hint(), c.hint);
        EXPECT_EQ(prompt_markup(), prompt);
        EXPECT_FALSE(reassign_visible());
        // Only a conflict puts an accelerator in pending, so a refused key must leave nothing for
        // Reassign to act on.
        EXPECT_FALSE(page_->capture->pending);
    }
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));
}

TEST_F(ShortcutsPageTest, AFreeShortcutIsGivenAtOnce) {
    struct Case {
        guint keyval;
        GdkModifierType state;
        const char* accelerator;
    };
    // Letters are stored in lower case with Shift written out, so Y with Ctrl, Alt and Shift
    // becomes <Shift><Control><Alt>y. Function keys are accepted with no modifier, or with Shift
    // alone.
    const Case cases[] = {
        {GDK_KEY_y, GdkModifierType(CTRL | ALT), "<Control><Alt>y"},
        {GDK_KEY_Y, GdkModifierType(CTRL | ALT | SHIFT), "<Shift><Control><Alt>y"},
        {GDK_KEY_F1, GdkModifierType(0), "F1"},
        {GDK_KEY_F1, SHIFT, "<Shift>F1"},
        // Caps Lock is no part of a shortcut.
        {GDK_KEY_J, GdkModifierType(CTRL | GDK_LOCK_MASK), "<Control>j"},
    };
    // This command has no usual shortcut, so whatever it ends up with comes from the capture.
    const size_t row = index_of("win.text-uppercase");
    for (const auto& c : cases) {
        ui::open_shortcut_capture(page_, row, false);
        // Ctrl on its own arrives first when someone types a combination, and it must not end the
        // capture.
        EXPECT_TRUE(press(GDK_KEY_Control_L, CTRL));
        ASSERT_TRUE(page_->capture);
        EXPECT_TRUE(press(c.keyval, c.state));
        EXPECT_FALSE(page_->capture) << c.accelerator;
        auto overrides = config::load_shortcut_overrides();
        // The capture is in replace mode, so a case overwrites the result of the one before and
        // the list stays at one entry.
        EXPECT_EQ(overrides["win.text-uppercase"], std::vector<std::string>{c.accelerator});
        EXPECT_EQ(app_accels("win.text-uppercase"), std::vector<std::string>{c.accelerator});
        EXPECT_EQ(shortcut_buttons(row).size(), 1u);
        EXPECT_TRUE(restore_shown(row));
    }
}

TEST_F(ShortcutsPageTest, BackspaceTakesShortcutsAwayOnlyInReplaceMode) {
    const size_t find = index_of("win.find");
    // In add mode Backspace only closes the dialog, and not even an unchanged file is written.
    ui::open_shortcut_capture(page_, find, true);
    EXPECT_TRUE(press(GDK_KEY_BackSpace));
    EXPECT_FALSE(page_->capture);
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));
    EXPECT_EQ(app_accels("win.find"), std::vector<std::string>{"<Control>f"});

    ui::open_shortcut_capture(page_, find, false);
    EXPECT_TRUE(press(GDK_KEY_BackSpace));
    EXPECT_FALSE(page_->capture);
    auto overrides = config::load_shortcut_overrides();
    // Looked up with count() first, because operator[] would create the very entry this is testing
    // for. The entry must exist with an empty list; without it the usual <Control>f would return.
    ASSERT_TRUE(overrides.count("win.find"));
    EXPECT_TRUE(overrides["win.find"].empty());
    EXPECT_TRUE(app_accels("win.find").empty());
    EXPECT_TRUE(shortcut_buttons(find).empty());
    EXPECT_TRUE(restore_shown(find));

    // A command with no usual shortcut needs no entry to have none.
    const size_t upper = index_of("win.text-uppercase");
    ui::open_shortcut_capture(page_, upper, false);
    EXPECT_TRUE(press(GDK_KEY_BackSpace));
    EXPECT_FALSE(config::load_shortcut_overrides().count("win.text-uppercase"));
    EXPECT_FALSE(restore_shown(upper));
}

TEST_F(ShortcutsPageTest, AddingAShortcutItHasChangesNothing) {
    const size_t find = index_of("win.find");
    ui::open_shortcut_capture(page_, find, true);
    // An upper-case F without Shift is read as <Control>f, which win.find already has. The
    // overrides are saved all the same, so the file appears but holds no entry.
    EXPECT_TRUE(press(GDK_KEY_F, GdkModifierType(CTRL)));
    EXPECT_FALSE(page_->capture);
    EXPECT_TRUE(std::filesystem::exists(shortcuts_file()));
    EXPECT_TRUE(config::load_shortcut_overrides().empty());
    EXPECT_EQ(app_accels("win.find"), std::vector<std::string>{"<Control>f"});
}

TEST_F(ShortcutsPageTest, ConflictAsksAndReassignMovesTheShortcut) {
    const size_t upper = index_of("win.text-uppercase");
    const size_t find = index_of("win.find");
    ui::open_shortcut_capture(page_, upper, false);
    // <Control>f belongs to win.find, so the capture stays open with the accelerator waiting in
    // pending, and nothing is saved until the user decides.
    EXPECT_TRUE(press(GDK_KEY_f, CTRL));
    ASSERT_TRUE(page_->capture);
    EXPECT_EQ(prompt_markup(), "<b>Ctrl+F</b> is the shortcut for Search \u25b8 Find\u2026");
    EXPECT_EQ(
        hint(),
        "Reassign gives it to Text \u25b8 Change Case \u25b8 UPPERCASE instead. Or press another shortcut.");
    EXPECT_TRUE(reassign_visible());
    EXPECT_EQ(page_->capture->pending, "<Control>f");
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));

    // A refused key drops the conflict but leaves the prompt as it was.
    EXPECT_TRUE(press(GDK_KEY_q));
    EXPECT_EQ(hint(), NEEDS_MODIFIER);
    EXPECT_FALSE(reassign_visible());
    EXPECT_FALSE(page_->capture->pending);
    EXPECT_EQ(prompt_markup(), "<b>Ctrl+F</b> is the shortcut for Search \u25b8 Find\u2026");
    // Called directly because the button is hidden at this point. With nothing pending, the
    // handler must leave the capture open.
    ui::on_reassign_clicked(page_);
    EXPECT_TRUE(page_->capture) << "Reassign does nothing without a conflict waiting";

    // The refused key cleared the conflict, so the same shortcut is pressed again to bring it back
    // before the button is clicked.
    EXPECT_TRUE(press(GDK_KEY_f, CTRL));
    ASSERT_TRUE(reassign_visible());
    g_signal_emit_by_name(page_->capture->reassign.get(), "clicked");
    EXPECT_FALSE(page_->capture);

    auto overrides = config::load_shortcut_overrides();
    // The command that loses its shortcut gets an explicit empty list, since removing its entry
    // would give it back the usual <Control>f.
    EXPECT_EQ(overrides["win.find"], std::vector<std::string>{});
    EXPECT_EQ(overrides["win.text-uppercase"], std::vector<std::string>{"<Control>f"});
    EXPECT_EQ(overrides.size(), 2u);
    EXPECT_TRUE(app_accels("win.find").empty());
    EXPECT_EQ(app_accels("win.text-uppercase"), std::vector<std::string>{"<Control>f"});
    EXPECT_TRUE(shortcut_buttons(find).empty());
    EXPECT_EQ(page_->rows[upper].search_text, "Ctrl+F");
}

TEST_F(ShortcutsPageTest, ConflictNamesCommandsThePageDoesNotListByAction) {
    config::ShortcutOverrides overrides{{"win.not-in-menus", {"<Control><Alt>y"}}};
    // The rows are not refreshed after this save, so the conflict has to be found in the saved
    // overrides and not in what the page shows.
    ASSERT_TRUE(config::save_shortcut_overrides(overrides));
    ui::open_shortcut_capture(page_, index_of("win.find"), true);
    EXPECT_TRUE(press(GDK_KEY_y, GdkModifierType(CTRL | ALT)));
    EXPECT_EQ(prompt_markup(), "<b>Ctrl+Alt+Y</b> is the shortcut for win.not-in-menus");
    g_signal_emit_by_name(page_->capture->reassign.get(), "clicked");
    auto after = config::load_shortcut_overrides();
    EXPECT_EQ(after["win.not-in-menus"], std::vector<std::string>{});
    // Add mode holds through a reassignment: win.find keeps <Control>f and gets the new shortcut
    // after it.
    EXPECT_EQ(after["win.find"], (std::vector<std::string>{"<Control>f", "<Control><Alt>y"}));
}

TEST_F(ShortcutsPageTest, ShortcutButtonsRestoreAndResetAll) {
    const size_t zoom = index_of("win.zoom-in");
    auto buttons = shortcut_buttons(zoom);
    ASSERT_EQ(buttons.size(), 2u);
    // The first button stands for Ctrl++, so a click leaves <Control>equal as the only shortcut of
    // the command.
    g_signal_emit_by_name(buttons[0], "clicked");
    EXPECT_EQ(config::load_shortcut_overrides()["win.zoom-in"], std::vector<std::string>{"<Control>equal"});
    EXPECT_EQ(app_accels("win.zoom-in"), std::vector<std::string>{"<Control>equal"});
    EXPECT_EQ(shortcut_buttons(zoom).size(), 1u);
    EXPECT_TRUE(restore_shown(zoom));

    g_signal_emit_by_name(page_->rows[zoom].restore_button.get(), "clicked");
    // Restoring removes the entry instead of writing out the usual list, so the command goes back
    // to following its defaults.
    EXPECT_FALSE(config::load_shortcut_overrides().count("win.zoom-in"));
    EXPECT_EQ(shortcut_buttons(zoom).size(), 2u);
    EXPECT_FALSE(restore_shown(zoom));
    EXPECT_EQ(app_accels("win.zoom-in"), (std::vector<std::string>{"<Control>plus", "<Control>equal"}));

    // Covers a command with its shortcuts taken away, one with a different shortcut, and an action
    // that has no row on the page.
    config::ShortcutOverrides changed{{"win.find", {}}, {"win.zoom-in", {"F1"}}, {"win.gone", {"F2"}}};
    ASSERT_TRUE(config::save_shortcut_overrides(changed));
    // The overrides were saved without going through the page, so the rows have to be told to read
    // them again.
    ui::refresh_shortcut_rows(*page_);
    EXPECT_TRUE(restore_shown(index_of("win.find")));
    g_signal_emit_by_name(page_->reset_button.get(), "clicked");
    // Nothing but the header may remain, which shows that the reset also drops win.gone, an entry
    // no row could restore.
    EXPECT_EQ(test::read_file(shortcuts_file()), config::SHORTCUTS_FILE_HEADER);
    for (size_t i = 0; i < page_->rows.size(); ++i)
        EXPECT_FALSE(restore_shown(i)) << page_->commands[i].label;
    EXPECT_EQ(app_accels("win.find"), std::vector<std::string>{"<Control>f"});
    EXPECT_TRUE(app_accels("win.gone").empty());
}

TEST_F(ShortcutsPageTest, FailedSaveIsLoggedAndTheRowsShowTheFile) {
    // A file where the configuration folder should be makes every save fail.
    std::filesystem::create_directories(home_.config());
    // The parent folder was created just above because this file has to be written inside it, in
    // the place of the real folder.
    test::write_file(home_.config_dir(), "not a folder");
    test::LogCapture logs;
    const size_t upper = index_of("win.text-uppercase");
    ui::open_shortcut_capture(page_, upper, false);
    EXPECT_TRUE(press(GDK_KEY_y, GdkModifierType(CTRL | ALT)));
    // The dialog closes although the save failed; the failure goes to the log as a single error.
    EXPECT_FALSE(page_->capture);
    auto errors = logs.at_least(spdlog::level::err, "tessarin::ui::shortcuts_page");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.starts_with("Could not save the shortcuts: ")) << errors[0].message;
    // The rows and the application show what is stored, so a shortcut that could not be saved
    // appears in neither.
    EXPECT_TRUE(shortcut_buttons(upper).empty());
    EXPECT_FALSE(restore_shown(upper));
    EXPECT_TRUE(app_accels("win.text-uppercase").empty());
}

TEST_F(ShortcutsPageTest, SearchMatchesCommandLabelsAndShortcutLabels) {
    GtkEditable* entry = GTK_EDITABLE(page_->search_entry.get());
    // Asks the filter function itself, without the list box, and returns action names so that a
    // failure says which commands matched.
    auto visible = [&] {
        std::set<std::string> out;
        for (size_t i = 0; i < page_->rows.size(); ++i)
            if (ui::shortcut_row_visible(*page_, i)) out.insert(page_->commands[i].action);
        return out;
    };
    const size_t all = page_->rows.size();

    // Spaces around the search text are ignored, so blanks alone count as an empty search and
    // leave the whole list showing.
    gtk_editable_set_text(entry, "   ");
    EXPECT_EQ(visible().size(), all);

    // Letter case does not matter either. The text has the ellipsis character because the command
    // labels were changed to it.
    gtk_editable_set_text(entry, "  FIND IN FILES\u2026 ");
    EXPECT_EQ(visible(), (std::set<std::string>{"win.find-in-files"}));

    // The shortcut labels as GTK writes them, in any letter case.
    std::string label = ui::accelerator_labels({"<Control><Shift>f"});
    // std::toupper is undefined for negative values, so the characters are passed as unsigned
    // char.
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    gtk_editable_set_text(entry, label.c_str());
    EXPECT_EQ(visible(), (std::set<std::string>{"win.find-in-files"}));

    // The list box follows the entry.
    test::drain_main_context();
    // A list box hides filtered rows through the child-visible flag, while gtk_widget_get_visible
    // would still report them as visible.
    EXPECT_TRUE(gtk_widget_get_child_visible(page_->rows[index_of("win.find-in-files")].row.get()));
    EXPECT_FALSE(gtk_widget_get_child_visible(page_->rows[index_of("win.find")].row.get()));
    gtk_editable_set_text(entry, "");
    test::drain_main_context();
    EXPECT_TRUE(gtk_widget_get_child_visible(page_->rows[index_of("win.find")].row.get()));
}

TEST_F(ShortcutsPageTest, HandlersDoNothingOnceThePageIsGone) {
    ui::open_shortcut_capture(page_, index_of("win.find"), false);
    base::WeakRef<GtkWidget> dialog(page_->capture->dialog.get());
    std::weak_ptr<ui::ShortcutsPage> weak = page_;
    page_.reset();
    EXPECT_FALSE(dialog.lock()) << "a dialog left open goes with its page";
    // The key still counts as handled when the page has gone. F1 would have been accepted at once
    // by an open capture, so a file here would show that the handler had run on.
    EXPECT_TRUE(ui::on_capture_key_pressed(weak, GDK_KEY_F1, GdkModifierType(0)));
    ui::on_reset_all_shortcuts(weak);
    ui::on_shortcut_row_activated(weak, 0);
    EXPECT_FALSE(std::filesystem::exists(shortcuts_file()));
}

TEST(CloseWindowOnClick, TheButtonClosesItsWindowAsTheCloseButtonWould) {
    TESSARIN_REQUIRE_DISPLAY();
    GtkWidget* window = gtk_window_new();
    GtkWidget* button = gtk_button_new_with_label("Cancel");
    gtk_window_set_child(GTK_WINDOW(window), button);
    bool asked = false;
    // Returning FALSE lets GTK go on and destroy the window; TRUE would keep it open.
    base::connect<gboolean(GtkWindow*)>(window, "close-request", [&asked](GtkWindow*) -> gboolean {
        asked = true;
        return FALSE;
    });
    // Shown first, because closing a window that is not realized has no effect.
    gtk_window_present(GTK_WINDOW(window));
    // GTK itself holds the reference to a top-level window, so the test only watches through a
    // weak one to see it destroyed.
    base::WeakRef<GtkWidget> alive(window);
    ui::close_window_on_click(GTK_BUTTON(button), GTK_WINDOW(window));
    g_signal_emit_by_name(button, "clicked");
    // The flag proves that the click goes through close-request and does not destroy the window
    // directly, so handlers of that signal get their turn.
    EXPECT_TRUE(asked);
    EXPECT_TRUE(test::run_until([&] { return !alive.lock(); }));
}

}  // namespace
