#include "ui/window/window_builder.h"

#include <gtksourceview/gtksource.h>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "ui/window/actions.h"
#include "ui/window/active_view.h"
#include "ui/window/features.h"
#include "ui/window/focused_keys.h"
#include "ui/window/banners.h"
#include "ui/window/document_bars.h"
#include "ui/window/menus.h"
#include "ui/window/openers.h"
#include "ui/window/session_parts.h"
#include "ui/window/panel_caret.h"
#include "ui/window/text_focus.h"
#include "ui/widgets/divider.h"
#include "ui/window/window_geometry.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

using WeakWindow = base::WeakRef<MainWindow>;

GtkWidget* icon_button(const char* icon, const char* accessible_name) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible_name,
                                   -1);
    return button;
}

// The menu bar builds a menu of widgets for every command as soon as it has
// its model, which is a good part of a window's start. Until the window's
// first frame is drawn it holds a stand-in with the same names; the real
// model follows right after that frame, before any input can open a menu
// (the commands' keyboard shortcuts belong to the application and work
// from the start). A bar hidden at first gets its model when it is shown.
// A press on a menu's title marks the title active until the release; the
// menu that opens on the press takes the release, so the title would stay
// marked (and drawn pressed) after its menu closes. Each title drops the
// mark when its menu closes.
void clear_titles_pressed_state_on_close(GtkPopoverMenuBar* bar) {
    for (GtkWidget* item = gtk_widget_get_first_child(GTK_WIDGET(bar)); item;
         item = gtk_widget_get_next_sibling(item)) {
        for (GtkWidget* child = gtk_widget_get_first_child(item); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_POPOVER(child)) continue;
            base::connect<void(GtkPopover*)>(
                child, "closed", [title = base::WeakRef<GtkWidget>(item)](GtkPopover*) {
                    if (auto t = title.lock()) gtk_widget_unset_state_flags(t.get(), GTK_STATE_FLAG_ACTIVE);
                });
        }
    }
}

void fill_menu_bar_after_first_frame(GtkPopoverMenuBar* bar, GMenuModel* model) {
    auto pending = std::make_shared<gulong>(0);
    base::WeakRef<GtkPopoverMenuBar> weak(bar);
    auto fill = [weak, model = base::take_ref(model)] {
        auto b = weak.lock();
        if (!b) return;
        gtk_popover_menu_bar_set_menu_model(b.get(), model.get());
        clear_titles_pressed_state_on_close(b.get());
    };
    *pending = base::connect<void(GtkWidget*)>(bar, "map", [pending, fill](GtkWidget* widget) {
        if (!*pending) return;
        g_signal_handler_disconnect(widget, std::exchange(*pending, 0));
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        if (!clock) return fill();
        auto painted = std::make_shared<gulong>(0);
        *painted =
            base::connect<void(GdkFrameClock*)>(clock, "after-paint", [painted, fill](GdkFrameClock* c) {
                if (!*painted) return;
                g_signal_handler_disconnect(c, std::exchange(*painted, 0));
                // Out of the frame clock's own emission, at once.
                base::queue_on_main(fill, G_PRIORITY_DEFAULT);
            });
    });
}

