/*
 * Checks the menus of a main window: their labels, order, actions and targets, the moment the menu
 * bar gets its full contents, and the tooltips that name accelerators. The GMenuModel trees are
 * read into plain Item records, which flat and submenu_named search by label, while render and
 * pin_rows turn a whole tree into text that can be compared. Tests make a window through the
 * fixture, with window() or the inherited open(), and read its models from ui::window_state. Tests
 * that present a window also wait on the main loop and destroy the window at the end. A changed
 * menu usually needs edits in both the compact and the row-by-row expectations.
 */
#include "ui/window/menus.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "config/recent_files.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "text/encodings.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/window_builder.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// One item of a menu model as the tests read it: its label, its action and
// target, and the submenu or section it links to.
struct Item {
    // Empty when the item has no label, as with a section that has no heading; render and pin_rows
    // depend on that to leave the heading out.
    std::string label;
    // Holds the full name with its group prefix, such as "win.save-file", and is empty for items
    // that only link to a submenu or section.
    std::string action;
    // Kept optional so that a command without a target differs from one whose target is an empty
    // string; pin_rows prints a target only when there is one.
    std::optional<std::string> target;
    // Borrowed, like section below: an Item owns no reference, so it must not be used after the
    // model it was read from has gone.
    GMenuModel* submenu = nullptr;
    GMenuModel* section = nullptr;
};

// Reads one attribute as text whatever its type. A string comes back bare, so a target 'crlf'
// gives crlf, and other types come back as GVariant prints them, so an int32 8 gives 8. An absent
// attribute gives nullopt, which callers either keep or replace with an empty string.
std::optional<std::string> string_attribute(GMenuModel* model, int index, const char* name) {
    // Passing no expected type makes the lookup accept a value of whatever type it finds; with a
    // type given, a value of another type would look the same as a missing one.
    GVariant* value = g_menu_model_get_item_attribute_value(model, index, name, nullptr);
    if (!value) return std::nullopt;
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : g_variant_print(value, TRUE);
    // The lookup hands over a reference, and the text has been copied into a std::string by now,
    // so the variant can go before the return.
    g_variant_unref(value);
    return text;
}

// Reads one level of a model only. Submenus and sections come back as links for the caller to
// follow, which is how flatten, render and pin_rows each choose their own way down.
std::vector<Item> items_of(GMenuModel* model) {
    std::vector<Item> items;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        Item item;
        item.label = string_attribute(model, i, G_MENU_ATTRIBUTE_LABEL).value_or("");
        item.action = string_attribute(model, i, G_MENU_ATTRIBUTE_ACTION).value_or("");
        item.target = string_attribute(model, i, G_MENU_ATTRIBUTE_TARGET);
        // The links stay alive with the model, which the tests hold.
        item.submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU);
        item.section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
        // The link lookup returns a new reference. Dropping it here leaves a borrowed pointer in
        // the Item, so that Items can be copied freely without any release code.
        if (item.submenu) g_object_unref(item.submenu);
        if (item.section) g_object_unref(item.section);
        items.push_back(std::move(item));
    }
    return items;
}

// Every item reachable through sections (not submenus), in order.
void flatten(GMenuModel* model, std::vector<Item>& out) {
    // A section is replaced by its contents at the place where it stood, and its heading is lost.
    // A submenu stays a single item and is not entered. File's flat list therefore runs New, New
    // Window, Open..., Open Location..., Open Recent, Save, Save As..., with the last two coming
    // out of a section.
    for (auto& item : items_of(model)) {
        if (item.section)
            flatten(item.section, out);
        else
            out.push_back(item);
    }
}

// Positions in this list count through sections, so the fixed indexes in the tests shift when an
// item is added to an earlier section of the same menu.
std::vector<Item> flat(GMenuModel* model) {
    std::vector<Item> out;
    flatten(model, out);
    return out;
}

// Returns the first submenu with exactly this label, looking through sections but not inside other
// submenus; a nested one takes a call per level, as with File and then Open Recent. The pointer is
// borrowed from the model, and the result is null when no item matches or the matching item is a
// plain command.
GMenuModel* submenu_named(GMenuModel* model, std::string_view label) {
    for (auto& item : flat(model))
        if (item.label == label && item.submenu) return item.submenu;
    return nullptr;
}

// Supplies a window with default settings and the display text of accelerators. The application,
// the home directory under home_ and open() come from test::AppTest.
class MenusWindowTest : public test::AppTest {
protected:
    // Each call makes another window from default-constructed Settings. The returned Ref owns what
    // new_main_window hands over, so a test must keep it for as long as it uses the window's state
    // or models.
    base::Ref<ui::MainWindow> window() {
        return base::adopt_ref(ui::new_main_window(gtk_app(), config::Settings{}));
    }
    // Turns an accelerator such as "<Control>n" into the text GTK shows for it. That text depends
    // on platform and language, so expected tooltips are built from it and not written out by
    // hand. A name that cannot be parsed fails the test at the EXPECT.
    std::string label_of(const char* accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        EXPECT_TRUE(gtk_accelerator_parse(accelerator, &key, &mods));
        return base::take_string(gtk_accelerator_get_label(key, mods));
    }
};

}  // namespace

