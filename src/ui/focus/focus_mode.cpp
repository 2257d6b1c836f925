#include "ui/focus/focus_mode.h"

#include <utility>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/focus/focus_layout.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/window/chrome_pieces.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

struct FocusMode {
    std::optional<FocusModeState> state;
    // Seen full screen since focus mode began.
    bool fullscreen_reached = false;
    // The window's tab view dressing its views in the focus layout.
    std::vector<base::Connection> layout_listeners;
};

const base::ObjectSlot<FocusMode> FOCUS_MODE{"tessarin-focus-mode"};

// Whether the widget shows now. The header bar is kept while it is not the
// window's titlebar: then its own flag counts, so that focus mode gives it
// back unchanged when Preferences puts it in the window.
bool shown(GtkWidget* widget) {
    if (!widget) return false;
    if (!gtk_widget_get_root(widget)) return gtk_widget_get_visible(widget);
    return gtk_widget_is_visible(widget);
}

void set_shown(GtkWidget* widget, bool visible) {
    if (widget) gtk_widget_set_visible(widget, visible);
}

// The current text takes the keyboard focus and, once GTK is idle, shows its
// cursor.
void focus_text(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return;
    gtk_widget_grab_focus(GTK_WIDGET(text));
    base::queue_on_main(
        [weak = base::WeakRef<GtkSourceView>(text)] {
            auto t = weak.lock();
            if (!t) return;
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(t.get()));
            gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(t.get()), gtk_text_buffer_get_insert(buffer));
        },
        G_PRIORITY_DEFAULT_IDLE);
}

GtkWidget* widget_of(gpointer widget) {
    return widget ? GTK_WIDGET(widget) : nullptr;
}

void enter(MainWindow* window, FocusMode& mode) {
    GtkWidget* header_bar = header_bar_of(window);
    GtkWidget* menu_bar = menu_bar_of(window);
    GtkWidget* sidebar = widget_of(sidebar_of(window));
    GtkWidget* terminal = widget_of(terminal_panel_of(window));
    GtkWidget* status_bar = widget_of(status_bar_of(window));
    FocusModeState& record = mode.state.emplace();
    record.header_bar_visible = shown(header_bar);
    record.menu_bar_visible = shown(menu_bar);
    record.sidebar_visible = shown(sidebar);
    record.terminal_visible = shown(terminal);
    record.status_bar_visible = shown(status_bar);
    record.was_fullscreen = gtk_window_is_fullscreen(GTK_WINDOW(window));
    record.geometry = window_geometry(window);
    for (GtkWidget* widget : {header_bar, menu_bar, sidebar, terminal, status_bar}) set_shown(widget, false);
    stow_chrome_pieces(window);
    set_tabs_focus_layout(window, true);
    gtk_window_fullscreen(GTK_WINDOW(window));
}

void leave(MainWindow* window, FocusMode& mode) {
    const FocusModeState record = *mode.state;
    mode.state.reset();
    mode.fullscreen_reached = false;
    if (!record.was_fullscreen) gtk_window_unfullscreen(GTK_WINDOW(window));
    set_tabs_focus_layout(window, false);
    set_shown(header_bar_of(window), record.header_bar_visible);
    set_shown(menu_bar_of(window), record.menu_bar_visible);
    set_shown(widget_of(status_bar_of(window)), record.status_bar_visible);
    // A panel the user opened during focus mode stays open.
    if (record.sidebar_visible) set_shown(widget_of(sidebar_of(window)), true);
    if (record.terminal_visible) set_shown(widget_of(terminal_panel_of(window)), true);
    unstow_chrome_pieces(window);
}

