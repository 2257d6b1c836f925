/*
 * Opens main windows in a running application and checks their actions: which are installed, with
 * what parameter and state, when they are enabled, which keys reach them and which are recorded.
 * Most tests activate an action by name through the window's action group, as a menu would, then
 * look at the widgets, the documents or the printed state. The shortcut tests write shortcuts.toml
 * into the test's own config directory, call apply_shortcuts and read back what GTK holds.
 * Accelerators belong to the application, not to a window, so those tests need no window open. A
 * written file counts only from the next apply_shortcuts call.
 */
#include "ui/window/actions.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "base/log.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/window/tabs.h"
#include "ui/window/services.h"
#include "ui/window/shortcut_contributors.h"
#include "ui/vim/vim_mode.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// Adds to the application fixture the two ends of GTK's accelerator table: bind() writes an
// action's list directly, past shortcuts.toml, and accels_of() reads back what is in force.
class ActionsTest : public test::AppTest {
protected:
    // Replaces the action's whole list rather than adding to it. GTK reads up to a null pointer,
    // which is appended here, so bind(action, {}) passes just the terminator and takes away the
    // action's keys.
    void bind(const char* action, std::vector<const char*> accels) {
        accels.push_back(nullptr);
        gtk_application_set_accels_for_action(gtk_app(), action, accels.data());
    }
    // GTK hands over a new array that `list` frees, so the strings are copied out first. They come
    // back in GTK's own spelling, not the one given: "<Control><Shift>t" reads
    // "<Shift><Control>t".
    std::vector<std::string> accels_of(const char* action) {
        base::GStrvPtr list(gtk_application_get_accels_for_action(gtk_app(), action));
        return {list.get(), list.get() + g_strv_length(list.get())};
    }
};

// The result is borrowed from the window, and null if it has no action of that name. A caller that
// needs the action for longer than the window must take its own reference.
GAction* lookup(ui::MainWindow* window, const char* name) {
    return g_action_map_lookup_action(G_ACTION_MAP(window), name);
}

// The state as GVariant text without type annotations: a boolean gives true or false, a string
// keeps its quotes, so the state lf reads 'lf' with them. An action without state gives "none".
std::string state_text(ui::MainWindow* window, const char* name) {
    base::GVariantPtr state(g_action_group_get_action_state(G_ACTION_GROUP(window), name));
    return state ? base::take_string(g_variant_print(state.get(), FALSE)) : std::string("none");
}

}  // namespace

// Looks at the list of entries and not at the window: an action map replaces an action when
// another of the same name is added, so a duplicate would leave no trace there.
TEST_F(ActionsTest, EveryInstalledNameIsUnique) {
    auto window = open();
    std::set<std::string> names;
    for (auto& action : ui::installed_actions(window))
        EXPECT_TRUE(names.insert(action.name).second) << action.name;
}