// Covers the parts of the bar that are filled after it is built, which must remain the very
// objects the window holds, and the rule that asking for the model again gives the same one.
TEST_F(MenusWindowTest, MenuBarHoldsTheFourteenMenusAndKeepsTheRefillableParts) {
    // Written before the window exists, so that both the filling done while the window is built
    // and the explicit rebuild below have exactly this one file to list.
    ASSERT_TRUE(config::save_recent_files({home_.work() / "notes.txt"}));
    auto win = window();
    // The features fill the window's own model as they attach.
    auto root = base::take_ref(ui::window_state(win).menu_model.get());
    ASSERT_TRUE(root);
    // The window fills its recent files into the menu as it builds it.
    ui::rebuild_recent_files_menu(win);
    // Lets pending main loop work finish before the model is read, so that the checks see the
    // menus settled.
    ASSERT_TRUE(test::run_until_quiet());

    std::vector<std::string> labels;
    for (auto& item : items_of(G_MENU_MODEL(root.get()))) {
        // The top level may hold only submenus. The label goes into the failure message because
        // the list of names further down would not show which entry lacks its submenu.
        EXPECT_TRUE(item.submenu) << item.label;
        labels.push_back(item.label);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"File", "Edit", "Text", "Markup", "Search", "View", "Document",
                                        "Code", "Project", "Build", "Debug", "Git", "Tools", "Help"}));

    GMenuModel* file = submenu_named(G_MENU_MODEL(root.get()), "File");
    ASSERT_TRUE(file);
    GMenuModel* recent = submenu_named(file, "Open Recent");
    // Compares the objects and not their contents: a later refill changes the window's
    // recent_files_menu, and it would not show up in the bar if the File menu linked to a copy.
    EXPECT_EQ(recent, G_MENU_MODEL(ui::window_state(win).recent_files_menu.get()));
    // Filled from the recent files once it stands in the File menu.
    ASSERT_TRUE(recent);
    auto recent_items = flat(recent);
    ASSERT_FALSE(recent_items.empty());
    EXPECT_EQ(recent_items[0].label, "notes.txt");
    // Recent file actions are numbered from zero in list order, so the only saved file is number
    // 0.
    EXPECT_EQ(recent_items[0].action, "win.recent-file-0");
    // Open Recent Project joins the Project menu from its feature, at its place.
    auto nothing = base::adopt_ref(g_menu_new());
    // The added menu is empty, so nothing visible changes; only the result matters. True means
    // that the place "recent-projects" exists in the Project menu. An unknown place gives false,
    // as the last check of the test on item order shows.
    EXPECT_TRUE(ui::add_menu_items(win, "Project.recent-projects", G_MENU_MODEL(nothing.get())));

    // Labels keep their stops.
    auto file_items = flat(file);
    // Guards the index 6 below. Counting through the section, Save As... comes after New, New
    // Window, Open..., Open Location..., Open Recent and Save, which are 0 to 5.
    ASSERT_GE(file_items.size(), 7u);
    EXPECT_EQ(file_items[6].label, "Save As...");
    EXPECT_EQ(file_items[6].action, "win.save-file-as");

    // A model built again is the window's, the same fourteen menus.
    auto rebuilt = base::adopt_ref(ui::build_menu_model(win));
    // The pointers must be equal: a second, separate model would miss whatever the features had
    // put into the first one.
    EXPECT_EQ(ui::window_state(win).menu_model.get(), rebuilt.get());
    std::vector<std::string> rebuilt_labels;
    for (auto& item : items_of(G_MENU_MODEL(rebuilt.get()))) rebuilt_labels.push_back(item.label);
    // Compared with the list read before the second build, so a build that appended its menus
    // again would show up as 28 names.
    EXPECT_EQ(rebuilt_labels, labels);
}

// The menus offer only commands the window or the application has installed.
// Until its window is first drawn the menu bar holds only the menus' names;
// every command follows once the bar has been shown, also for a bar hidden
// when the window first appears.
TEST_F(MenusWindowTest, MenuBarShowsTheMenuNamesFirstAndEveryCommandOnceDrawn) {
    // The two passes differ only in whether the bar is hidden before the window is presented.
    // Hidden at first, the bar must keep its empty menus until it is made visible, even though the
    // window itself is already on screen.
    for (const bool hidden_at_first : {false, true}) {
        SCOPED_TRACE(hidden_at_first ? "bar hidden at first" : "bar shown");
        auto win = window();
        // The state belongs to the window, and bar and full are borrowed from it, so all three are
        // good only while win is held within this pass.
        ui::MainWindowState& state = ui::window_state(win);
        GtkWidget* bar = state.menu_bar.get();
        GMenuModel* full = G_MENU_MODEL(state.menu_model.get());
        // Reads the model the bar is using at the moment of the call. g_object_get returns an
        // object property with a new reference, which adopt_ref takes over, so the repeated
        // polling below leaves no references behind.
        auto bar_model = [bar] {
            GMenuModel* model = nullptr;
            g_object_get(bar, "menu-model", &model, nullptr);
            return base::adopt_ref(model);
        };
        auto first = bar_model();
        // Has to be checked before the window is presented, since showing the bar is what brings
        // in the full model.
        ASSERT_TRUE(first && first.get() != full);
        std::vector<std::string> names, stand_in_names;
        for (auto& item : items_of(full)) names.push_back(item.label);
        for (auto& item : items_of(first.get())) {
            stand_in_names.push_back(item.label);
            ASSERT_TRUE(item.submenu);
            // The submenu must exist, so that the bar has a title to show, but must hold nothing
            // yet.
            EXPECT_EQ(g_menu_model_get_n_items(item.submenu), 0);
        }
        EXPECT_EQ(stand_in_names, names);

        // Must come before the window is presented; hidden afterwards, the bar might already have
        // been drawn and the case would no longer test a bar that starts hidden.
        if (hidden_at_first) gtk_widget_set_visible(bar, FALSE);
        gtk_window_present(GTK_WINDOW(win.get()));
        if (hidden_at_first) {
            // Waits for the window to be on screen and then for the main loop to fall quiet.
            // Without both waits the next check could pass merely because the replacement had not
            // had time to happen.
            ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(win.get())); }));
            ASSERT_TRUE(test::run_until_quiet());
            EXPECT_EQ(bar_model().get(), first.get());
            gtk_widget_set_visible(bar, TRUE);
        }
        // Polls because the replacement follows the drawing of the bar and is not finished when
        // the call that shows it returns. Both passes end here with the window's own model in the
        // bar.
        EXPECT_TRUE(test::run_until([&] { return bar_model().get() == full; }));
        // GTK keeps its own reference to a toplevel window, so letting win go out of scope would
        // not close it; without this call the first pass's window would still be open during the
        // second.
        gtk_window_destroy(GTK_WINDOW(win.get()));
    }
}

