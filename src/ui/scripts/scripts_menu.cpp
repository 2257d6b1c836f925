/*
 * Reads the commands of the scripts and plugins folders and offers them in a window's menu, with
 * their shortcuts, then does so again when a folder changes. A rebuild runs in one line:
 * discovery, the check of the languages, the shortcuts, the menu, and last the list kept for the
 * window. The menu, the list and the folder watches hang on the window as one WindowScripts, while
 * the shortcuts belong to the whole application. A change seen by a watch starts its timer, and
 * the timer's end follows new folders and rebuilds. Opening a folder goes through the same watch
 * and rebuild before the desktop is asked to show it.
 */
#include "ui/scripts/scripts_menu.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "config/passed_over.h"
#include "config/shortcuts.h"
#include "scripts/plugins.h"
#include "text/paths.h"
#include "text/safe_save.h"
#include "ui/passed_over/passed_over_notices.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/shortcut_contributors.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

// Written as README.md into an empty plugins folder. The header's extern declaration is what lets
// other sources link to this const, which would otherwise be private to this one.
const std::string_view PLUGINS_README = R"SEED(Tessarin plugins
================

Each plugin is a folder here with a plugin.toml naming its commands, so a
set of commands can be shared, or cloned with Git, as one. For example, a
folder called json with this plugin.toml in it:

    name = "JSON"
    [[command]]
    name = "Format JSON"
    run = "python3 -m json.tool --indent 2"
    output = "replace"
    languages = ["json"]
    shortcut = "<Control><Alt>j"

Its commands are listed in Tools > Scripts and in the command palette, given
the selection (or the whole document) on their input, and what they print
goes where output says: replace, document, insert, new, notice, panel,
clipboard, or nothing. Programs named by a path are run from the plugin's
folder. Tessarin reads plugins again when a folder is added, removed or
renamed here, not when a file inside a plugin's folder changes: after
editing a plugin.toml, choose Tools > Open Plugins Folder or open a new
window.

For a single command, a script is simpler: any executable file in the
scripts folder (Tools > Open Scripts Folder) is one.
)SEED";

// The text starts right after the opening parenthesis because `#!` has to be the first two bytes
// of the script; a line break before it would stop the system from finding the interpreter.
const std::string_view SCRIPTS_EXAMPLE = R"SEED(#!/bin/sh
# An example Tessarin script: it sorts the selected lines (or the whole
# document). Edit it, copy it, or delete it: any executable file here is a
# script, listed in Tools > Scripts and in the command palette.
#
# tessarin-name: Sort Lines (Example)
# tessarin-input: selection
# tessarin-output: replace
#
# The settings: input is selection (or the document, with nothing
# selected), document, or none. output is replace, document, insert, new,
# notice, panel, clipboard, or nothing. Also tessarin-shortcut (such as
# <Control><Alt>g), tessarin-languages (such as python3, sh), and
# tessarin-on (save: run after every save; what it would put into the
# text then goes to the status bar). Everything after the colon is the
# value: keep notes on lines of their own.
#
# Scripts are given the document's details in the environment:
# TESSARIN_FILE, TESSARIN_FILE_NAME, TESSARIN_FILE_DIR, TESSARIN_LANGUAGE,
# TESSARIN_LINE, TESSARIN_COLUMN, TESSARIN_WORD, TESSARIN_SELECTION,
# TESSARIN_PROJECT. They run in the document's folder.
sort
)SEED";