TEST_F(ActionsTest, RecordableActionsFollowTheRule) {
    // The editing commands without a dialog and the commands that make
    // carets are recorded; nothing stateful or with a parameter is.
    const std::set<std::string> dialogs = {"text-sort-dialog", "text-process-lines", "text-prefix-suffix",
                                           "text-columns",     "text-factory",       "markup-entities"};
    // Recorded commands that the name prefixes below do not cover. A new command outside those
    // prefixes has to be added here once it is recorded.
    const std::set<std::string> named = {"cut",
                                         "undo",
                                         "redo",
                                         "copy",
                                         "paste",
                                         "indent",
                                         "unindent",
                                         "select-all",
                                         "unfold-all",
                                         "delete-line",
                                         "duplicate-line",
                                         "move-line-up",
                                         "move-line-down",
                                         "fold-current",
                                         "toggle-comment",
                                         "toggle-bookmark",
                                         "next-bookmark",
                                         "previous-bookmark",
                                         "add-cursor-above",
                                         "add-cursor-below",
                                         "add-next-occurrence",
                                         "select-all-occurrences",
                                         "split-selection-into-lines",
                                         "single-cursor"};
    auto window = open();
    // Built from the names alone, without looking at `recorded`, so that the rule and the flags
    // are compared as two separate sources.
    std::set<std::string> expected;
    for (auto& action : ui::installed_actions(window)) {
        const std::string& name = action.name;
        bool prefixed = name.starts_with("text-") || name.starts_with("markup-");
        // "undo" gets in by name and a "text-" command by its prefix, while "text-sort-dialog" has
        // the prefix but is held back by `dialogs`. A new "text-" or "markup-" command is thus
        // expected to be recorded unless it is listed there.
        if (named.count(name) || (prefixed && !dialogs.count(name))) expected.insert(name);
        if (action.recorded) {
            // Asks the action in the window, not its entry, so what counts is the type GTK really
            // works with.
            GAction* installed = lookup(window, name.c_str());
            ASSERT_NE(installed, nullptr) << name;
            EXPECT_EQ(g_action_get_state_type(installed), nullptr) << name;
            EXPECT_EQ(g_action_get_parameter_type(installed), nullptr) << name;
        }
    }
    auto recorded = ui::recordable_actions(window);
    EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), expected);
    // The set above would hide a name returned twice; the plain count shows it.
    EXPECT_EQ(recorded.size(), expected.size());
}

TEST_F(ActionsTest, TheWindowHoldsEveryActionWithItsParameterAndState) {
    auto window = open();
    base::GStrvPtr listed(g_action_group_list_actions(G_ACTION_GROUP(window.get())));
    // The window holds the installed actions and no others.
    std::set<std::string> held(listed.get(), listed.get() + g_strv_length(listed.get()));
    // Comparing whole sets catches both an entry that never reached the window and an action added
    // to the window without an entry.
    std::set<std::string> installed;
    for (auto& action : ui::installed_actions(window)) installed.insert(action.name);
    EXPECT_EQ(held, installed);

    // Every action not listed here has neither parameter nor state. The
    // document format states follow the window's document, so only their
    // type is fixed; the others start as given.
    struct Row {
        // A GVariant type string, "s" for one string, or null for an action activated without a
        // target.
        const char* parameter;
        // Null for no state, the printed value for a boolean, or a lone quote for a string state.
        // The quote is how a printed string begins and stands for any value.
        const char* state;
    };
    const std::map<std::string, Row> special = {
        {"toggle-sidebar", {nullptr, "true"}},
        {"focus-mode", {nullptr, "false"}},
        {"line-ending", {"s", "'"}},
        {"encoding", {"s", "'"}},
        {"reopen-with-encoding", {"s", nullptr}},
        {"indent-style", {"s", "'"}},
        {"indent-width", {"s", "'"}},
        {"vim-mode", {nullptr, "false"}},
        {"open-recent-project", {"s", nullptr}},
        {"run-script", {"s", nullptr}},
        {"spell-check", {nullptr, "true"}},
        {"spell-language", {"s", "'"}},
        {"record-macro", {nullptr, "false"}},
        {"git-blame", {nullptr, "false"}},
        {"play-saved-macro", {"s", nullptr}},
    };
    for (char** it = listed.get(); *it; ++it) {
        GAction* action = lookup(window, *it);
        ASSERT_TRUE(action && G_IS_SIMPLE_ACTION(action)) << *it;
        const GVariantType* parameter = g_action_get_parameter_type(action);
        // A name missing from the table becomes a row of two nulls, so a new action with a
        // parameter or a state fails here until it is listed.
        auto found = special.find(*it);
        Row row = found == special.end() ? Row{nullptr, nullptr} : found->second;
        // The type is tested for null first, since g_variant_type_equal must not be given a null
        // pointer.
        if (row.parameter)
            EXPECT_TRUE(parameter && g_variant_type_equal(parameter, G_VARIANT_TYPE(row.parameter))) << *it;
        else
            EXPECT_EQ(parameter, nullptr) << *it;
        const GVariantType* state_type = g_action_get_state_type(action);
        if (!row.state) {
            EXPECT_EQ(state_type, nullptr) << *it;
            continue;
        }
        // The first character picks the check: with "'" only the string type is compared, with
        // "true" the type must be boolean and the value must match as well.
        const bool text = row.state[0] == '\'';
        EXPECT_TRUE(state_type &&
                    g_variant_type_equal(state_type, text ? G_VARIANT_TYPE_STRING : G_VARIANT_TYPE_BOOLEAN))
            << *it;
        if (!text) {
            EXPECT_EQ(state_text(window, *it), row.state) << *it;
        }
    }
}