// A press on a menu's title leaves the title marked pressed: the menu that
// opens takes the release. Closing the menu takes the mark away.
TEST_F(MenusWindowTest, AMenusTitleIsNotLeftPressedOnceItsMenuCloses) {
    auto win = window();
    GtkWidget* bar = ui::window_state(win).menu_bar.get();
    gtk_window_present(GTK_WINDOW(win.get()));
    auto bar_model = [bar] {
        GMenuModel* model = nullptr;
        g_object_get(bar, "menu-model", &model, nullptr);
        return base::adopt_ref(model);
    };
    ASSERT_TRUE(test::run_until(
        [&] { return bar_model().get() == G_MENU_MODEL(ui::window_state(win).menu_model.get()); }));
    // GTK gives each menu of the bar a title widget, with the menu's popover among that widget's
    // children. The first title is enough for this test, and the loop finds the popover by its
    // type and does not depend on its position.
    GtkWidget* title = gtk_widget_get_first_child(bar);
    ASSERT_TRUE(title);
    GtkPopover* menu = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(title); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child)) menu = GTK_POPOVER(child);
    ASSERT_TRUE(menu);
    // What the toolkit does on the press that opens the menu.
    gtk_widget_set_state_flags(title, GTK_STATE_FLAG_ACTIVE, FALSE);
    g_signal_emit_by_name(title, "activate");
    // Waits for the menu to be open before closing it. Without this, the later wait for it to be
    // unmapped could succeed at once, and the closing would never be tested.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
    gtk_popover_popdown(menu);
    ASSERT_TRUE(test::run_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
    // Only the pressed and selected flags are masked out and compared with zero, so other flags
    // the title may carry, such as focus or hover, do not disturb the check.
    EXPECT_EQ(gtk_widget_get_state_flags(title) & (GTK_STATE_FLAG_ACTIVE | GTK_STATE_FLAG_SELECTED), 0);
    gtk_window_destroy(GTK_WINDOW(win.get()));
}

// Guards against a menu row whose action is misspelled or was never installed: GTK shows such a
// row greyed out and reports no error, so only a lookup in the action group finds it.
TEST_F(MenusWindowTest, EveryMenuItemNamesAnInstalledCommand) {
    auto win = window();
    GApplication* app = G_APPLICATION(gtk_app());
    auto main_menu = base::take_ref(ui::window_state(win).main_menu.get());
    for (GMenuModel* model :
         {G_MENU_MODEL(ui::window_state(win).menu_model.get()), G_MENU_MODEL(main_menu.get())}) {
        std::vector<ui::MenuCommand> commands;
        // Gathers the commands of one model into the list, which is new for each model, so the
        // check that it is not empty applies to the menu bar and the main menu separately. An
        // empty list would let the loop below pass without testing anything.
        ui::collect_menu_commands(model, "", commands);
        ASSERT_FALSE(commands.empty());
        for (auto& command : commands) {
            // The recent files are the window's own numbered commands, and
            // the empty recent-files and recent-projects lists, Scripts section
            // and saved-macros list show insensitive hints.
            if (command.action.starts_with("win.recent-file-") || command.action == "win.no-recent-files" ||
                command.action == "win.no-recent-projects" || command.action == "win.no-scripts" ||
                command.action == "win.no-saved-macros")
                continue;
            // Action groups know their actions without the prefix, so "win.save-file" is looked up
            // as "save-file". For a name without a dot, find gives npos, adding 1 wraps to 0, and
            // the whole name is kept.
            const std::string name = command.action.substr(command.action.find('.') + 1);
            // Only "app." names are looked up in the application. Everything else is looked up in
            // the window, so a command with an unknown prefix fails unless the window happens to
            // have an action of that name.
            GActionGroup* group =
                command.action.starts_with("app.") ? G_ACTION_GROUP(app) : G_ACTION_GROUP(win.get());
            EXPECT_TRUE(g_action_group_has_action(group, name.c_str()))
                << command.name << " " << command.action;
        }
    }
}

// A menu as one line: items joined by "; ", a section in brackets (with its
// heading), a submenu's items in braces; the lists the program fills as it
// runs are "…".
std::string render(GMenuModel* model) {
    // Submenus whose contents depend on saved files, installed dictionaries or the encoding table.
    // Their place and name are still checked, but their rows are not, so the expectations hold on
    // machines with different data. The Scripts section is handled apart, as this list is
    // consulted only for submenus.
    static const std::set<std::string> filled = {"Open Recent", "Saved Macros",         "Open Recent Project",
                                                 "Encoding",    "Reopen with Encoding", "Spelling Language"};
    std::string out;
    for (auto& item : items_of(model)) {
        // Sections and submenus are separated like plain items, at every level. A submenu that
        // holds Save, then a section with Print..., would read "Save; [Print...]", and an empty
        // model gives an empty string.
        if (!out.empty()) out += "; ";
        if (item.section)
            out += "[" + (item.label.empty() ? "" : item.label + ": ") +
                   (item.label == "Scripts" ? "\u2026" : render(item.section)) + "]";
        else if (item.submenu)
            out +=
                item.label + " \u25b8 {" + (filled.count(item.label) ? "\u2026" : render(item.submenu)) + "}";
        else
            out += item.label;
    }
    return out;
}