// The focus layout follows the tab view: a view added while it is on gets
// it before the features hear of the view; settings applied to a view find
// it out of the layout, so that the look it gives back later is theirs; a
// zoom lays the views out again at the new size.
void follow_tab_view(WindowShell& shell, FocusMode& mode) {
    TabView* tabs = tab_view_of(shell.main_window());
    if (!tabs) return;
    const base::WeakRef<TabView> weak(tabs);
    mode.layout_listeners.push_back(view_arriving(tabs).connect([weak](TessarinEditorView* view) {
        if (auto t = weak.lock(); t && focus_mode(t.get())) editor::set_focus_layout(view, true);
    }));
    mode.layout_listeners.push_back(view_settings_applying(tabs).connect(editor::suspend_focus_layout));
    mode.layout_listeners.push_back(view_settings_settled(tabs).connect(editor::resume_focus_layout));
    mode.layout_listeners.push_back(shell.font_size_changed.connect([weak](uint32_t) {
        auto t = weak.lock();
        if (!t) return;
        for (const auto& view : views(t.get()))
            if (editor::in_focus_layout(view.get())) editor::apply_prose_layout(view.get());
    }));
}

}  // namespace

std::optional<FocusModeState>& focus_mode_state(MainWindow* window) {
    return FOCUS_MODE.get(window).state;
}

void set_tabs_focus_layout(MainWindow* window, bool on) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    set_focus_mode(tabs, on);
    for (const auto& view : views(tabs)) editor::set_focus_layout(view.get(), on);
}

void toggle_focus_mode(MainWindow* window, bool on) {
    FocusMode& mode = FOCUS_MODE.get(window);
    if (on == mode.state.has_value()) return;
    if (on)
        enter(window, mode);
    else
        leave(window, mode);
    set_action_state_bool(window, "focus-mode", on);
    focus_text(window);
}

void on_fullscreen_changed(MainWindow* window, bool fullscreen) {
    FocusMode& mode = FOCUS_MODE.get(window);
    if (!mode.state || mode.state->was_fullscreen) return;
    if (fullscreen) {
        mode.fullscreen_reached = true;
        return;
    }
    // A report that arrives before the window was ever full screen (the
    // request still on its way) does not end focus mode.
    if (std::exchange(mode.fullscreen_reached, false)) toggle_focus_mode(window, false);
}

bool escape_leaves_focus_mode(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval != GDK_KEY_Escape || !window) return false;
    if (state & gtk_accelerator_get_default_mod_mask()) return false;
    if (!focus_mode_state(window)) return false;
    toggle_focus_mode(window, false);
    return true;
}

namespace {

const ActionEntry FOCUS_MODE_ACTIONS[] = {
    flag_action("focus-mode", false),
};

}  // namespace

void bind_focus_mode_actions(MainWindow* window) {
    add_action_entries(window, FOCUS_MODE_ACTIONS);
    bind_action(window, "focus-mode", [](MainWindow* w) { toggle_focus_mode(w, !focus_mode_state(w)); });
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::fullscreened", [](GObject* w, GParamSpec*) {
        on_fullscreen_changed(TESSARIN_MAIN_WINDOW(w), gtk_window_is_fullscreen(GTK_WINDOW(w)));
    });
}

Feature focus_mode_feature() {
    return Feature{
        "focus-mode",
        [](WindowShell& shell) {
            MainWindow* window = shell.main_window();
            bind_focus_mode_actions(window);
            for (const char* place : {"View.focus", "Main.focus"})
                add_menu_items(window, place, {{"Focus Mode", "win.focus-mode"}});
            // A window closed in focus mode stores the size and panels it
            // had before, not the full screen.
            set_layout_to_save(
                window, [weak = base::WeakRef<MainWindow>(window)]() -> std::optional<LayoutToSave> {
                    auto w = weak.lock();
                    if (!w) return std::nullopt;
                    const auto& state = focus_mode_state(w.get());
                    if (!state) return std::nullopt;
                    return LayoutToSave{state->geometry, state->sidebar_visible, state->terminal_visible};
                });
            follow_tab_view(shell, FOCUS_MODE.get(window));
            GtkEventController* keys = gtk_event_controller_key_new();
            gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
            base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
                keys, "key-pressed",
                [weak = base::WeakRef<MainWindow>(window)](GtkEventControllerKey*, guint keyval,
                                                           guint keycode, GdkModifierType state) -> gboolean {
                    auto w = weak.lock();
                    return w && escape_leaves_focus_mode(w.get(), keyval, keycode, state);
                });
            gtk_widget_add_controller(GTK_WIDGET(window), keys);
        },
        nullptr, nullptr};
}

}  // namespace tessarin::ui