TEST_F(ActionsTest, VimModeStartsFromTheSetting) {
    // Written before the window is opened, because the setting gives the action its starting
    // state. Without the file the state starts as "false", as the table in the test above has it.
    test::write_file(home_.config_dir() / "settings.toml", "vim_mode = true\n");
    auto window = open();
    EXPECT_EQ(state_text(window, "vim-mode"), "true");
}

TEST_F(ActionsTest, EveryInstalledCommandHasItsHandler) {
    // A module installs only the commands it handles, so none stands inert
    // in a menu or behind a key.
    // Those that act on an open project wait for one, those that act on a
    // debugged program for a debug session.
    const std::set<std::string> waiting = {"project-settings", "close-project", "debug-pause",
                                           "debug-step-over",  "debug-step-in", "debug-step-out",
                                           "debug-stop"};
    // An entry without a handler stays disabled, so being enabled shows that one is bound. The
    // comparison works both ways: with no project and no debug session, the names in `waiting`
    // must be disabled and the others enabled.
    auto window = open();
    for (auto& action : ui::installed_actions(window))
        EXPECT_EQ(g_action_get_enabled(lookup(window, action.name.c_str())), !waiting.count(action.name))
            << action.name;
}

TEST_F(ActionsTest, ActionEnabledAnswersForInstalledPlainNamesOnly) {
    auto window = open();
    GApplication* app = G_APPLICATION(app_.get());
    for (const char* name : {"win.new-file", "win.toggle-sidebar", "win.encoding", "app.quit", "app.about"})
        EXPECT_TRUE(ui::action_enabled(window, app, name)) << name;
    // Installed but never bound, hence disabled: the answer is false for it just as for a name
    // that does not exist.
    ui::add_action_entry(window, ui::plain_action("probe"));
    for (const char* name : {"win.probe", "win.no-such-command", "app.no-such-command"})
        EXPECT_FALSE(ui::action_enabled(window, app, name)) << name;
    // Only plain names with a known prefix count.
    for (const char* name :
         {"find", "new-file", "doc.new-file", "win.encoding::utf-8", "win.no-scripts", "win."})
        EXPECT_FALSE(ui::action_enabled(window, app, name)) << name;
    // Each prefix needs its own owner: "app." names are looked up in the application and "win."
    // names in the window, so a null one gives false.
    EXPECT_FALSE(ui::action_enabled(window, nullptr, "app.quit"));
    EXPECT_FALSE(ui::action_enabled(nullptr, app, "win.new-file"));
}