// Every feature puts its commands at its own place: the order the features
// attach in decides nothing.
TEST_F(MenusWindowTest, TheFourteenMenusHoldTheirItemsInOrder) {
    // Uses open() where other tests use window(), as these expectations cover commands contributed
    // by all the features and not only by the window's own setup.
    auto win = open();
    GMenuModel* root = G_MENU_MODEL(ui::window_state(win).menu_model.get());
    // Each pair is a menu's label and its whole contents in the notation of render. The order of
    // the pairs matters as well, since the labels are compared with the top level of the bar.
    // Neighbouring string literals join without a separator, so a line break inside an item needs
    // its space kept in one of the two pieces.
    const std::pair<const char*, const char*> menus[] = {
        {"File",
         "New; New Window; Open...; Open Location...; Open Recent \u25b8 {\u2026}; [Save; Save As...]; "
         "[Print...]; [Close Tab; Quit]"},
        {"Edit",
         "Undo; Redo; [Cut; Copy; Copy as Rich Text; Paste]; [Select All; Multiple Cursors \u25b8 {[Add "
         "Cursor "
         "Above; Add Cursor Below]; [Add Next Occurrence; Select All Occurrences; Split Selection into "
         "Lines]; "
         "[Single Cursor]}]; [Duplicate Line; Delete Line; Move Line Up; Move Line Down]; [Toggle Comment; "
         "Indent; Unindent]; [Snippets \u25b8 {Insert Snippet\u2026; New Snippet from Selection\u2026; Edit "
         "Snippets}; Macros \u25b8 {[Record Macro; Play Macro; Play Macro Repeatedly\u2026]; [Save "
         "Macro\u2026; Saved Macros \u25b8 {\u2026}; Edit Macros]}]; [Preferences]"},
        {"Text",
         "Change Case \u25b8 {UPPERCASE; lowercase; Title Case; Toggle Case}; Lines \u25b8 {Sort Lines; Sort "
         "Lines (Descending); Sort Lines...; Process Lines...; Remove Duplicate Lines; Reverse Lines; Add "
         "Line "
         "Numbers; Remove Line Numbers; Prefix/Suffix Lines...}; Whitespace \u25b8 {Hard Wrap; Remove Line "
         "Breaks; Trim Trailing Whitespace; Entab (Spaces to Tabs); Detab (Tabs to Spaces); Zap Gremlins "
         "(Invisible Characters)}; Quotes \u25b8 {Straighten Quotes; Educate Quotes}; [Columns...; Text "
         "Factory...]"},
        {"Markup",
         "[Bold; Italic; Code; Link]; [Paragraph; Heading 1; Heading 2; Heading 3; Unordered List; List "
         "Item; "
         "Blockquote; Preformatted]; [Line Break; Horizontal Rule; Close Current Tag; HTML Entities...]"},
        {"Search",
         "Find...; Find and Replace...; Find Next; Find Previous; Find in Files...; Replace in Files...; "
         "Find "
         "Differences...; [Go to Line...; Go to Symbol...]; [Toggle Bookmark; Next Bookmark; Previous "
         "Bookmark; Clear Bookmarks]"},
        {"View",
         "Show Sidebar; Toggle Terminal; Toggle Preview; Focus Mode; Vi Mode; [Split Horizontally; Split "
         "Vertically; Unsplit; Focus Other Pane; Move Tab to Other Pane]; [Zoom In; Zoom Out; Reset Zoom]; "
         "[Fold Current Block; Unfold All]"},
        {"Document",
         "Language...; Line Endings \u25b8 {Unix and macOS (LF); Windows (CRLF); Classic Mac OS (CR)}; "
         "Indentation \u25b8 {[Indent with Spaces; Indent with Tabs]; [Width: 2; Width: 3; Width: 4; Width: "
         "8]}; Encoding \u25b8 {\u2026}; Reopen with Encoding \u25b8 {\u2026}; [Check Spelling; Spelling "
         "Language \u25b8 {\u2026}]; [Reload from Disk]"},
        {"Code",
         "[Go to Symbol in Project...; Go to Definition; Find References; Go Back; Problems]; [Quick Fix...; "
         "Show Completions; Show Signature Hints; Rename Symbol...; Format Document]; [Restart Language "
         "Server; Configure Language Servers...]"},
        {"Project",
         "[New Project...; Open Project...; Open Recent Project \u25b8 {\u2026}]; [Go to File...]; [Project "
         "Settings...; Close Project]"},
        {"Build", "[Build; Run; Stop]; [Next Problem; Previous Problem]; [Configure Build Commands...]"},
        {"Debug",
         "[Start or Continue Debugging; Pause; Step Over; Step Into; Step Out; Stop Debugging]; [Toggle "
         "Breakpoint; Remove All Breakpoints]; [Debug Settings...]"},
        {"Git", "[Compare with Last Commit; Show Blame]; [Next Change; Previous Change; Revert Change]"},
        {"Tools",
         "[Command Palette...; Apply Filter...]; [Scripts: \u2026]; [Open Scripts Folder; Open Plugins "
         "Folder]"},
        {"Help", "Keyboard Shortcuts; Check for Updates; [Support Tessarin; About Tessarin]"},
    };
    std::vector<std::string> labels;
    for (auto& item : items_of(root)) labels.push_back(item.label);
    std::vector<std::string> expected_labels;
    for (auto [menu, items] : menus) expected_labels.push_back(menu);
    // Compared before the contents, so that a missing, extra or misplaced menu is reported as
    // such; the lookups by label that follow would not notice an extra menu or a wrong order.
    EXPECT_EQ(labels, expected_labels);
    for (auto [menu, items] : menus) {
        GMenuModel* model = submenu_named(root, menu);
        // Stops the test when a menu is missing, since render would otherwise be given a null
        // model.
        ASSERT_TRUE(model) << menu;
        EXPECT_EQ(render(model), items) << menu;
    }
    // Code is a real menu but has no place of this name, so the call must be refused. Knowing the
    // menu is not enough, and the items must not simply be put at its end. The model passed is
    // only there to fill the argument.
    EXPECT_FALSE(ui::add_menu_items(win, "Code.no-such-feature", root));
}

namespace {

// Every row of a menu, one line each: a command as its joined path, its
// action and its printed target; a section as "path [" and "path ]" (its
// heading after the bracket); a submenu as its path and then its rows. The
// lists the program fills as it runs (and the encodings, whose rows the test
// below reads) are one "…" row.
void pin_rows(GMenuModel* model, const std::string& prefix, std::vector<std::string>& out) {
    // Unlike the list in render, this one includes Scripts, because here the same list is
    // consulted for sections as well as submenus. A plain command that happened to carry one of
    // these labels would still be written out in full.
    static const std::set<std::string> filled = {"Open Recent", "Saved Macros",         "Open Recent Project",
                                                 "Encoding",    "Reopen with Encoding", "Spelling Language",
                                                 "Scripts"};
    for (auto& item : items_of(model)) {
        // Joins the label to the path so far. At the top of the bar the prefix is empty and File
        // stays "File"; one level down New becomes "File ▸ New". An item without a label keeps the
        // prefix alone, so no arrow is left hanging at the end.
        const std::string path = item.label.empty() ? prefix
                                 : prefix.empty()   ? item.label
                                                    : prefix + " \u25b8 " + item.label;
        if (item.section) {
            if (filled.count(item.label)) {
                // A filled section takes a single row, closed on the spot, as in "Tools [Scripts
                // …]". The continue skips the separate closing row that other sections get.
                out.push_back(prefix + " [" + item.label + " \u2026]");
                continue;
            }
            out.push_back(prefix + " [" + item.label);
            // The prefix is passed on unchanged: a section groups rows but adds nothing to their
            // path, so Save inside File's first section is still "File ▸ Save". The opening and
            // closing rows are what record where the group begins and ends.
            pin_rows(item.section, prefix, out);
            out.push_back(prefix + " ]");
        } else if (item.submenu) {
            // The submenu gets a row of its own before its contents, so that an empty submenu
            // still leaves a trace in the list and its disappearance would be noticed.
            out.push_back(path + " \u25b8");
            if (filled.count(item.label))
                out.push_back(path + " \u25b8 \u2026");
            else
                pin_rows(item.submenu, path, out);
        } else {
            std::string row = path + " = " + item.action;
            // string_attribute returns string targets without quotes, so they are added here. The
            // target lf gives "win.line-ending 'lf'", and rows that share one action, such as the
            // three line endings, are told apart by this part.
            if (item.target) row += " '" + *item.target + "'";
            out.push_back(row);
        }
    }
}

}  // namespace

