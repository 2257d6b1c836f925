#include "ui/vim/vim_mode.h"

#include <algorithm>

#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/window/actions.h"
#include "ui/window/apply_settings.h"
#include "ui/window/focused_keys.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/shortcut_contributors.h"
#include "ui/vim/vim_file_commands.h"
#include "ui/window/window_shell.h"
#include "editor/view/view.h"
#include "editor/vim/vim.h"
#include "editor/vim/vim_state.h"
#include "config/vim/vim_settings.h"
#include "ui/preferences/preference_rows.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

constexpr std::string_view CONTRIBUTOR = "vim-mode";

std::vector<std::string> reserved_list() {
    return {VIM_RESERVED_KEYS.begin(), VIM_RESERVED_KEYS.end()};
}

// The window's listeners, ended with it.
const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-vim-mode-listeners"};
// A view's file commands go to the window it is in, and to no window it
// was in before: the one connection is the view's, replaced when it joins
// another window.
const base::ObjectSlot<base::Connection> FILE_COMMANDS_HEARD{"tessarin-vim-file-commands-heard"};

void follow_settings(WindowShell& shell, const config::Settings&, const config::Settings& settings) {
    for (auto& view : shell.views()) editor::set_vim_mode(view.get(), settings[config::VIM_MODE]);
    set_action_state_bool(shell.main_window(), "vim-mode", settings[config::VIM_MODE]);
    // Vim mode gives some keys to the text, which the application's
    // accelerators then leave alone (apply_shortcuts).
    if (Services* services = services_of(GTK_WIDGET(shell.main_window()))) {
        reserve_vim_keys(*services, settings[config::VIM_MODE]);
        apply_shortcuts(gtk_window_get_application(shell.gtk_window()));
    }
}

// The document's view whose text is, or holds, `focus`; null elsewhere.
TessarinEditorView* view_holding(GtkWidget* focus) {
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget))
        if (editor::is_editor_view(widget)) return reinterpret_cast<TessarinEditorView*>(widget);
    return nullptr;
}

// While a vim command line (":", "/") is typed, the keyboard is the line's,
// though it stays in the document's text: Ctrl+Z typed there must not undo
// the document behind it. The window's capture phase, before the
// application's accelerators.
void give_command_line_its_keys(MainWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak = base::WeakRef<MainWindow>(window)](GtkEventControllerKey* k, guint, guint,
                                                   GdkModifierType) -> gboolean {
            auto w = weak.lock();
            GtkWidget* focus = w ? gtk_root_get_focus(GTK_ROOT(w.get())) : nullptr;
            if (!focus || !in_document_text(focus)) return FALSE;
            TessarinEditorView* view = view_holding(focus);
            if (!view || !editor::in_command_line(view)) return FALSE;
            return offer_key_to_focus(w.get(), k, focus);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void attach(WindowShell& shell) {
    give_command_line_its_keys(shell.main_window());
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(), key_toggle_row("Editor", "Text", "git_changes", config::VIM_MODE,
                                                           "Vim key bindings (vi mode)"));
    bind_vim_mode_action(shell.main_window(), shell.settings()[config::VIM_MODE]);
    add_menu_items(shell.main_window(), "View.vim", {{"Vi Mode", "win.vim-mode"}});
    LISTENERS.get(shell.main_window())
        .push_back(shell.settings_changed.connect(
            [&shell](const config::Settings& old_settings, const config::Settings& settings) {
                follow_settings(shell, old_settings, settings);
            }));
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    // Replaces the connection to the window the view was in before.
    FILE_COMMANDS_HEARD.get(view) = editor::file_commands(view).connect(
        [weak = base::WeakRef<MainWindow>(shell.main_window())](
            TessarinEditorView* v, const editor::VimCommand& command, bool& handled) {
            auto w = weak.lock();
            if (w && run_file_command(w.get(), v, command)) handled = true;
        });
}

}  // namespace

const std::array<std::string_view, 14> VIM_RESERVED_KEYS = {
    "<Control>a", "<Control>x", "<Control>d", "<Control>u",          "<Control>e",
    "<Control>y", "<Control>f", "<Control>b", "<Control>v",          "<Control>w",
    "<Control>r", "<Control>o", "<Control>i", "<Control>bracketleft"};

std::vector<std::string> drop_vim_keys(const std::vector<std::string>& accelerators, bool vim_mode) {
    return vim_mode ? drop_reserved_keys(accelerators, reserved_list()) : accelerators;
}

void reserve_vim_keys(Services& services, bool on) {
    set_reserved_keys(services, CONTRIBUTOR, on ? reserved_list() : std::vector<std::string>{});
}

bool vim_keys_reserved(const Services& services) {
    const std::vector<std::string> reserved = reserved_keys(services);
    return std::any_of(VIM_RESERVED_KEYS.begin(), VIM_RESERVED_KEYS.end(), [&](std::string_view key) {
        return std::find(reserved.begin(), reserved.end(), key) != reserved.end();
    });
}

Feature vim_mode_feature() {
    Feature feature{"vim-mode", attach, attach_view, nullptr};
    // The keys are withheld from the application's commands from its start
    // when the setting is on; apply_shortcuts then leaves them out.
    feature.start = [](GApplication* app, const config::Settings& settings) {
        if (Services* s = services(app)) reserve_vim_keys(*s, settings[config::VIM_MODE]);
    };
    return feature;
}

void toggle_vim_mode(MainWindow* window, GSimpleAction* action, GVariant* requested) {
    if (!window || !requested || !g_variant_is_of_type(requested, G_VARIANT_TYPE_BOOLEAN)) return;
    const bool on = g_variant_get_boolean(requested);
    config::Settings settings = config::load_settings();
    settings[config::VIM_MODE] = on;
    if (auto saved = config::save_settings(settings); !saved)
        log().warn("Failed to save settings: {}", saved.error().message);
    apply_settings_to_window(window, settings);
    if (action) g_simple_action_set_state(action, g_variant_new_boolean(on));
}

void bind_vim_mode_action(MainWindow* window, bool on) {
    add_action_entry(window, flag_action("vim-mode", false), g_variant_new_boolean(on));
    bind_state_change(window, "vim-mode", toggle_vim_mode);
}

}  // namespace tessarin::ui