TEST_F(ActionsTest, AStringStateChangesWithoutRunningTheHandler) {
    auto window = open();
    // Static so that the handler below, which captures nothing, can reach it. It outlives the test
    // body and is therefore cleared before use.
    static std::vector<std::string> seen;
    seen.clear();
    ui::add_action_entry(window, ui::ActionEntry{"probe", "s", ui::InitialState::String, "lf"});
    ui::bind_state_change(window, "probe", [](ui::MainWindow*, GSimpleAction* action, GVariant* value) {
        seen.emplace_back(g_variant_get_string(value, nullptr));
        // Once a "change-state" handler is connected, GSimpleAction no longer stores the requested
        // value by itself. Without this line the state would remain "lf".
        g_simple_action_set_state(action, value);
    });
    // Activating with a target goes through "change-state".
    g_action_group_activate_action(G_ACTION_GROUP(window.get()), "probe", g_variant_new_string("crlf"));
    EXPECT_EQ(seen, std::vector<std::string>{"crlf"});
    EXPECT_EQ(state_text(window, "probe"), "'crlf'");
    // Sets the state directly instead of requesting a change, so the handler is not called and
    // `seen` still holds one entry. Code that only mirrors a document's format can use it without
    // triggering the command.
    ui::set_action_state_string(window, "probe", "cr");
    EXPECT_EQ(state_text(window, "probe"), "'cr'");
    EXPECT_EQ(seen.size(), 1u);
    // Missing actions and actions of another state type are left alone.
    ui::set_action_state_string(window, "no-such-action", "x");
    // A string offered to a boolean state, and below a boolean offered to a string state: both
    // must leave the value as it was.
    ui::set_action_state_string(window, "toggle-sidebar", "x");
    EXPECT_EQ(state_text(window, "toggle-sidebar"), "true");
    ui::set_action_state_bool(window, "probe", true);
    EXPECT_EQ(state_text(window, "probe"), "'cr'");
    ui::set_action_state_bool(window, "toggle-sidebar", false);
    EXPECT_EQ(state_text(window, "toggle-sidebar"), "false");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ActionsTest, AnActionOutlivingItsWindowDoesNothing) {
    // The filter lets debug records of this one log target through; the message looked for below
    // is logged at that level.
    test::LogCapture capture("tessarin::ui::window::actions=debug");
    base::Ref<GAction> action;
    base::WeakRef<ui::MainWindow> weak;
    {
        // The inner block drops the test's own reference to the window at its end; while that is
        // held, the window could not go away.
        auto window = open();
        weak.set(window.get());
        // A reference of its own keeps the action alive after the window that held it is gone.
        action = base::take_ref(lookup(window, "new-file"));
        gtk_window_destroy(GTK_WINDOW(window.get()));
    }
    // The last references to a window may be dropped only from the main loop, so it has to run
    // before the window can be taken as gone.
    ASSERT_TRUE(test::run_until([&] { return !weak.lock(); }));
    g_action_activate(action.get(), nullptr);
    auto records = capture.records();
    // The handler finds its window gone and says so in the log. The record proves that it ran and
    // stopped there, rather than not being called at all.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const test::LogRecord& r) {
        return r.message == "Failed to upgrade `action_map`" && r.level == spdlog::level::debug;
    }));
}