// The menu bar and the header bar's main menu of a window with every feature
// attached, row by row: wherever each feature puts its commands from, the
// user sees these, in this order, running these actions.
TEST_F(MenusWindowTest, EveryRowOfBothMenusKeepsItsPlaceActionAndTarget) {
    // As in the test on item order, the window comes from open(), so that what the features attach
    // is in place before the rows are read.
    auto win = open();
    std::vector<std::string> rows;
    pin_rows(G_MENU_MODEL(ui::window_state(win).menu_model.get()), "", rows);
    // The main menu has no title in its model, so a made-up prefix stands in for one. It is
    // appended to the same list, and the prefix keeps its rows distinct from those of the bar,
    // which offers many of the same commands.
    pin_rows(G_MENU_MODEL(ui::window_state(win).main_menu.get()), "Main Menu", rows);
    // One entry for each row that pin_rows emits, in the same order, including the opening and
    // closing rows of sections. The arrows and ellipses here are typed directly, while pin_rows
    // writes them as escapes; they match because both end up as the same UTF-8 bytes. A new
    // command needs a row here and an entry in the compact list above.
    const std::vector<std::string> expected = {
        "File ▸",
        "File ▸ New = win.new-file",
        "File ▸ New Window = app.new-window",
        "File ▸ Open... = win.open-file",
        "File ▸ Open Location... = win.open-location",
        "File ▸ Open Recent ▸",
        "File ▸ Open Recent ▸ …",
        "File [",
        "File ▸ Save = win.save-file",
        "File ▸ Save As... = win.save-file-as",
        "File ]",
        "File [",
        "File ▸ Print... = win.print",
        "File ]",
        "File [",
        "File ▸ Close Tab = win.close-tab",
        "File ▸ Quit = app.quit",
        "File ]",

        "Edit ▸",
        "Edit ▸ Undo = win.undo",
        "Edit ▸ Redo = win.redo",
        "Edit [",
        "Edit ▸ Cut = win.cut",
        "Edit ▸ Copy = win.copy",
        "Edit ▸ Copy as Rich Text = win.copy-rich-text",
        "Edit ▸ Paste = win.paste",
        "Edit ]",
        "Edit [",
        "Edit ▸ Select All = win.select-all",
        "Edit ▸ Multiple Cursors ▸",
        "Edit ▸ Multiple Cursors [",
        "Edit ▸ Multiple Cursors ▸ Add Cursor Above = win.add-cursor-above",
        "Edit ▸ Multiple Cursors ▸ Add Cursor Below = win.add-cursor-below",
        "Edit ▸ Multiple Cursors ]",
        "Edit ▸ Multiple Cursors [",
        "Edit ▸ Multiple Cursors ▸ Add Next Occurrence = win.add-next-occurrence",
        "Edit ▸ Multiple Cursors ▸ Select All Occurrences = win.select-all-occurrences",
        "Edit ▸ Multiple Cursors ▸ Split Selection into Lines = win.split-selection-into-lines",
        "Edit ▸ Multiple Cursors ]",
        "Edit ▸ Multiple Cursors [",
        "Edit ▸ Multiple Cursors ▸ Single Cursor = win.single-cursor",
        "Edit ▸ Multiple Cursors ]",
        "Edit ]",
        "Edit [",
        "Edit ▸ Duplicate Line = win.duplicate-line",
        "Edit ▸ Delete Line = win.delete-line",
        "Edit ▸ Move Line Up = win.move-line-up",
        "Edit ▸ Move Line Down = win.move-line-down",
        "Edit ]",
        "Edit [",
        "Edit ▸ Toggle Comment = win.toggle-comment",
        "Edit ▸ Indent = win.indent",
        "Edit ▸ Unindent = win.unindent",
        "Edit ]",
        "Edit [",
        "Edit ▸ Snippets ▸",
        "Edit ▸ Snippets ▸ Insert Snippet… = win.insert-snippet",
        "Edit ▸ Snippets ▸ New Snippet from Selection… = win.new-snippet",
        "Edit ▸ Snippets ▸ Edit Snippets = win.edit-snippets",
        "Edit ▸ Macros ▸",
        "Edit ▸ Macros [",
        "Edit ▸ Macros ▸ Record Macro = win.record-macro",
        "Edit ▸ Macros ▸ Play Macro = win.play-macro",
        "Edit ▸ Macros ▸ Play Macro Repeatedly… = win.play-macro-repeatedly",
        "Edit ▸ Macros ]",
        "Edit ▸ Macros [",
        "Edit ▸ Macros ▸ Save Macro… = win.save-macro",
        "Edit ▸ Macros ▸ Saved Macros ▸",
        "Edit ▸ Macros ▸ Saved Macros ▸ …",
        "Edit ▸ Macros ▸ Edit Macros = win.edit-macros",
        "Edit ▸ Macros ]",
        "Edit ]",
        "Edit [",
        "Edit ▸ Preferences = app.preferences",
        "Edit ]",

        "Text ▸",
        "Text ▸ Change Case ▸",
        "Text ▸ Change Case ▸ UPPERCASE = win.text-uppercase",
        "Text ▸ Change Case ▸ lowercase = win.text-lowercase",
        "Text ▸ Change Case ▸ Title Case = win.text-title-case",
        "Text ▸ Change Case ▸ Toggle Case = win.text-toggle-case",
        "Text ▸ Lines ▸",
        "Text ▸ Lines ▸ Sort Lines = win.text-sort",
        "Text ▸ Lines ▸ Sort Lines (Descending) = win.text-sort-desc",
        "Text ▸ Lines ▸ Sort Lines... = win.text-sort-dialog",
        "Text ▸ Lines ▸ Process Lines... = win.text-process-lines",
        "Text ▸ Lines ▸ Remove Duplicate Lines = win.text-dedup",
        "Text ▸ Lines ▸ Reverse Lines = win.text-reverse",
        "Text ▸ Lines ▸ Add Line Numbers = win.text-add-line-numbers",
        "Text ▸ Lines ▸ Remove Line Numbers = win.text-remove-line-numbers",
        "Text ▸ Lines ▸ Prefix/Suffix Lines... = win.text-prefix-suffix",
        "Text ▸ Whitespace ▸",
        "Text ▸ Whitespace ▸ Hard Wrap = win.text-hard-wrap",
        "Text ▸ Whitespace ▸ Remove Line Breaks = win.text-remove-line-breaks",
        "Text ▸ Whitespace ▸ Trim Trailing Whitespace = win.text-trim-trailing",
        "Text ▸ Whitespace ▸ Entab (Spaces to Tabs) = win.text-entab",
        "Text ▸ Whitespace ▸ Detab (Tabs to Spaces) = win.text-detab",
        "Text ▸ Whitespace ▸ Zap Gremlins (Invisible Characters) = win.text-zap-gremlins",
        "Text ▸ Quotes ▸",
        "Text ▸ Quotes ▸ Straighten Quotes = win.text-straighten-quotes",
        "Text ▸ Quotes ▸ Educate Quotes = win.text-educate-quotes",
        "Text [",
        "Text ▸ Columns... = win.text-columns",
        "Text ▸ Text Factory... = win.text-factory",
        "Text ]",

        "Markup ▸",
        "Markup [",
        "Markup ▸ Bold = win.markup-bold",
        "Markup ▸ Italic = win.markup-italic",
        "Markup ▸ Code = win.markup-code",
        "Markup ▸ Link = win.markup-anchor",
        "Markup ]",
        "Markup [",
        "Markup ▸ Paragraph = win.markup-p",
        "Markup ▸ Heading 1 = win.markup-h1",
        "Markup ▸ Heading 2 = win.markup-h2",
        "Markup ▸ Heading 3 = win.markup-h3",
        "Markup ▸ Unordered List = win.markup-ul",
        "Markup ▸ List Item = win.markup-li",
        "Markup ▸ Blockquote = win.markup-blockquote",
        "Markup ▸ Preformatted = win.markup-pre",
        "Markup ]",
        "Markup [",
        "Markup ▸ Line Break = win.markup-br",
        "Markup ▸ Horizontal Rule = win.markup-hr",
        "Markup ▸ Close Current Tag = win.markup-close-tag",
        "Markup ▸ HTML Entities... = win.markup-entities",
        "Markup ]",

        "Search ▸",
        "Search ▸ Find... = win.find",
        "Search ▸ Find and Replace... = win.find-replace",
        "Search ▸ Find Next = win.find-next",
        "Search ▸ Find Previous = win.find-previous",
        "Search ▸ Find in Files... = win.find-in-files",
        "Search ▸ Replace in Files... = win.replace-in-files",
        "Search ▸ Find Differences... = win.find-differences",
        "Search [",
        "Search ▸ Go to Line... = win.goto-line",
        "Search ▸ Go to Symbol... = win.goto-symbol",
        "Search ]",
        "Search [",
        "Search ▸ Toggle Bookmark = win.toggle-bookmark",
        "Search ▸ Next Bookmark = win.next-bookmark",
        "Search ▸ Previous Bookmark = win.previous-bookmark",
        "Search ▸ Clear Bookmarks = win.clear-bookmarks",
        "Search ]",

        "View ▸",
        "View ▸ Show Sidebar = win.toggle-sidebar",
        "View ▸ Toggle Terminal = win.toggle-terminal",
        "View ▸ Toggle Preview = win.toggle-preview",
        "View ▸ Focus Mode = win.focus-mode",
        "View ▸ Vi Mode = win.vim-mode",
        "View [",
        "View ▸ Split Horizontally = win.split-horizontal",
        "View ▸ Split Vertically = win.split-vertical",
        "View ▸ Unsplit = win.unsplit",
        "View ▸ Focus Other Pane = win.focus-other-pane",
        "View ▸ Move Tab to Other Pane = win.move-to-other-pane",
        "View ]",
        "View [",
        "View ▸ Zoom In = win.zoom-in",
        "View ▸ Zoom Out = win.zoom-out",
        "View ▸ Reset Zoom = win.zoom-reset",
        "View ]",
        "View [",
        "View ▸ Fold Current Block = win.fold-current",
        "View ▸ Unfold All = win.unfold-all",
        "View ]",

        "Document ▸",
        "Document ▸ Language... = win.choose-language",
        "Document ▸ Line Endings ▸",
        "Document ▸ Line Endings ▸ Unix and macOS (LF) = win.line-ending 'lf'",
        "Document ▸ Line Endings ▸ Windows (CRLF) = win.line-ending 'crlf'",
        "Document ▸ Line Endings ▸ Classic Mac OS (CR) = win.line-ending 'cr'",
        "Document ▸ Indentation ▸",
        "Document ▸ Indentation [",
        "Document ▸ Indentation ▸ Indent with Spaces = win.indent-style 'spaces'",
        "Document ▸ Indentation ▸ Indent with Tabs = win.indent-style 'tabs'",
        "Document ▸ Indentation ]",
        "Document ▸ Indentation [",
        "Document ▸ Indentation ▸ Width: 2 = win.indent-width '2'",
        "Document ▸ Indentation ▸ Width: 3 = win.indent-width '3'",
        "Document ▸ Indentation ▸ Width: 4 = win.indent-width '4'",
        "Document ▸ Indentation ▸ Width: 8 = win.indent-width '8'",
        "Document ▸ Indentation ]",
        "Document ▸ Encoding ▸",
        "Document ▸ Encoding ▸ …",
        "Document ▸ Reopen with Encoding ▸",
        "Document ▸ Reopen with Encoding ▸ …",
        "Document [",
        "Document ▸ Check Spelling = win.spell-check",
        "Document ▸ Spelling Language ▸",
        "Document ▸ Spelling Language ▸ …",
        "Document ]",
        "Document [",
        "Document ▸ Reload from Disk = win.reload-file",
        "Document ]",

        "Code ▸",
        "Code [",
        "Code ▸ Go to Symbol in Project... = win.workspace-symbols",
        "Code ▸ Go to Definition = win.go-to-definition",
        "Code ▸ Find References = win.find-references",
        "Code ▸ Go Back = win.go-back",
        "Code ▸ Problems = win.show-problems",
        "Code ]",
        "Code [",
        "Code ▸ Quick Fix... = win.quick-fix",
        "Code ▸ Show Completions = win.show-completions",
        "Code ▸ Show Signature Hints = win.signature-help",
        "Code ▸ Rename Symbol... = win.rename-symbol",
        "Code ▸ Format Document = win.format-document",
        "Code ]",
        "Code [",
        "Code ▸ Restart Language Server = win.restart-language-server",
        "Code ▸ Configure Language Servers... = win.configure-language-servers",
        "Code ]",

        "Project ▸",
        "Project [",
        "Project ▸ New Project... = win.new-project",
        "Project ▸ Open Project... = win.open-project",
        "Project ▸ Open Recent Project ▸",
        "Project ▸ Open Recent Project ▸ …",
        "Project ]",
        "Project [",
        "Project ▸ Go to File... = win.go-to-file",
        "Project ]",
        "Project [",
        "Project ▸ Project Settings... = win.project-settings",
        "Project ▸ Close Project = win.close-project",
        "Project ]",

        "Build ▸",
        "Build [",
        "Build ▸ Build = win.build",
        "Build ▸ Run = win.run",
        "Build ▸ Stop = win.stop",
        "Build ]",
        "Build [",
        "Build ▸ Next Problem = win.next-error",
        "Build ▸ Previous Problem = win.previous-error",
        "Build ]",
        "Build [",
        "Build ▸ Configure Build Commands... = win.configure-build",
        "Build ]",

        "Debug ▸",
        "Debug [",
        "Debug ▸ Start or Continue Debugging = win.debug-start",
        "Debug ▸ Pause = win.debug-pause",
        "Debug ▸ Step Over = win.debug-step-over",
        "Debug ▸ Step Into = win.debug-step-in",
        "Debug ▸ Step Out = win.debug-step-out",
        "Debug ▸ Stop Debugging = win.debug-stop",
        "Debug ]",
        "Debug [",
        "Debug ▸ Toggle Breakpoint = win.toggle-breakpoint",
        "Debug ▸ Remove All Breakpoints = win.clear-breakpoints",
        "Debug ]",
        "Debug [",
        "Debug ▸ Debug Settings... = win.debug-settings",
        "Debug ]",

        "Git ▸",
        "Git [",
        "Git ▸ Compare with Last Commit = win.git-compare",
        "Git ▸ Show Blame = win.git-blame",
        "Git ]",
        "Git [",
        "Git ▸ Next Change = win.git-next-change",
        "Git ▸ Previous Change = win.git-previous-change",
        "Git ▸ Revert Change = win.git-revert",
        "Git ]",

        "Tools ▸",
        "Tools [",
        "Tools ▸ Command Palette... = win.command-palette",
        "Tools ▸ Apply Filter... = win.apply-filter",
        "Tools ]",
        "Tools [Scripts …]",
        "Tools [",
        "Tools ▸ Open Scripts Folder = win.open-scripts-folder",
        "Tools ▸ Open Plugins Folder = win.open-plugins-folder",
        "Tools ]",

        "Help ▸",
        "Help ▸ Keyboard Shortcuts = win.show-shortcuts",
        "Help ▸ Check for Updates = win.check-for-updates",
        "Help [",
        "Help ▸ Support Tessarin = win.support",
        "Help ▸ About Tessarin = app.about",
        "Help ]",

        "Main Menu [",
        "Main Menu ▸ New Window = app.new-window",
        "Main Menu ▸ Save As... = win.save-file-as",
        "Main Menu ]",
        "Main Menu [",
        "Main Menu ▸ Find... = win.find",
        "Main Menu ▸ Find and Replace... = win.find-replace",
        "Main Menu ▸ Find in Files... = win.find-in-files",
        "Main Menu ▸ Replace in Files... = win.replace-in-files",
        "Main Menu ▸ Go to Line... = win.goto-line",
        "Main Menu ]",
        "Main Menu [",
        "Main Menu ▸ Show Sidebar = win.toggle-sidebar",
        "Main Menu ▸ Toggle Terminal = win.toggle-terminal",
        "Main Menu ▸ Focus Mode = win.focus-mode",
        "Main Menu ▸ Split Horizontally = win.split-horizontal",
        "Main Menu ▸ Split Vertically = win.split-vertical",
        "Main Menu ]",
        "Main Menu [",
        "Main Menu ▸ Preferences = app.preferences",
        "Main Menu ▸ Keyboard Shortcuts = win.show-shortcuts",
        "Main Menu ▸ About Tessarin = app.about",
        "Main Menu ]",
    };
    // An EXPECT and not an ASSERT, so that the loop still runs and shows which rows differ when
    // the counts do not agree.
    EXPECT_EQ(rows.size(), expected.size());
    // Runs to the end of the longer list and puts "(none)" where the shorter one has run out, so
    // neither vector is read past its end. One row added or lost shifts everything after it, so
    // the first failing row is the one to look at.
    for (size_t i = 0; i < std::max(rows.size(), expected.size()); ++i)
        EXPECT_EQ(i < rows.size() ? rows[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
            << "row " << i;
}

// Reads the choices that share one action and differ only by target, and both encoding lists,
// which the two tests above reduce to an ellipsis.
TEST_F(MenusWindowTest, DocumentMenuOffersRadioTargetsAndBothEncodingLists) {
    auto win = window();
    auto root = base::take_ref(ui::window_state(win).menu_model.get());
    GMenuModel* document = submenu_named(G_MENU_MODEL(root.get()), "Document");
    ASSERT_TRUE(document);

    auto endings = flat(submenu_named(document, "Line Endings"));
    // The count is asserted first because the lines below use fixed positions; index 1 is the
    // middle choice of LF, CRLF and CR.
    ASSERT_EQ(endings.size(), 3u);
    EXPECT_EQ(endings[1].label, "Windows (CRLF)");
    EXPECT_EQ(endings[1].action, "win.line-ending");
    EXPECT_EQ(endings[1].target, "crlf");

    auto indentation = flat(submenu_named(document, "Indentation"));
    // The submenu has two sections, which flat joins: spaces and tabs at 0 and 1, then the widths
    // 2, 3, 4 and 8 at 2 to 5. Index 5 is therefore the last width.
    ASSERT_EQ(indentation.size(), 6u);
    EXPECT_EQ(indentation[1].target, "tabs");
    EXPECT_EQ(indentation[5].label, "Width: 8");
    EXPECT_EQ(indentation[5].target, "8");

    auto encodings = flat(submenu_named(document, "Encoding"));
    // Stops the test on any other number of rows, so the loop does not go on to index the table of
    // encodings by an unexpected row count.
    ASSERT_EQ(encodings.size(), 32u);
    for (size_t i = 0; i < encodings.size(); ++i) {
        // Row i of the menu must be entry i of the table, in label and in id, so the menu has to
        // follow the table's order and leave out none of its first 32 entries.
        EXPECT_EQ(encodings[i].label, text::ENCODING_CHOICES[i].label);
        EXPECT_EQ(encodings[i].action, "win.encoding");
        EXPECT_EQ(encodings[i].target, text::ENCODING_CHOICES[i].id);
    }

    auto reopen = flat(submenu_named(document, "Reopen with Encoding"));
    // One fewer than the 32 encodings offered for saving: the row for UTF-8 with a byte order mark
    // is left out, as the count of its id further down confirms.
    ASSERT_EQ(reopen.size(), 31u);
    std::vector<std::string> ids;
    for (auto& item : reopen) {
        EXPECT_EQ(item.action, "win.reopen-with-encoding");
        // A row without a target adds an empty id and does not end the test, so the positions of
        // the ids still match those of the rows.
        ids.push_back(item.target.value_or(""));
    }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "utf-8-bom"), 0);
    EXPECT_EQ(ids[0], "utf-8");
    EXPECT_EQ(ids[1], "utf-16le") << "the byte-order-marked UTF-16 rows stay";
    // Index 30 is the last of the 31 rows, so together with the first two ids this pins both ends
    // of the list.
    EXPECT_EQ(ids[30], "euc-kr");
}