namespace {

// The scripts' part of the application's accelerators.
constexpr std::string_view SCRIPTS_CONTRIBUTOR = "scripts";

// One value for all windows. Each change starts the wait anew: with 300 ms and changes at 0, 100
// and 250 ms, the rebuild comes at about 550 ms.
std::chrono::milliseconds debounce_time{300};

// One watched folder with its own timer. The monitor's handler keeps a plain pointer to this
// object, so it is held by unique_ptr and stays at one address when the vector of watches grows.
struct FolderWatch {
    fs::path folder;
    base::Ref<GFileMonitor> monitor;
    base::Timeout pending;
};

// The window's part of the scripts: what its menu offers and what watches
// the folders for it.
struct WindowScripts {
    // The result of the last rebuild that reached the window, scripts first and plugin commands
    // after them.
    std::vector<scripts::Script> scripts;
    base::Ref<GMenu> menu;
    std::vector<std::unique_ptr<FolderWatch>> watches;
};

const base::ObjectSlot<WindowScripts> WINDOW_SCRIPTS{"tessarin-window-scripts"};

// Only joins the path; whether the folder exists is left to the caller. Fails when the
// configuration folder itself can't be told.
base::Result<fs::path> config_folder(const char* name) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / name;
}

// The shortcuts the commands may have, and the entries of those refused:
// unreadable ones, ones another command has, and repeats.
std::pair<config::ShortcutMap, std::vector<std::string>> give_shortcuts(
    const std::vector<scripts::Script>& list) {
    const config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    const config::ShortcutMap none;
    config::ShortcutMap given;
    std::vector<std::string> given_accelerators;
    std::vector<std::string> refused;
    // The list's order settles conflicts: of two commands declaring `<Control><Alt>j`, the first
    // gets it and the second is refused. As plugin commands come last, a script wins over a
    // plugin.
    for (const scripts::Script& script : list) {
        if (!script.shortcut) continue;
        const std::string& accelerator = *script.shortcut;
        // The new variant is floating and printing the name does not take it over, so it is sunk
        // here and released below. All scripts share one action; the printed name includes the
        // target, which gives each its own entry in the map.
        GVariant* target = g_variant_ref_sink(g_variant_new_string(scripts::script_target(script).c_str()));
        const std::string command = base::take_string(g_action_print_detailed_name("win.run-script", target));
        g_variant_unref(target);
        guint key = 0;
        GdkModifierType modifiers{};
        // An accelerator GTK can't parse counts as taken, and the `||` below then skips the lookup
        // for it. The key and modifiers are needed only for the call.
        bool taken = !gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
        taken = taken || !config::commands_with_shortcut(overrides, accelerator, command, none).empty();
        for (const std::string& earlier : given_accelerators)
            taken = taken || config::same_shortcut(earlier, accelerator);
        if (taken) {
            refused.push_back(fmt::format("{} ({})", script.name, accelerator));
            continue;
        }
        given[command] = {accelerator};
        given_accelerators.push_back(accelerator);
    }
    return {std::move(given), std::move(refused)};
}

// Empties and refills the same GMenu instead of making a new one, since the window's section is
// bound to this object and follows its changes.
void fill_menu(GMenu* menu, const std::vector<scripts::Script>& list) {
    g_menu_remove_all(menu);
    std::vector<std::pair<std::string, GMenu*>> submenus;
    for (const scripts::Script& script : list) {
        base::Ref<GMenuItem> item = base::adopt_ref(g_menu_item_new(script.name.c_str(), nullptr));
        // The menu item takes over the floating target, so there is nothing to release here.
        g_menu_item_set_action_and_target_value(item.get(), "win.run-script",
                                                g_variant_new_string(scripts::script_target(script).c_str()));
        if (!script.plugin) {
            g_menu_append_item(menu, item.get());
            continue;
        }
        // Commands with equal `plugin` text share a submenu, even when they don't follow each
        // other in the list. A submenu stands where its first command came up.
        auto found = std::find_if(submenus.begin(), submenus.end(),
                                  [&](const auto& entry) { return entry.first == *script.plugin; });
        if (found == submenus.end()) {
            GMenu* submenu = g_menu_new();
            g_menu_append_submenu(menu, script.plugin->c_str(), G_MENU_MODEL(submenu));
            // The parent menu holds its own reference by now, which keeps the plain pointer stored
            // in `submenus` valid for the rest of the loop.
            g_object_unref(submenu);
            submenus.emplace_back(*script.plugin, submenu);
            // Adding an entry may move the vector's storage, so the iterator is taken afresh.
            found = submenus.end() - 1;
        }
        g_menu_append_item(found->second, item.get());
    }
    // Counted after filling, so a single plugin submenu is enough to keep the placeholder away.
    if (g_menu_model_get_n_items(G_MENU_MODEL(menu)) == 0)
        g_menu_append(menu, NO_SCRIPTS_LABEL, "win.no-scripts");
}