TEST_F(ActionsTest, FunctionKeysReachTheFirstEnabledPlainWindowAction) {
    auto window = open();
    ui::MainWindowState& state = ui::window_state(window);
    GtkWidget* sidebar = GTK_WIDGET(state.sidebar.get());
    ASSERT_TRUE(gtk_widget_get_visible(sidebar));

    // An enabled action that takes a target is passed over.
    static int probe_runs = 0;
    probe_runs = 0;
    // Bound just below, so it is enabled; only its parameter can be the reason for passing it
    // over.
    ui::add_action_entry(window, ui::ActionEntry{"probe", "s"});
    ui::bind_action(window, "probe", [](ui::MainWindow*, GSimpleAction*, GVariant*) { ++probe_runs; });
    ui::add_action_entry(window, ui::plain_action("unbound"));
    bind("win.probe::x", {"<Shift><Alt>F9"});
    bind("win.unbound", {"<Shift><Alt>F9"});  // disabled
    bind("app.about", {"<Shift><Alt>F9"});
    bind("win.toggle-sidebar", {"<Shift><Alt>F9"});
    auto mods = GdkModifierType(GDK_SHIFT_MASK | GDK_ALT_MASK);
    // Four actions share the key. "probe" takes a target, "unbound" is disabled and "app.about" is
    // not a window action, which leaves "toggle-sidebar", and the sidebar is hidden.
    EXPECT_TRUE(ui::dispatch_function_key(window, GDK_KEY_F9, 0, mods));
    EXPECT_FALSE(gtk_widget_get_visible(sidebar));
    EXPECT_EQ(probe_runs, 0);

    // Without the enabled one the key goes on to the focused widget.
    bind("win.toggle-sidebar", {});
    // "app.about" still has this key, yet the answer is false: application actions are not run
    // from here.
    EXPECT_FALSE(ui::dispatch_function_key(window, GDK_KEY_F9, 0, mods));
    // Other modifiers name another accelerator; other keys are never taken.
    bind("win.toggle-sidebar", {"F9"});
    EXPECT_FALSE(ui::dispatch_function_key(window, GDK_KEY_F9, 0, GDK_SHIFT_MASK));
    // The second toggle that gets through, so the sidebar is visible again. The refused calls in
    // between have not changed it.
    EXPECT_TRUE(ui::dispatch_function_key(window, GDK_KEY_F9, 0, GdkModifierType(0)));
    EXPECT_TRUE(gtk_widget_get_visible(sidebar));
    // "a" is bound to an enabled plain action, so the refusal comes from the key not being a
    // function key.
    bind("win.toggle-sidebar", {"<Control>F13", "a"});
    EXPECT_FALSE(ui::dispatch_function_key(window, GDK_KEY_a, 0, GdkModifierType(0)));
    // Lock modifiers are not part of the accelerator.
    bind("win.toggle-sidebar", {"F10"});
    EXPECT_TRUE(ui::dispatch_function_key(window, GDK_KEY_F10, 0, GDK_LOCK_MASK));
    EXPECT_EQ(probe_runs, 0);
}

TEST(VimKeys, ReservedKeysAreDroppedInAnySpellingOnlyInVimMode) {
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    // The reserved keys among these are Control with a, x, i and the opening bracket, whether
    // spelled <Control>, <Primary> or <ctrl>. An extra Shift makes another key, which is kept, and
    // text that is no accelerator passes through untouched.
    const Case cases[] = {
        {{"<Control>a", "<Alt>a"}, {"<Alt>a"}},
        {{"<Primary>a"}, {}},
        {{"<ctrl>x", "<Control><Shift>x"}, {"<Control><Shift>x"}},
        {{"<Control>bracketleft", "<Control>bracketright"}, {"<Control>bracketright"}},
        {{"<Control>q", "<Control>i", "F5"}, {"<Control>q", "F5"}},
        {{"not an accelerator"}, {"not an accelerator"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::drop_vim_keys(c.given, true), c.kept) << c.given.front();
        // With Vim mode off the list comes back as given, in the same order and spelling.
        EXPECT_EQ(ui::drop_vim_keys(c.given, false), c.given) << c.given.front();
    }
}

TEST_F(ActionsTest, VimModeWithholdsTheUsersReservedKeysAndGivesThemBack) {
    test::write_file(
        home_.config_dir() / "shortcuts.toml",
        "\"win.select-all\" = [\"<Primary>a\", \"<Alt>F12\"]\n\"win.custom\" = [\"<Alt>F11\"]\n");
    ui::Services* services = ui::services(G_APPLICATION(app_.get()));
    // Only sets which keys are withheld; apply_shortcuts then works out the accelerators with that
    // in mind, so the two are called in this order.
    ui::reserve_vim_keys(*services, true);
    ui::apply_shortcuts(gtk_app());
    // "<Primary>a" is the same key as Control+a and is held back, while the other key of the same
    // command stays.
    EXPECT_EQ(accels_of("win.select-all"), std::vector<std::string>{"<Alt>F12"});
    EXPECT_EQ(accels_of("win.custom"), std::vector<std::string>{"<Alt>F11"});

    ui::reserve_vim_keys(*services, false);
    ui::apply_shortcuts(gtk_app());
    auto all = accels_of("win.select-all");
    ASSERT_EQ(all.size(), 2u);
    // GTK reports the key in its own spelling, so the text of the file would not match;
    // same_shortcut compares the keys themselves.
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](auto& a) { return config::same_shortcut(a, "<Primary>a"); }));
    EXPECT_TRUE(std::find(all.begin(), all.end(), "<Alt>F12") != all.end());

    // A command no longer named anywhere loses its accelerators.
    test::write_file(home_.config_dir() / "shortcuts.toml", "");
    ui::apply_shortcuts(gtk_app());
    EXPECT_TRUE(accels_of("win.custom").empty());
    // With the user's entry gone the command returns to its default key. While the entry was
    // there, it stood in place of the default.
    EXPECT_EQ(accels_of("win.select-all"), std::vector<std::string>{"<Control>a"});
}

