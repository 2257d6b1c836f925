/*
 * Stands between one main window and its features: signals from the window, its application and
 * its tab view are passed on as the shell's own, and requests go to the window's panels, menus and
 * actions. The shell is built by the first window_shell call and kept on the window. Its
 * constructor connects to the application and tab view it finds at that moment, so both should be
 * in place before that call. Active view and settings changes are not observed here; they arrive
 * through the two notify methods.
 */
#include "ui/window/window_shell.h"

#include <memory>

#include "config/settings.h"
#include "editor/view/document.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/window/window_project.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::unique_ptr<WindowShell>> SHELL{"tessarin-window-shell"};

void connect_call(GSimpleAction* action, const char* signal, TessarinMainWindow* window,
                  WindowShell::ActionCall call) {
    base::connect<void(GSimpleAction*, GVariant*)>(
        action, signal,
        [weak = base::WeakRef<TessarinMainWindow>(window), call = std::move(call)](GSimpleAction*,
                                                                                   GVariant* parameter) {
            if (auto w = weak.lock()) call(window_shell(w.get()), parameter);
        });
}

}  // namespace

WindowShell::WindowShell(TessarinMainWindow* window) : window_(window) {
    // Found, never made: a window on its way out gets no new shell.
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::is-active", [](GObject* w, GParamSpec*) {
        auto* shell = SHELL.find(w);
        // The property also notifies when the window stops being active; only becoming active is
        // passed on.
        if (shell && *shell && gtk_window_is_active(GTK_WINDOW(w))) (*shell)->activated.emit();
    });
    // A window is removed from its application once, as it is closed.
    if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window))) {
        // The handler has to know its own id to disconnect itself, but the id exists only once
        // connect returns, so both share this holder.
        auto handler = std::make_shared<gulong>(0);
        *handler = base::connect<void(GtkApplication*, GtkWindow*)>(
            app, "window-removed", [self = GTK_WINDOW(window), handler](GtkApplication* a, GtkWindow* w) {
                if (w != self) return;
                // Disconnected before closed is emitted, so the signal cannot be heard twice even
                // if a listener causes further removals.
                g_signal_handler_disconnect(a, *handler);
                auto* shell = SHELL.find(w);
                if (shell && *shell) (*shell)->closed.emit();
            });
    }
    // Without a tab view at this point the shell never passes on view events, since nothing
    // connects them later.
    if (TabView* tabs = tab_view_of(window)) {
        connections_.push_back(
            ui::view_added(tabs).connect([this](TessarinEditorView* v) { view_added.emit(v); }));
        connections_.push_back(
            ui::view_removed(tabs).connect([this](TessarinEditorView* v) { view_removed.emit(v); }));
        connections_.push_back(ui::view_settings_applied(tabs).connect(
            [this](TessarinEditorView* v, const config::Settings& settings) {
                view_settings_applied.emit(v, settings);
            }));
    }
}

GtkWindow* WindowShell::gtk_window() const {
    return GTK_WINDOW(window_);
}

bool WindowShell::is_open() const {
    return gtk_window_get_application(GTK_WINDOW(window_)) != nullptr;
}

TessarinEditorView* WindowShell::active_view() const {
    // The locked reference ends with this statement, so the caller gets a borrowed pointer, null
    // once the view is gone. Take a reference to keep it longer.
    return window_state(window_).active_view.lock().get();
}

editor::Document* WindowShell::active_document() const {
    return editor::document_of(active_view());
}

TessarinEditorView* WindowShell::current_view() const {
    return ui::current_view(window_);
}

std::vector<base::Ref<TessarinEditorView>> WindowShell::views() const {
    TabView* tabs = tab_view_of(window_);
    // The references keep the views alive while a caller walks the list, even if one is closed
    // meanwhile.
    return tabs ? ui::views(tabs) : std::vector<base::Ref<TessarinEditorView>>{};
}

const config::Settings& WindowShell::settings() const {
    return view_settings(tab_view_of(window_));
}

std::optional<config::Project> WindowShell::project() const {
    // Returned as a copy, so a project opened or closed later does not show in it.
    return window_project(window_);
}

void WindowShell::show_status(std::string_view text) const {
    show_status_message(window_, text);
}

void WindowShell::add_page(std::string_view id, std::string_view title, GtkWidget* widget) {
    TessarinTerminalPanel* panel = terminal_panel_of(window_);
    // A null widget leaves before the removal below, so an existing page with this id stays.
    if (!panel || !widget) return;
    // Adding an id again replaces its page.
    ui::remove_page(panel, id);
    ui::add_page(panel, id, title, widget);
}

bool WindowShell::show_page(std::string_view id) {
    TessarinTerminalPanel* panel = terminal_panel_of(window_);
    return panel && ui::show_page(panel, id);
}

void WindowShell::remove_page(std::string_view id) {
    if (TessarinTerminalPanel* panel = terminal_panel_of(window_)) ui::remove_page(panel, id);
}

bool WindowShell::add_menu_section(std::string_view menu, GMenuModel* section, std::string_view label) {
    // The section is tested first because menu_bar_menu may bring the menu into the bar, which
    // should not happen when there is nothing to append.
    GMenu* submenu = section ? menu_bar_menu(window_, menu) : nullptr;
    if (!submenu) return false;
    // A string_view need not end in a null character, so a temporary string supplies one; it lives
    // until the call returns.
    g_menu_append_section(submenu, label.empty() ? nullptr : std::string(label).c_str(), section);
    return true;
}

void WindowShell::add_action(const ActionEntry& entry, ActionCall activate, ActionCall change_state) {
    add_action_entry(window_, entry);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_), entry.name);
    if (!action || !G_IS_SIMPLE_ACTION(action)) return;
    if (activate) connect_call(G_SIMPLE_ACTION(action), "activate", window_, std::move(activate));
    // GSimpleAction sets the new state itself only while nothing is connected to "change-state",
    // so a given handler has to set the state on its own.
    if (change_state) connect_call(G_SIMPLE_ACTION(action), "change-state", window_, std::move(change_state));
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), TRUE);
}

void WindowShell::add_commands(std::span<const WindowCommand> commands) {
    for (const WindowCommand& command : commands) {
        // The handler keeps a copy of run, so the span may go away after this call.
        add_action(command.entry,
                   [run = command.run](WindowShell& shell, GVariant*) { run(shell.main_window()); });
    }
}

void WindowShell::notify_active_view(TessarinEditorView* view) {
    active_view_changed.emit(view);
}

void WindowShell::notify_settings(const config::Settings& old_settings,
                                  const config::Settings& new_settings) {
    settings_changed.emit(old_settings, new_settings);
}

WindowShell& window_shell(TessarinMainWindow* window) {
    auto& shell = SHELL.get(window);
    // The slot stays null until the constructor returns: calling window_shell from inside it would
    // start building a second shell.
    if (!shell) shell = std::make_unique<WindowShell>(window);
    return *shell;
}

WindowShell* window_shell_of(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    if (!root || !is_main_window(GTK_WINDOW(root))) return nullptr;
    // Builds the shell if the window has none yet, unlike the signal handlers above, which only
    // look for one.
    return &window_shell(TESSARIN_MAIN_WINDOW(root));
}

}  // namespace tessarin::ui