// Two failures, `a` with reason `x` and `b` with reason `y`, become "a: x; b: y".
std::string failures_text(const std::vector<std::pair<std::string, std::string>>& failures) {
    std::string text;
    for (const auto& [folder, reason] : failures) {
        if (!text.empty()) text += "; ";
        text += fmt::format("{}: {}", folder, reason);
    }
    return text;
}

}  // namespace

// A configuration folder that can't be told gives an empty result, not an error.
ScriptsDiscovery discover_scripts() {
    ScriptsDiscovery found;
    if (auto folder = config_folder("scripts")) found.scripts = scripts::list_scripts(*folder);
    // Each lower-cased name is worked out once and sorted along with its script. The stable sort
    // leaves names that differ only in case, such as "Sort" and "sort", in the order they were
    // listed.
    std::vector<std::pair<std::string, scripts::Script>> keyed;
    keyed.reserve(found.scripts.size());
    for (scripts::Script& script : found.scripts)
        keyed.emplace_back(base::lower_case(script.name), std::move(script));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    found.scripts.clear();
    for (auto& [key, script] : keyed) found.scripts.push_back(std::move(script));
    // Appended after the sort, so plugin commands keep the order their loader gave them.
    if (auto folder = config_folder("plugins")) {
        scripts::LoadedPlugins plugins = scripts::load_plugins(*folder);
        for (scripts::Script& command : plugins.commands) found.scripts.push_back(std::move(command));
        found.plugin_failures = std::move(plugins.failures);
    }
    return found;
}

// The reference is to the window's own list, whose contents the next rebuild replaces; copy what
// has to outlive that.
const std::vector<scripts::Script>& window_scripts(TessarinMainWindow* window) {
    return WINDOW_SCRIPTS.get(window).scripts;
}

GMenu* scripts_menu(TessarinMainWindow* window) {
    return WINDOW_SCRIPTS.get(window).menu.get();
}

namespace {

// The files' names as their readers report them, so that a mended file
// clears what was said of it.
void check_languages(const std::vector<scripts::Script>& found) {
    // Grouped by file because the commands of one plugin share a manifest: a command whose path
    // lies directly in `plugins/json` counts towards "plugins/json/plugin.toml", and the file is
    // reported once with the languages of all its commands.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> by_file;
    for (const scripts::Script& script : found) {
        const std::string file =
            script.plugin ? fmt::format("plugins/{}/plugin.toml",
                                        base::make_valid_utf8(script.path.parent_path().filename().native()))
                          : "scripts/" + base::make_valid_utf8(script.path.filename().native());
        // Makes the entry even when the script names no language, so the file is still reported,
        // with an empty list.
        auto& [key, ids] = by_file[file];
        key = script.plugin ? "languages" : "tessarin-language";
        ids.insert(ids.end(), script.languages.begin(), script.languages.end());
    }
    for (const auto& [file, entry] : by_file) report_unknown_languages(file, entry.first, entry.second);
}

}  // namespace