void build_window_widgets(MainWindow* window, const config::Settings& settings) {
    MainWindowState& state = window_state(window);
    GtkWindow* gwindow = GTK_WINDOW(window);
    WeakWindow weak(window);

    // Title, size. The title follows the open project, never the document.
    gtk_window_set_title(gwindow, "Tessarin");
    gtk_accessible_update_property(GTK_ACCESSIBLE(window), GTK_ACCESSIBLE_PROPERTY_LABEL, "Tessarin", -1);
    gtk_window_set_default_size(gwindow, settings.window_width, settings.window_height);
    if (settings.window_maximized) gtk_window_maximize(gwindow);
    restore_window_position_on_map(window, settings);
    remember_maximized_state(window);

    // The window box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(gwindow, box);

    // Header bar.
    GtkWidget* header = gtk_header_bar_new();
    state.header_bar = base::sink_ref(header);
    GtkWidget* left_toggle = new_sidebar_toggle("sidebar-show-symbolic");
    GtkWidget* right_toggle = new_sidebar_toggle("sidebar-show-right-symbolic");
    state.sidebar_toggles = {base::sink_ref(left_toggle), base::sink_ref(right_toggle)};
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), left_toggle);
    struct HeaderButton {
        const char* icon;
        const char* label;
        const char* action;
    };
    for (auto [icon, label, action] : {HeaderButton{"document-new-symbolic", "New File", "win.new-file"},
                                       HeaderButton{"document-open-symbolic", "Open File", "win.open-file"},
                                       HeaderButton{"document-save-symbolic", "Save", "win.save-file"}}) {
        GtkWidget* button = icon_button(icon, label);
        gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
        connect_tooltip_with_shortcut(button, label, action);
        gtk_header_bar_pack_start(GTK_HEADER_BAR(header), button);
    }
    // The main menu.
    GtkWidget* menu_button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menu_button), "open-menu-symbolic");
    gtk_widget_set_tooltip_text(menu_button, "Main Menu");
    gtk_accessible_update_property(GTK_ACCESSIBLE(menu_button), GTK_ACCESSIBLE_PROPERTY_LABEL, "Main Menu",
                                   -1);
    state.main_menu = base::adopt_ref(build_main_menu(window));
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu_button), G_MENU_MODEL(state.main_menu.get()));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), menu_button);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), right_toggle);
    if (settings.show_header_bar) gtk_window_set_titlebar(gwindow, header);

    // The menu bar.
    // build_menu_model stores the root as the window's menu model itself.
    auto model = base::adopt_ref(build_menu_model(window));
    auto stand_in = base::adopt_ref(menu_bar_stand_in(G_MENU_MODEL(model.get())));
    GtkWidget* menu_bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(stand_in.get()));
    state.menu_bar = base::sink_ref(menu_bar);
    gtk_box_append(GTK_BOX(box), menu_bar);
    fill_menu_bar_after_first_frame(GTK_POPOVER_MENU_BAR(menu_bar), G_MENU_MODEL(model.get()));

    // The banners features show across the window (the update banner).
    gtk_box_append(GTK_BOX(box), add_banner_place(window));

    // The main paned: sidebar and editor column.
    GtkWidget* main_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(main_paned, TRUE);
    state.main_paned = base::sink_ref(GTK_PANED(main_paned));
    use_thin_divider(GTK_PANED(main_paned));
    TessarinSidebar* sidebar = new_sidebar();
    state.sidebar = base::sink_ref(sidebar);
    gtk_widget_set_size_request(GTK_WIDGET(sidebar), settings.sidebar_width, -1);
    gtk_widget_set_visible(GTK_WIDGET(sidebar), settings.sidebar_visible);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    bool right = settings.sidebar_on_right;
    gtk_paned_set_start_child(GTK_PANED(main_paned), right ? column : GTK_WIDGET(sidebar));
    gtk_paned_set_end_child(GTK_PANED(main_paned), right ? GTK_WIDGET(sidebar) : column);
    gtk_paned_set_resize_start_child(GTK_PANED(main_paned), right);
    gtk_paned_set_resize_end_child(GTK_PANED(main_paned), !right);
    gtk_paned_set_shrink_start_child(GTK_PANED(main_paned), FALSE);
    gtk_paned_set_shrink_end_child(GTK_PANED(main_paned), FALSE);
    gtk_box_append(GTK_BOX(box), main_paned);

    // The editor column: the document bars (the find bar) over the tabs, the
    // bottom panel, the status bar.
    GtkWidget* editor_paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_vexpand(editor_paned, TRUE);
    use_thin_divider(GTK_PANED(editor_paned));
    GtkWidget* editor_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(editor_box, TRUE);
    TabView* tabs = new_tab_view();
    state.tab_view = base::sink_ref(tabs);
    set_view_settings(tabs, config::clone_settings(settings));
    gtk_widget_set_vexpand(GTK_WIDGET(tabs), TRUE);
    gtk_box_append(GTK_BOX(editor_box), add_document_bars(window));
    gtk_box_append(GTK_BOX(editor_box), GTK_WIDGET(tabs));
    TessarinTerminalPanel* terminal = new_terminal_panel();
    state.terminal_panel = base::sink_ref(terminal);
    gtk_widget_set_size_request(GTK_WIDGET(terminal), -1, settings.terminal_height);
    gtk_widget_set_visible(GTK_WIDGET(terminal), settings.terminal_visible);
    gtk_paned_set_start_child(GTK_PANED(editor_paned), editor_box);
    gtk_paned_set_end_child(GTK_PANED(editor_paned), GTK_WIDGET(terminal));
    gtk_paned_set_resize_end_child(GTK_PANED(editor_paned), FALSE);
    StatusBar* status_bar = new_status_bar();
    state.status_bar = base::sink_ref(status_bar);
    gtk_box_append(GTK_BOX(column), editor_paned);
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(status_bar));

    // The sidebar's callbacks.
    connect_file_activated(sidebar, [weak](const std::filesystem::path& path) {
        if (auto w = weak.lock()) ui::open_path(w.get(), path);
    });

    // The tab view's hooks.
    set_page_switched_hook(tabs, [weak](TessarinEditorView* view) {
        if (auto w = weak.lock()) on_view_activated(w.get(), view);
    });
}

void toggle_sidebar(MainWindow* window) {
    auto& sidebar = window_state(window).sidebar;
    if (!sidebar) return;
    GtkWidget* widget = GTK_WIDGET(sidebar.get());
    gtk_widget_set_visible(widget, !gtk_widget_get_visible(widget));
}

TabView* tabs_of(MainWindow* window) {
    return window_state(window).tab_view.get();
}

const ActionEntry WINDOW_ACTIONS[] = {
    document_action("close-tab"),
    flag_action("toggle-sidebar", true),
    plain_action("split-horizontal"),
    plain_action("split-vertical"),
    plain_action("unsplit"),
    plain_action("focus-other-pane"),
    plain_action("move-to-other-pane"),
    plain_action("next-tab"),
    plain_action("prev-tab"),
};