// Pins the shape of the header bar's menu, apart from the full list of its rows: how many groups
// it has, how large they are, and that none has a heading.
TEST_F(MenusWindowTest, MainMenuHasFourUnlabelledSections) {
    auto win = window();
    auto menu = base::take_ref(ui::window_state(win).main_menu.get());
    // Read with items_of and not flat, because flat would dissolve the sections that are being
    // counted here.
    auto sections = items_of(G_MENU_MODEL(menu.get()));
    ASSERT_EQ(sections.size(), 4u);
    std::vector<size_t> sizes;
    for (auto& s : sections) {
        EXPECT_EQ(s.label, "");
        // Asserted because the next line passes the section to GTK; a plain command at the top
        // level would have a null section.
        ASSERT_TRUE(s.section);
        sizes.push_back(static_cast<size_t>(g_menu_model_get_n_items(s.section)));
    }
    // Fifteen commands in all: 2 for windows and saving, 5 for finding and going to a line, 5 for
    // the view, and 3 for preferences, shortcuts and About. Only direct children are counted, so a
    // submenu would count as one.
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 5, 5, 3}));
    // Flattened to reach the last command across the section borders; About has to stay at the
    // very end of the menu.
    auto all = flat(G_MENU_MODEL(menu.get()));
    EXPECT_EQ(all.back().action, "app.about");
    EXPECT_EQ(all.back().label, "About Tessarin");
}

