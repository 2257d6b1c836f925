#include "ui/passed_over/passed_over_notices.h"

#include <gtksourceview/gtksource.h>

#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "config/passed_over.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/toml_write.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::vector<base::Connection>> LISTENING{"tessarin-passed-over-listening"};

// The window the message goes to: the application's active one, else any.
TessarinMainWindow* window_to_tell(GtkApplication* app) {
    if (GtkWindow* active = gtk_application_get_active_window(app); active && TESSARIN_IS_MAIN_WINDOW(active))
        return TESSARIN_MAIN_WINDOW(active);
    for (GList* it = gtk_application_get_windows(app); it; it = it->next)
        if (TESSARIN_IS_MAIN_WINDOW(it->data)) return TESSARIN_MAIN_WINDOW(it->data);
    return nullptr;
}

void check_settings(const config::Settings& settings) {
    config::report_passed_over("settings.toml", unusable_settings(settings), "toolkit");
}

void check_shortcut_commands(TessarinMainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    config::PassedOverList items;
    for (const auto& [command, accelerators] : config::load_shortcut_overrides()) {
        char* name = nullptr;
        GVariant* target = nullptr;
        const bool parsed = g_action_parse_detailed_name(command.c_str(), &name, &target, nullptr);
        const std::string action = parsed ? name : "";
        g_free(name);
        if (target) g_variant_unref(target);
        bool known = false;
        if (action.starts_with("win."))
            known = g_action_group_has_action(G_ACTION_GROUP(window), action.c_str() + 4);
        else if (action.starts_with("app.") && app)
            known = g_action_group_has_action(G_ACTION_GROUP(app), action.c_str() + 4);
        if (!known) items.push_back(config::PassedOver{command, {}, "no such command", {}});
    }
    config::report_passed_over("shortcuts.toml", items, "commands");
}

}  // namespace

config::PassedOverList unusable_settings(const config::Settings& settings) {
    config::PassedOverList items;
    if (!gtk_source_style_scheme_manager_get_scheme(gtk_source_style_scheme_manager_get_default(),
                                                    settings.color_scheme.c_str()))
        items.push_back(config::PassedOver{
            "color_scheme", config::toml_write::quote(settings.color_scheme), "no such colour scheme", {}});
    return items;
}

Feature passed_over_feature() {
    auto attach = [](WindowShell& shell) {
        TessarinMainWindow* window = shell.main_window();
        GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
        check_settings(shell.settings());
        LISTENING.get(window).push_back(shell.settings_changed.connect(
            [](const config::Settings&, const config::Settings& now) { check_settings(now); }));
        // Once every feature has given the window its actions.
        base::queue_on_main([weak = base::WeakRef<TessarinMainWindow>(window)] {
            if (auto w = weak.lock()) check_shortcut_commands(w.get());
        });
        if (!app) return;
        config::set_passed_over_listener([weak = base::WeakRef<GtkApplication>(app)] {
            auto app = weak.lock();
            if (!app) return;
            TessarinMainWindow* window = window_to_tell(app.get());
            if (!window) return;
            const std::string message = config::take_passed_over_message();
            if (!message.empty()) show_status_message(window, message);
        });
    };
    return Feature{"passed-over", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
