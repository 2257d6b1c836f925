/*
 * Checks configuration values against what the toolkit and the running window know, and shows the
 * outcome in a status bar. The checks run when a window attaches, and the settings are checked
 * again whenever they change. Findings go to the shared report in config, each under its file and
 * a label for the kind of check. A listener on that report then takes the collected message and
 * shows it in a main window.
 */
#include "ui/passed_over/passed_over_notices.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "config/passed_over.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/snippets/snippets_file.h"
#include "config/toml_write.h"
#include "lsp/servers.h"
#include "text/paths.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::vector<base::Connection>> LISTENING{"tessarin-passed-over-listening"};

// The window the message goes to: the application's active one, else any.
TessarinMainWindow* window_to_tell(GtkApplication* app) {
    // The active window can be a dialog or Preferences, which has no status bar of this kind, so
    // its type is checked before the cast. The loop then settles for the first main window in the
    // application's list.
    if (GtkWindow* active = gtk_application_get_active_window(app); active && TESSARIN_IS_MAIN_WINDOW(active))
        return TESSARIN_MAIN_WINDOW(active);
    for (GList* it = gtk_application_get_windows(app); it; it = it->next)
        if (TESSARIN_IS_MAIN_WINDOW(it->data)) return TESSARIN_MAIN_WINDOW(it->data);
    return nullptr;
}

void check_settings(const config::Settings& settings) {
    config::report_passed_over("settings.toml", unusable_settings(settings), "toolkit");
}

// Must run after the features have added their actions, or their commands would be reported as
// unknown.
void check_shortcut_commands(TessarinMainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    config::PassedOverList items;
    for (const auto& [command, accelerators] : config::load_shortcut_overrides()) {
        char* name = nullptr;
        GVariant* target = nullptr;
        // A command may carry a target: "win.zoom::in" parses into the name "win.zoom" and the
        // target "in", and only the name is looked up. Text that does not parse leaves the name
        // empty, matches neither prefix and is reported.
        const bool parsed = g_action_parse_detailed_name(command.c_str(), &name, &target, nullptr);
        const std::string action = parsed ? name : "";
        g_free(name);
        if (target) g_variant_unref(target);
        bool known = false;
        // The action groups know their actions without the prefix, so four characters are skipped:
        // "win.save" is looked up as "save".
        if (action.starts_with("win."))
            known = g_action_group_has_action(G_ACTION_GROUP(window), action.c_str() + 4);
        else if (action.starts_with("app.") && app)
            known = g_action_group_has_action(G_ACTION_GROUP(app), action.c_str() + 4);
        // The command is reported as the file spells it, target included, so the user can find it
        // there.
        if (!known) items.push_back(config::PassedOver{command, {}, "no such command", {}});
    }
    config::report_passed_over("shortcuts.toml", items, "commands");
}

// The files the program reads whole that name languages; scripts and
// plugins are checked as their menu is built.
void check_language_ids() {
    auto dir = text::config_dir();
    if (!dir) return;
    const std::filesystem::path servers = *dir / "language_servers.toml";
    std::vector<std::string> ids;
    // A file that is not there leaves the list empty, and the empty list is still reported, which
    // withdraws anything said of the file before.
    if (g_file_test(servers.c_str(), G_FILE_TEST_EXISTS))
        for (const auto& [id, entry] : lsp::load_server_overrides(servers)) ids.push_back(id);
    report_unknown_languages("language_servers.toml", "", ids);
    ids.clear();
    const std::filesystem::path snippets = *dir / config::SNIPPETS_FILE_NAME;
    if (g_file_test(snippets.c_str(), G_FILE_TEST_EXISTS))
        if (auto read = config::read_snippets_file(snippets))
            for (const config::Snippet& snippet : *read)
                ids.insert(ids.end(), snippet.languages.begin(), snippet.languages.end());
    report_unknown_languages(config::SNIPPETS_FILE_NAME, "languages", ids);
}

}  // namespace

void report_unknown_languages(std::string_view file, std::string_view key,
                              const std::vector<std::string>& ids) {
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    config::PassedOverList items;
    for (const std::string& id : ids) {
        if (gtk_source_language_manager_get_language(manager, id.c_str())) continue;
        // A table's name is the key itself; a list's entry is a value of its key.
        config::PassedOver item =
            key.empty()
                ? config::PassedOver{id, {}, "no such language", {}}
                : config::PassedOver{std::string(key), config::toml_write::quote(id), "no such language", {}};
        // Several snippets can name the same unknown language; the search keeps the message to one
        // mention of it.
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
    }
    config::report_passed_over(file, items, "languages");
}

// Returns the findings instead of reporting them, so the caller decides what becomes of them.
config::PassedOverList unusable_settings(const config::Settings& settings) {
    config::PassedOverList items;
    if (!gtk_source_style_scheme_manager_get_scheme(gtk_source_style_scheme_manager_get_default(),
                                                    settings.color_scheme.c_str()))
        items.push_back(config::PassedOver{
            "color_scheme", config::toml_write::quote(settings.color_scheme), "no such colour scheme", {}});
    // New documents then start as plain text, as with an empty setting.
    if (const std::string& id = settings.new_document_language; !id.empty()) {
        GtkSourceLanguage* language =
            gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), id.c_str());
        // A hidden language exists in the toolkit but is not meant to be offered to users, so it
        // counts as unusable here.
        if (!language || gtk_source_language_get_hidden(language))
            items.push_back(config::PassedOver{
                "new_document_language", config::toml_write::quote(id), "no such language", {}});
    }
    return items;
}

Feature passed_over_feature() {
    auto attach = [](WindowShell& shell) {
        TessarinMainWindow* window = shell.main_window();
        GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
        check_settings(shell.settings());
        // The connection is stored with the window because it has to outlast this call.
        LISTENING.get(window).push_back(shell.settings_changed.connect(
            [](const config::Settings&, const config::Settings& now) { check_settings(now); }));
        // Once every feature has given the window its actions.
        base::queue_on_main([weak = base::WeakRef<TessarinMainWindow>(window)] {
            // The window can be gone by the time the queued call runs.
            if (auto w = weak.lock()) check_shortcut_commands(w.get());
        });
        check_language_ids();
        if (!app) return;
        // The listener holds the application and not the window that set it, so it still finds a
        // window to tell after this one closes.
        config::set_passed_over_listener([weak = base::WeakRef<GtkApplication>(app)] {
            auto app = weak.lock();
            if (!app) return;
            TessarinMainWindow* window = window_to_tell(app.get());
            // Leaves before the message is taken, so it is not used up while there is no window to
            // show it.
            if (!window) return;
            const std::string message = config::take_passed_over_message();
            if (!message.empty()) show_status_message(window, message);
        });
    };
    return Feature{"passed-over", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