// The tooltip names the first accelerator in force when it is asked for, and
// only the text once shortcuts.toml takes the accelerators away.
TEST_F(MenusWindowTest, TooltipFollowsTheAcceleratorsInForce) {
    auto win = window();
    GtkWidget* toggle = ui::new_sidebar_toggle("sidebar-show-symbolic");
    // A new widget starts with a floating reference, and this one is never put into a container
    // that would claim it. Sinking makes the test its owner, which the unref at the end balances.
    g_object_ref_sink(toggle);
    EXPECT_STREQ(gtk_actionable_get_action_name(GTK_ACTIONABLE(toggle)), "win.toggle-sidebar");

    // Has to run before the first tooltip is asked for: it puts the accelerators in force, and
    // without accelerators a tooltip is the plain text alone.
    ui::apply_shortcuts(gtk_app());
    const std::string ctrl_n = label_of("<Control>n");
    EXPECT_EQ(ui::tooltip_with_shortcut(GTK_WIDGET(win.get()), "New File", "win.new-file"),
              "New File (" + ctrl_n + ")");
    // The form without a widget must give the same text as the one that is handed the window.
    EXPECT_EQ(ui::tooltip_with_shortcut("New File", "win.new-file"), "New File (" + ctrl_n + ")");
    // zoom-in has two accelerators; only the first is named.
    auto zoom = config::default_shortcuts("win.zoom-in", {});
    // Guards zoom[0] and makes sure that the case is a real one: with a single accelerator, naming
    // only the first would prove nothing.
    ASSERT_EQ(zoom.size(), 2u);
    EXPECT_EQ(ui::tooltip_with_shortcut(GTK_WIDGET(win.get()), "Zoom In", "win.zoom-in"),
              "Zoom In (" + label_of(zoom[0].c_str()) + ")");
    // An action that has no accelerator leaves the text as it is, with no empty brackets after it.
    // The name is one that does not exist, so the result cannot depend on the defaults for Focus
    // Mode.
    EXPECT_EQ(ui::tooltip_with_shortcut(GTK_WIDGET(win.get()), "Focus Mode", "win.no-such-action"),
              "Focus Mode");

    // An empty list takes all accelerators away from the action, which is different from leaving
    // the action out of the file. The key is quoted because a dot in a bare TOML key would split
    // it into a table and a name.
    test::write_file(home_.config_dir() / "shortcuts.toml", "\"win.new-file\" = []\n");
    // Applying the shortcuts again brings the new file into force in the same running application,
    // with the window still open. The tooltip asked for next is the one that named Ctrl+N before
    // and must now be only its text.
    ui::apply_shortcuts(gtk_app());
    EXPECT_EQ(ui::tooltip_with_shortcut(GTK_WIDGET(win.get()), "New File", "win.new-file"), "New File");
    g_object_unref(toggle);
}