void rebuild_scripts_menus(TessarinMainWindow* window) {
    ScriptsDiscovery found = discover_scripts();
    check_languages(found.scripts);
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    Services* services = app ? ui::services(G_APPLICATION(app)) : nullptr;
    // Without an application or its services, the window's menu and list stay as they were.
    if (!services) return;
    // No shortcut of an earlier rebuild takes part in the checks.
    set_contributed_shortcuts(*services, SCRIPTS_CONTRIBUTOR, {});
    auto [given, refused] = give_shortcuts(found.scripts);
    set_contributed_shortcuts(*services, SCRIPTS_CONTRIBUTOR, std::move(given));
    apply_shortcuts(app);
    WindowScripts& state = WINDOW_SCRIPTS.get(window);
    if (state.menu) fill_menu(state.menu.get(), found.scripts);
    // Moved only now, because the shortcuts and the menu above are made from this list.
    state.scripts = std::move(found.scripts);
    // At most one of the two messages is shown, and plugins that failed to load come before
    // refused shortcuts.
    if (!found.plugin_failures.empty())
        show_status_message(window,
                            fmt::format("Plugins not loaded: {}", failures_text(found.plugin_failures)));
    else if (!refused.empty())
        show_status_message(
            window, fmt::format("Shortcuts taken already, so not given: {}", fmt::join(refused, ", ")));
}

namespace {

// The folders whose changes rebuild the menus: the two folders and each
// plugin's own, where its manifest changes unseen by a watch of the
// plugins folder.
std::vector<fs::path> folders_to_watch() {
    std::vector<fs::path> out;
    for (const char* name : {"scripts", "plugins"}) {
        auto folder = config_folder(name);
        if (!folder) continue;
        out.push_back(*folder);
        if (std::string_view(name) != "plugins") continue;
        // The error code keeps a missing or unreadable plugins folder from throwing: the loop just
        // doesn't run. A failed check of one entry doesn't end it, since the increment sets the
        // code anew.
        std::error_code ec;
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) out.push_back(it->path());
    }
    return out;
}

// Watches the folders not watched yet; with `prune`, lets go of those that
// are no longer there (never from a watch's own timer, which that would end).
void follow_folders(TessarinMainWindow* window, bool prune) {
    WindowScripts& state = WINDOW_SCRIPTS.get(window);
    const std::vector<fs::path> wanted = folders_to_watch();
    // A folder no longer wanted, such as that of a removed plugin, loses its monitor and its timer
    // together.
    if (prune)
        std::erase_if(state.watches, [&](const std::unique_ptr<FolderWatch>& watch) {
            return std::find(wanted.begin(), wanted.end(), watch->folder) == wanted.end();
        });
    // Folders already watched keep their monitor and any running timer, so calling this again
    // never doubles a watch.
    for (const fs::path& folder : wanted) {
        if (std::any_of(state.watches.begin(), state.watches.end(),
                        [&](const std::unique_ptr<FolderWatch>& watch) { return watch->folder == folder; }))
            continue;
        base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path(folder.c_str()));
        GFileMonitor* monitor =
            g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        // A folder that can't be monitored is passed over without being recorded, so the next call
        // tries it again.
        if (!monitor) continue;
        auto watch = std::make_unique<FolderWatch>();
        watch->folder = folder;
        watch->monitor = base::adopt_ref(monitor);
        FolderWatch* raw = watch.get();
        base::connect<void(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent)>(
            monitor, "changed",
            [raw, weak = base::WeakRef<TessarinMainWindow>(window)](GFileMonitor*, GFile*, GFile*,
                                                                    GFileMonitorEvent) {
                // A burst of changes (a checkout, a save through a temporary
                // file) is one rebuild.
                raw->pending.start(guint(debounce_time.count()), [weak] {
                    auto w = weak.lock();
                    if (!w) return;
                    // New folders are watched before they are read, so a change made after the
                    // reading still brings another rebuild.
                    follow_folders(w.get(), false);
                    rebuild_scripts_menus(w.get());
                    // Put off until this callback has returned: the watch that fired may be that
                    // of a deleted plugin folder, and pruning it here would destroy the running
                    // timer's own function.
                    base::queue_on_main([weak] {
                        if (auto w = weak.lock()) follow_folders(w.get(), true);
                    });
                });
            });
        state.watches.push_back(std::move(watch));
    }
}

}  // namespace

// Prunes at once, so it must not be called from a watch's timer.
void watch_scripts_folders(TessarinMainWindow* window) {
    follow_folders(window, true);
}