TEST_F(ActionsTest, HandWrittenNamesAndKeysGtkCannotReadAreLeftOutOfTheAccelerators) {
    // A bad command name would make GTK abort; a bad key would make it drop
    // the command's whole list.
    test::write_file(home_.config_dir() / "shortcuts.toml",
                     "\"not an action\" = [\"<Alt>F10\"]\n"
                     "\"win.custom(\" = [\"<Alt>F9\"]\n"
                     "\"win.custom\" = [\"<Foo>q\", \"<Alt>F11\", \" <Control>a\"]\n");
    ui::apply_shortcuts(gtk_app());
    // "<Foo>" is no modifier and the last key starts with a space, so both are dropped one by one
    // and the good key between them survives.
    EXPECT_EQ(accels_of("win.custom"), std::vector<std::string>{"<Alt>F11"});
    const auto& applied = ui::applied_shortcut_actions(*ui::services(G_APPLICATION(app_.get())));
    // The bad name must not be noted as applied either; "win.custom" is, as one of its keys could
    // be read.
    EXPECT_FALSE(applied.count("not an action"));
    EXPECT_TRUE(applied.count("win.custom"));
}

TEST_F(ActionsTest, PanelTogglesFlipTheirPanelsAndTheSidebarStateFollows) {
    auto window = open();
    ui::MainWindowState& state = ui::window_state(window);
    GActionGroup* group = G_ACTION_GROUP(window.get());
    // Sidebar and terminal differ: "toggle-sidebar" carries a state that must match the panel,
    // "toggle-terminal" has none, so for the terminal only the widget can be checked.
    g_action_group_activate_action(group, "toggle-sidebar", nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(state.sidebar.get())));
    EXPECT_EQ(state_text(window, "toggle-sidebar"), "false");
    // Hidden by any other code, the state follows too.
    gtk_widget_set_visible(GTK_WIDGET(state.sidebar.get()), TRUE);
    EXPECT_EQ(state_text(window, "toggle-sidebar"), "true");

    GtkWidget* terminal = GTK_WIDGET(state.terminal_panel.get());
    ASSERT_FALSE(gtk_widget_get_visible(terminal));
    g_action_group_activate_action(group, "toggle-terminal", nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(terminal));
    g_action_group_activate_action(group, "toggle-terminal", nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(terminal));
}