// The commands of the window itself: its documents' tabs and its panels.
void bind_window_actions(MainWindow* window) {
    add_action_entries(window, WINDOW_ACTIONS);
    bind_action(window, "close-tab", [](MainWindow* w) { close_current_tab(tabs_of(w)); });
    bind_action(window, "toggle-sidebar", toggle_sidebar);
    bind_action(window, "split-horizontal",
                [](MainWindow* w) { split_tab_view(tabs_of(w), GTK_ORIENTATION_HORIZONTAL); });
    bind_action(window, "split-vertical",
                [](MainWindow* w) { split_tab_view(tabs_of(w), GTK_ORIENTATION_VERTICAL); });
    bind_action(window, "unsplit", [](MainWindow* w) { unsplit_tab_view(tabs_of(w)); });
    bind_action(window, "focus-other-pane", [](MainWindow* w) { focus_other_pane(tabs_of(w)); });
    bind_action(window, "move-to-other-pane", [](MainWindow* w) { move_to_other_pane(tabs_of(w)); });
    bind_action(window, "next-tab", [](MainWindow* w) { select_next_tab(tabs_of(w)); });
    bind_action(window, "prev-tab", [](MainWindow* w) { select_previous_tab(tabs_of(w)); });
}

void on_window_click(GtkGestureClick* gesture, MainWindow* window) {
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    GdkSurface* surface = event ? gdk_event_get_surface(event) : nullptr;
    GdkSurface* own = gtk_native_get_surface(GTK_NATIVE(window));
    // A press in a popover or the completion popup leaves the completions.
    if (!event || !surface || surface == own) hide_completions(window);
}

using KeyHandler = bool (*)(MainWindow*, guint keyval, guint keycode, GdkModifierType state);

// A key controller in `phase` whose presses go to `handler` while the window lives.
void add_key_handler(MainWindow* window, GtkPropagationPhase phase, KeyHandler handler) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, phase);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak = WeakWindow(window), handler](GtkEventControllerKey*, guint keyval, guint keycode,
                                             GdkModifierType state) -> gboolean {
            auto w = weak.lock();
            return w && handler(w.get(), keyval, keycode, state);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace

MainWindow* new_main_window(GtkApplication* app, const config::Settings& settings, bool files_follow) {
    // Only main windows join the application.
    // GTK owns a toplevel's first reference; the caller gets one of its own.
    auto* window = TESSARIN_MAIN_WINDOW(g_object_new(TESSARIN_TYPE_MAIN_WINDOW, "application", app, nullptr));
    g_object_ref(window);
    WeakWindow weak(window);
    build_window_widgets(window, settings);
    bind_window_actions(window);
    // Each registered feature binds its commands or installs its own, in
    // the application's order.
    attach_features(window_shell(window));
    if (auto& sidebar = window_state(window).sidebar) {
        sync_sidebar_toggle_state(window, sidebar);
        base::connect<void(GObject*, GParamSpec*)>(
            sidebar.get(), "notify::visible", [weak](GObject* s, GParamSpec*) {
                if (auto w = weak.lock()) sync_sidebar_toggle_state(w.get(), TESSARIN_SIDEBAR(s));
            });
    }
    set_sidebar_on_right(window, settings.sidebar_on_right);
    keep_keyboard_in_text(window);
    keep_caret_above_panel(window);
    // Other keys go to the widget that has the keyboard before a command
    // of the document can take them.
    give_keys_to_focus(window);
    // Function keys reach the window's commands before the focused
    // widget (a terminal, say) can take them: added last, it runs first.
    add_key_handler(window, GTK_PHASE_CAPTURE, dispatch_function_key);
    // A press in the window itself, not in a popup, hides the completions.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed", [weak](GtkGestureClick* gesture, int, double, double) {
            if (auto w = weak.lock()) on_window_click(gesture, w.get());
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::is-active", [](GObject* w, GParamSpec*) {
        if (!gtk_window_is_active(GTK_WINDOW(w))) hide_completions(TESSARIN_MAIN_WINDOW(w));
    });
    // The last session, part by part: the project, the folder, the
    // documents (or one untitled document), then the drafts.
    restore_session(window, settings,
                    files_follow ? WhenNothingOpens::FilesFollow : WhenNothingOpens::Untitled);
    return window;
}

MainWindow* open_new_window(GtkApplication* app, bool files_follow) {
    config::Settings settings = config::load_settings();
    MainWindow* window = new_main_window(app, settings, files_follow);
    gtk_window_present(GTK_WINDOW(window));
    return window;
}

void sync_sidebar_toggle_state(MainWindow* window, TessarinSidebar* sidebar) {
    if (!window || !sidebar) return;
    set_action_state_bool(window, "toggle-sidebar", gtk_widget_get_visible(GTK_WIDGET(sidebar)));
}

}  // namespace tessarin::ui