void open_scripts_folder(TessarinMainWindow* window, bool plugins) {
    auto folder = config_folder(plugins ? "plugins" : "scripts");
    if (!folder) {
        show_message_dialog(GTK_WINDOW(window), "Scripts", folder.error().message);
        return;
    }
    const std::string shown = base::make_valid_utf8(folder->native());
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // Also catches a plain file standing in the folder's place. If making the folder gave no error
    // of its own, the code is filled in so that the message has a reason to show.
    if (ec || !fs::is_directory(*folder)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        show_message_dialog(GTK_WINDOW(window), "Scripts",
                            fmt::format("{} could not be made: {}", shown, ec.message()));
        return;
    }
    // Only a folder without a single entry is seeded, so a deleted example doesn't return while
    // other files are there. The script also needs its execute bit, as only executable files are
    // taken for commands.
    if (fs::directory_iterator it(*folder, ec); !ec && it == fs::directory_iterator()) {
        // Seeding is a help, not a need: a failed write leaves the folder empty.
        if (plugins) {
            (void)text::safe_save(*folder / "README.md", PLUGINS_README);
        } else if (text::safe_save(*folder / "sort-lines-example.sh", SCRIPTS_EXAMPLE)) {
            ::chmod((*folder / "sort-lines-example.sh").c_str(), 0755);
        }
    }
    // Rebuilt directly below, without the debounce, so a freshly seeded example is in the menu by
    // the time the folder opens.
    watch_scripts_folders(window);
    // Taken before the rebuild so that what the rebuild reports counts as later than the mark and
    // can be said again after the opening message.
    const uint64_t mark = config::passed_over_mark();
    rebuild_scripts_menus(window);
    // The desktop answers later; only a folder it took is said to be open
    // (a refusal has its own alert).
    open_folder(
        GTK_WINDOW(window), *folder,
        [weak = base::WeakRef<TessarinMainWindow>(window), plugins, mark](bool opened) {
            auto w = weak.lock();
            if (!opened || !w) return;
            show_status_message(
                w.get(),
                plugins ? "Plugins folder opened: each plugin is a folder in it with a plugin.toml (see its "
                          "README.md)"
                        : "Scripts folder opened: every executable file in it is a command in Tools \u2192 "
                          "Scripts");
            // What the folder's files were found to hold outlasts the word of its opening.
            config::say_again_since(mark);
        });
}

// Read when a change arrives, so it holds for existing watches too, but not for a timer already
// running.
void set_scripts_debounce(std::chrono::milliseconds debounce) {
    debounce_time = debounce;
}

Feature scripts_menu_feature() {
    auto attach = [](WindowShell& shell) {
        shell.add_action(ActionEntry{"open-scripts-folder"},
                         [](WindowShell& s, GVariant*) { open_scripts_folder(s.main_window(), false); });
        shell.add_action(ActionEntry{"open-plugins-folder"},
                         [](WindowShell& s, GVariant*) { open_scripts_folder(s.main_window(), true); });
        WindowScripts& state = WINDOW_SCRIPTS.get(shell.main_window());
        // Has to exist before the rebuild below, which fills the menu only if there is one.
        state.menu = base::adopt_ref(g_menu_new());
        add_menu_section(shell.main_window(), "Tools.scripts", G_MENU_MODEL(state.menu.get()), "Scripts");
        // A menu of its own, because each rebuild empties the commands' menu and would take these
        // two items with it.
        GMenu* folders = g_menu_new();
        g_menu_append(folders, "Open Scripts Folder", "win.open-scripts-folder");
        g_menu_append(folders, "Open Plugins Folder", "win.open-plugins-folder");
        add_menu_section(shell.main_window(), "Tools.scripts", G_MENU_MODEL(folders));
        g_object_unref(folders);
        rebuild_scripts_menus(shell.main_window());
        watch_scripts_folders(shell.main_window());
    };
    return Feature{"scripts-menu", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