TEST_F(ActionsTest, TabAndEditingCommandsActOnTheCurrentDocument) {
    auto window = open();
    ui::TabView* tabs = ui::window_state(window).tab_view;
    GActionGroup* group = G_ACTION_GROUP(window.get());
    TessarinEditorView* first = ui::current_view(window);
    g_action_group_activate_action(group, "new-file", nullptr);
    TessarinEditorView* second = ui::current_view(window);
    ASSERT_NE(first, second);
    // The second tab is the last one, so going on wraps around to the first, and going back from
    // the first wraps to the second.
    g_action_group_activate_action(group, "next-tab", nullptr);
    EXPECT_EQ(ui::current_view(window), first);
    g_action_group_activate_action(group, "prev-tab", nullptr);
    EXPECT_EQ(ui::current_view(window), second);

    g_action_group_activate_action(group, "split-vertical", nullptr);
    ASSERT_NE(ui::second_notebook(tabs), nullptr);
    // One of the two documents moves across, so the second notebook has one page. "unsplit" brings
    // it back before the notebook goes, which is why two views are still counted afterwards.
    g_action_group_activate_action(group, "move-to-other-pane", nullptr);
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::second_notebook(tabs)), 1);
    g_action_group_activate_action(group, "unsplit", nullptr);
    EXPECT_EQ(ui::second_notebook(tabs), nullptr);
    EXPECT_EQ(ui::views(tabs).size(), 2u);

    // Editing commands work on the first notebook's current view.
    TessarinEditorView* view = ui::current_view(window);
    editor::set_text(view, "one two");
    g_action_group_activate_action(group, "select-all", nullptr);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
    GtkTextIter start, end;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(buffer, &start, &end));
    EXPECT_EQ(gtk_text_iter_get_offset(&start), 0);
    // "one two" has 7 characters, so a selection of the whole text runs from offset 0 to 7.
    EXPECT_EQ(gtk_text_iter_get_offset(&end), 7);
    // set_text counts as one step that can be undone, so a single undo goes back to the empty
    // document.
    g_action_group_activate_action(group, "undo", nullptr);
    EXPECT_EQ(editor::document_text(view), "");
    g_action_group_activate_action(group, "redo", nullptr);
    EXPECT_EQ(editor::document_text(view), "one two");
    // Nothing to undo, or no document at all, is no error.
    g_action_group_activate_action(group, "redo", nullptr);

    // An unmodified document closes at once.
    g_action_group_activate_action(group, "new-file", nullptr);
    // Two documents from before and the new one. The count is read right after "close-tab" without
    // running the main loop, so a close that waited for an answer would fail here.
    ASSERT_EQ(ui::views(tabs).size(), 3u);
    g_action_group_activate_action(group, "close-tab", nullptr);
    EXPECT_EQ(ui::views(tabs).size(), 2u);
}

TEST_F(ActionsTest, OnlyRecordableActionsReachTheRecorderAfterTheirOwnHandler) {
    auto window = open();
    std::vector<std::pair<std::string, std::optional<std::string>>> steps;
    TessarinEditorView* view = ui::current_view(window);
    // Gives "undo" something to take back; the recorder below sees the empty text only if the undo
    // ran before it.
    editor::set_text(view, "abc");
    ui::connect_action_recorder(window, [&](const std::string& name, std::optional<std::string> parameter) {
        // The action's own work is done when the step is recorded.
        EXPECT_EQ(editor::document_text(ui::current_view(window)), "");
        steps.emplace_back(name, std::move(parameter));
    });
    GActionGroup* group = G_ACTION_GROUP(window.get());
    g_action_group_activate_action(group, "undo", nullptr);
    g_action_group_activate_action(group, "toggle-sidebar", nullptr);
    // Both actions ran, but "toggle-sidebar" has a state and is not recordable, so only "undo"
    // arrives, without a parameter.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, "undo");
    EXPECT_EQ(steps[0].second, std::nullopt);
}

TEST_F(ActionsTest, ShiftedPunctuationAlsoAnswersToTheKeyvalShiftGives) {
    test::write_file(
        home_.config_dir() / "shortcuts.toml",
        "\"win.custom\" = [\"<Control><Shift>period\", \"<Control><Shift>t\", \"<Control>slash\"]\n");
    ui::apply_shortcuts(gtk_app());
    // The given forms first, so that menus keep showing them.
    EXPECT_EQ(accels_of("win.custom"),
              (std::vector<std::string>{"<Shift><Control>period", "<Shift><Control>t", "<Control>slash",
                                        "<Shift><Control>greater"}));
    // Default keys are extended in the same way: Shift with the opening bracket types a brace.
    // Above, Shift+t gets no second form because it is a letter, and Control+slash none because it
    // has no Shift.
    EXPECT_EQ(accels_of("win.fold-current"),
              (std::vector<std::string>{"<Shift><Control>bracketleft", "<Shift><Control>braceleft"}));
}
