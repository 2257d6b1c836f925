/*
 * Turns a distraction-free full-screen mode on and off for one window. Entering records which bars
 * and panels show, hides them and asks for full screen; leaving puts the recorded state back. The
 * record kept on the window doubles as the on/off flag. The action, the Escape key and the end of
 * full screen all go through toggle_focus_mode, which ignores a request for the state the window
 * is already in.
 */
#include "ui/window/focus_mode.h"

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/markup/preview.h"
#include "ui/window/window_shell.h"
#include "ui/updates/update_banner.h"

namespace tessarin::ui {

namespace {

// The mode is on exactly while `state` holds a value.
struct FocusMode {
    std::optional<FocusModeState> state;
    // Seen full screen since focus mode began.
    bool fullscreen_reached = false;
};

const base::ObjectSlot<FocusMode> FOCUS_MODE{"tessarin-focus-mode"};

GtkWidget* banner_of(MainWindow* window) {
    const UpdateBanner* banner = update_banner(GTK_WINDOW(window));
    return banner ? banner->bar : nullptr;
}

// Whether the widget shows now. The header bar is kept while it is not the
// window's titlebar: then its own flag counts, so that focus mode gives it
// back unchanged when Preferences puts it in the window.
bool shown(GtkWidget* widget) {
    if (!widget) return false;
    if (!gtk_widget_get_root(widget)) return gtk_widget_get_visible(widget);
    // Unlike the flag read above, this is also false when a container of the widget is hidden.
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
    // The scroll waits in the main loop, and the tab may close before it runs, so the text is held
    // weakly.
    base::queue_on_main(
        [weak = base::WeakRef<GtkSourceView>(text)] {
            auto t = weak.lock();
            if (!t) return;
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(t.get()));
            gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(t.get()), gtk_text_buffer_get_insert(buffer));
        },
        G_PRIORITY_DEFAULT_IDLE);
}

// The whole record is taken before anything is hidden; read later, every widget would count as
// hidden and leave would bring nothing back.
void enter(MainWindow* window, FocusMode& mode) {
    MainWindowState& s = window_state(window);
    GtkWidget* banner = banner_of(window);
    GtkWidget* sidebar = s.sidebar ? GTK_WIDGET(s.sidebar.get()) : nullptr;
    GtkWidget* terminal = s.terminal_panel ? GTK_WIDGET(s.terminal_panel.get()) : nullptr;
    GtkWidget* status_bar = s.status_bar ? GTK_WIDGET(s.status_bar.get()) : nullptr;
    FocusModeState& record = mode.state.emplace();
    record.header_bar_visible = shown(s.header_bar);
    record.menu_bar_visible = shown(s.menu_bar);
    record.banner_visible = shown(banner);
    record.sidebar_visible = shown(sidebar);
    record.terminal_visible = shown(terminal);
    record.status_bar_visible = shown(status_bar);
    record.preview_shown = preview_shown(window);
    // Read before the request below: a window that was full screen already stays so when the mode
    // ends.
    record.was_fullscreen = gtk_window_is_fullscreen(GTK_WINDOW(window));
    record.geometry = window_geometry(window);
    for (GtkWidget* widget : {s.header_bar.get(), s.menu_bar.get(), banner, sidebar, terminal, status_bar})
        set_shown(widget, false);
    // There is only a toggle for the preview, so it is called just when the preview shows;
    // otherwise it would open one.
    if (record.preview_shown) toggle_preview(window);
    if (s.tab_view) set_focus_mode(s.tab_view, true);
    // Comes last, with the record in place, because on_fullscreen_changed ignores reports while
    // there is none.
    gtk_window_fullscreen(GTK_WINDOW(window));
}

void leave(MainWindow* window, FocusMode& mode) {
    // A copy, since the reset on the next line destroys the original.
    const FocusModeState record = *mode.state;
    // Cleared before full screen is given up: the change that follows then finds no record in
    // on_fullscreen_changed and can't start a second leave.
    mode.state.reset();
    mode.fullscreen_reached = false;
    MainWindowState& s = window_state(window);
    if (!record.was_fullscreen) gtk_window_unfullscreen(GTK_WINDOW(window));
    if (s.tab_view) set_focus_mode(s.tab_view, false);
    // The bars get back exactly what was recorded, shown or hidden, while the panels below are
    // only ever shown again.
    set_shown(s.header_bar, record.header_bar_visible);
    set_shown(s.menu_bar, record.menu_bar_visible);
    set_shown(banner_of(window), record.banner_visible);
    if (s.status_bar) set_shown(GTK_WIDGET(s.status_bar.get()), record.status_bar_visible);
    // A panel the user opened during focus mode stays open.
    if (s.sidebar && record.sidebar_visible) set_shown(GTK_WIDGET(s.sidebar.get()), true);
    if (s.terminal_panel && record.terminal_visible) set_shown(GTK_WIDGET(s.terminal_panel.get()), true);
    // If the user reopened the preview meanwhile, a toggle would close it.
    if (record.preview_shown && !preview_shown(window)) toggle_preview(window);
}

}  // namespace

// For asking whether the mode is on. To end it, call toggle_focus_mode: clearing the value here
// would leave the bars hidden.
std::optional<FocusModeState>& focus_mode_state(MainWindow* window) {
    return FOCUS_MODE.get(window).state;
}

void toggle_focus_mode(MainWindow* window, bool on) {
    FocusMode& mode = FOCUS_MODE.get(window);
    if (on == mode.state.has_value()) return;
    if (on)
        enter(window, mode);
    else
        leave(window, mode);
    // Keeps the action's state in step when the change came from Escape or from the window manager
    // instead of the action.
    set_action_state_bool(window, "focus-mode", on);
    focus_text(window);
}

// Ends the mode when the window drops out of full screen by other means. With reports false, true,
// false after entering, the first is ignored, the second sets fullscreen_reached and the third
// leaves. A window that was full screen beforehand is not followed at all.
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
    // Escape with Ctrl, Shift or Alt is left to others; Caps Lock and Num Lock are outside this
    // mask and don't matter.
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
    // The new value comes from the record, not from the action's state, so the two can't disagree
    // about which way to switch.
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
            GtkEventController* keys = gtk_event_controller_key_new();
            // In the bubble phase the focused widget and its containers see Escape first, so one
            // that handles it, such as an open search entry, doesn't also end focus mode.
            gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_BUBBLE);
            base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
                keys, "key-pressed",
                [weak = base::WeakRef<MainWindow>(window)](GtkEventControllerKey*, guint keyval,
                                                           guint keycode, GdkModifierType state) -> gboolean {
                    auto w = weak.lock();
                    return w && escape_leaves_focus_mode(w.get(), keyval, keycode, state);
                });
            // The window takes ownership of the controller here.
            gtk_widget_add_controller(GTK_WIDGET(window), keys);
        },
        nullptr, nullptr};
}

}  // namespace tessarin::ui
