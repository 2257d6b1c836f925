#include "ui/main_window.h"
#include "ui/file_dialogs.h"
#include "ui/preferences.h"
#include "ui/restore_drafts.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/css.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/opening.h"
#include "ui/watch.h"
#include "ui/remote.h"
#include "editor/view.h"
#include "ui/actions.h"
#include "ui/closing.h"
#include "ui/document_hooks.h"
#include "ui/menus.h"
#include "ui/saving.h"
#include "ui/services.h"
#include "ui/session_restore.h"

struct _TessarinMainWindow {
    GtkApplicationWindow parent_instance;
    tessarin::ui::MainWindowState* state;
};

G_DEFINE_FINAL_TYPE(TessarinMainWindow, tessarin_main_window, GTK_TYPE_APPLICATION_WINDOW)

static void tessarin_main_window_init(TessarinMainWindow* self) {
    self->state = new tessarin::ui::MainWindowState();
}

static void tessarin_main_window_dispose(GObject* object) {
    auto* self = TESSARIN_MAIN_WINDOW(object);
    if (auto* state = self->state) {
        // Timers and hooks hold the window weakly; stopping them here and
        // dropping the tab view's hooks leaves nothing that keeps it alive.
        state->git_refresh.stop();
        state->update_check_timer.stop();
        if (state->auto_save_source) {
            g_source_remove(state->auto_save_source);
            state->auto_save_source = 0;
        }
        if (state->tab_view) {
            tessarin::ui::set_page_switched_hook(state->tab_view, nullptr);
            tessarin::ui::set_dialog_folder_hook(state->tab_view, nullptr);
            tessarin::ui::set_saved_hook(state->tab_view, nullptr);
        }
        if (state->sidebar) {
            tessarin::ui::sidebar_state(state->sidebar).file_activated = nullptr;
            tessarin::ui::sidebar_state(state->sidebar).root_changed = nullptr;
        }
    }
    G_OBJECT_CLASS(tessarin_main_window_parent_class)->dispose(object);
}

static void tessarin_main_window_finalize(GObject* object) {
    delete TESSARIN_MAIN_WINDOW(object)->state;
    G_OBJECT_CLASS(tessarin_main_window_parent_class)->finalize(object);
}

static void tessarin_main_window_class_init(TessarinMainWindowClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_main_window_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_main_window_finalize;
}

namespace tessarin::ui {

namespace {

using WeakWindow = base::WeakRef<MainWindow>;

GtkWidget* icon_button(const char* icon, const char* accessible_name) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, accessible_name,
                                   -1);
    return button;
}

GtkWidget* label_with(const char* text, int margin_start, int margin_top, int margin_bottom) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, margin_start);
    gtk_widget_set_margin_top(label, margin_top);
    gtk_widget_set_margin_bottom(label, margin_bottom);
    return label;
}

GtkWidget* expanding_scroller(GtkWidget* child) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), child);
    return scroller;
}

void build_build_page(MainWindow* window) {
    ToolPages& pages = window_state(window).tool_pages;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(row, 8);
    gtk_widget_set_margin_end(row, 4);
    std::string status = "No build yet. Choose " +
                         tooltip_with_shortcut(GTK_WIDGET(window), "Build ▸ Build", "win.build") + ".";
    GtkWidget* label = gtk_label_new(status.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    GtkWidget* stop = icon_button("process-stop-symbolic", "Stop the build");
    gtk_widget_set_tooltip_text(stop, "Stop the build");
    gtk_widget_add_css_class(stop, "flat");
    gtk_widget_set_sensitive(stop, FALSE);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), stop);

    GtkWidget* output = gtk_text_view_new();
    GtkTextView* text = GTK_TEXT_VIEW(output);
    gtk_text_view_set_editable(text, FALSE);
    gtk_text_view_set_cursor_visible(text, FALSE);
    gtk_text_view_set_monospace(text, TRUE);
    gtk_text_view_set_left_margin(text, 8);
    gtk_accessible_update_property(GTK_ACCESSIBLE(output), GTK_ACCESSIBLE_PROPERTY_LABEL, "Build output", -1);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    gtk_text_buffer_create_tag(buffer, "command", "weight", 700, nullptr);
    gtk_text_buffer_create_tag(buffer, "error", "foreground", "#e01b24", nullptr);
    gtk_text_buffer_create_tag(buffer, "warning", "foreground", "#e66100", nullptr);
    gtk_text_buffer_create_tag(buffer, "note", "foreground", "#3584e4", nullptr);
    gtk_text_buffer_create_tag(buffer, "link", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    GdkRGBA current = {0.21f, 0.52f, 0.89f, 0.22f};
    gtk_text_buffer_create_tag(buffer, "current", "paragraph-background-rgba", &current, nullptr);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);

    gtk_box_append(GTK_BOX(page), row);
    gtk_box_append(GTK_BOX(page), expanding_scroller(output));
    pages.build_page = base::take_ref(page);
    pages.build_status = base::take_ref(GTK_LABEL(label));
    pages.build_stop = base::take_ref(stop);
    pages.build_output = base::take_ref(text);
}

void build_references_page(MainWindow* window) {
    ToolPages& pages = window_state(window).tool_pages;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* label = label_with("", 8, 4, 4);
    gtk_widget_add_css_class(label, "dim-label");
    // The results list and its rows come with the search work.
    GtkWidget* view = gtk_column_view_new(nullptr);
    for (const char* title : {"File", "Line", "Content"}) {
        GtkColumnViewColumn* column = gtk_column_view_column_new(title, nullptr);
        gtk_column_view_append_column(GTK_COLUMN_VIEW(view), column);
        g_object_unref(column);
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, "References", -1);
    gtk_box_append(GTK_BOX(page), label);
    gtk_box_append(GTK_BOX(page), expanding_scroller(view));
    pages.references_page = base::take_ref(page);
    pages.references_label = base::take_ref(GTK_LABEL(label));
    pages.references_view = base::take_ref(GTK_COLUMN_VIEW(view));
}

void build_problems_page(MainWindow* window) {
    base::install_display_css(
        gtk_widget_get_display(GTK_WIDGET(window)), "tessarin-problems-css",
        ".problems image.error { color: #e01b24; } .problems image.warning { color: #e5a50a; }");
    ToolPages& pages = window_state(window).tool_pages;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "problems");
    GtkWidget* label = label_with("No problems", 8, 4, 4);
    gtk_widget_add_css_class(label, "dim-label");
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "Problems", -1);
    GtkWidget* scroller = expanding_scroller(list);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_append(GTK_BOX(page), label);
    gtk_box_append(GTK_BOX(page), scroller);
    pages.problems_page = base::take_ref(page);
    pages.problems_label = base::take_ref(GTK_LABEL(label));
    pages.problems_list = base::take_ref(GTK_LIST_BOX(list));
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
    // Restoring the position comes with the window-geometry work.

    // The window box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(gwindow, box);

    // Header bar.
    GtkWidget* header = gtk_header_bar_new();
    state.header_bar = base::take_ref(header);
    GtkWidget* left_toggle = new_sidebar_toggle("sidebar-show-symbolic");
    GtkWidget* right_toggle = new_sidebar_toggle("sidebar-show-right-symbolic");
    state.sidebar_toggles = {base::take_ref(left_toggle), base::take_ref(right_toggle)};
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
    state.main_menu = base::adopt_ref(build_main_menu());
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menu_button), G_MENU_MODEL(state.main_menu.get()));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), menu_button);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), right_toggle);
    if (settings.show_header_bar) gtk_window_set_titlebar(gwindow, header);

    // The menu bar.
    // build_menu_model stores the root as the window's menu model itself.
    auto model = base::adopt_ref(build_menu_model(window));
    GtkWidget* menu_bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
    state.menu_bar = base::take_ref(menu_bar);
    gtk_box_append(GTK_BOX(box), menu_bar);

    // The update banner, hidden until a check offers a version.
    updates::install_update_banner_css();
    state.update_banner = updates::build_update_banner();
    gtk_box_append(GTK_BOX(box), state.update_banner.box);

    // The main paned: sidebar and editor column.
    GtkWidget* main_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(main_paned, TRUE);
    state.main_paned = base::take_ref(GTK_PANED(main_paned));
    TessarinSidebar* sidebar = new_sidebar();
    state.sidebar = base::take_ref(sidebar);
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

    // The editor column: search bar over the tabs, the bottom panel, the status bar.
    GtkWidget* editor_paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_vexpand(editor_paned, TRUE);
    state.editor_paned = base::take_ref(GTK_PANED(editor_paned));
    GtkWidget* editor_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(editor_box, TRUE);
    TessarinSearchBar* search_bar = new_search_bar();
    state.search_bar = base::take_ref(search_bar);
    TabView* tabs = new_tab_view();
    state.tab_view = base::take_ref(tabs);
    set_view_settings(tabs, config::clone_settings(settings));
    gtk_widget_set_vexpand(GTK_WIDGET(tabs), TRUE);
    gtk_box_append(GTK_BOX(editor_box), GTK_WIDGET(search_bar));
    gtk_box_append(GTK_BOX(editor_box), GTK_WIDGET(tabs));
    TessarinTerminalPanel* terminal = new_terminal_panel();
    state.terminal_panel = base::take_ref(terminal);
    gtk_widget_set_size_request(GTK_WIDGET(terminal), -1, settings.terminal_height);
    gtk_widget_set_visible(GTK_WIDGET(terminal), settings.terminal_visible);
    gtk_paned_set_start_child(GTK_PANED(editor_paned), editor_box);
    gtk_paned_set_end_child(GTK_PANED(editor_paned), GTK_WIDGET(terminal));
    gtk_paned_set_resize_end_child(GTK_PANED(editor_paned), FALSE);
    StatusBar* status_bar = new_status_bar();
    state.status_bar = base::take_ref(status_bar);
    gtk_box_append(GTK_BOX(column), editor_paned);
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(status_bar));

    // The preview pane, placed beside a view by the preview work.
    GtkWidget* preview = gtk_scrolled_window_new();
    gtk_widget_add_css_class(preview, "tessarin-preview");
    gtk_widget_set_visible(preview, FALSE);
    gtk_widget_set_size_request(preview, 160, -1);
    GtkWidget* preview_label = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(preview_label), TRUE);
    gtk_widget_set_halign(preview_label, GTK_ALIGN_START);
    gtk_widget_set_valign(preview_label, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(preview_label), 0);
    gtk_label_set_selectable(GTK_LABEL(preview_label), TRUE);
    for (auto set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                            gtk_widget_set_margin_bottom})
        set_margin(preview_label, 12);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(preview), preview_label);
    state.preview_scroller = base::take_ref(GTK_SCROLLED_WINDOW(preview));
    state.preview_label = base::take_ref(GTK_LABEL(preview_label));
    g_object_ref_sink(preview);  // kept unparented until the preview is attached
    g_object_unref(preview);
    state.preview_width = std::max(settings.preview_width, 0);

    // The tool pages of the bottom panel.
    build_build_page(window);
    build_references_page(window);
    build_problems_page(window);

    // The active window receives the language servers' requests.
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::is-active", [](GObject* w, GParamSpec*) {
        on_window_activated(TESSARIN_MAIN_WINDOW(w));
    });

    // The sidebar's callbacks.
    sidebar_state(sidebar).file_activated = [weak](const std::filesystem::path& path) {
        if (auto w = weak.lock()) ui::open_path(w.get(), path);
    };
    sidebar_state(sidebar).root_changed = [weak] {
        if (auto w = weak.lock()) schedule_git_refresh(w);
    };

    // The tab view's hooks.
    install_dialog_folder_hook(window);
    set_page_switched_hook(tabs, [weak](TessarinEditorView* view) {
        if (auto w = weak.lock()) on_view_activated(w.get(), view);
    });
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

void add_drop_targets(MainWindow* window) {
    WeakWindow weak(window);
    GtkDropTarget* single = gtk_drop_target_new(G_TYPE_FILE, GDK_ACTION_COPY);
    base::connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
        single, "drop", [weak](GtkDropTarget*, const GValue* value, double, double) -> gboolean {
            auto w = weak.lock();
            auto* file = G_FILE(g_value_get_object(value));
            return w && file && ui::on_drop_file(w.get(), file);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(single));
    GtkDropTarget* list = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    base::connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
        list, "drop", [weak](GtkDropTarget*, const GValue* value, double, double) -> gboolean {
            auto w = weak.lock();
            return w && ui::on_drop_file_list(w.get(), static_cast<GdkFileList*>(g_value_get_boxed(value)));
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(list));
}

}  // namespace

MainWindowState& window_state(MainWindow* window) {
    return *window->state;
}

bool is_main_window(GtkWindow* window) {
    return window && TESSARIN_IS_MAIN_WINDOW(window);
}

MainWindow* new_main_window(GtkApplication* app, const config::Settings& settings) {
    // Only main windows join the application.
    // GTK owns a toplevel's first reference; the caller gets one of its own.
    auto* window = TESSARIN_MAIN_WINDOW(g_object_new(TESSARIN_TYPE_MAIN_WINDOW, "application", app, nullptr));
    g_object_ref(window);
    WeakWindow weak(window);
    build_window_widgets(window, settings);
    // The application's services: language servers, remote documents and
    // Git marks report to this window too, until it is closed.
    serve_window(window);
    install_core_actions(window);
    install_window_actions(window, settings);
    if (auto& sidebar = window_state(window).sidebar) {
        sync_sidebar_toggle_state(window, sidebar);
        base::connect<void(GObject*, GParamSpec*)>(
            sidebar.get(), "notify::visible", [weak](GObject* s, GParamSpec*) {
                if (auto w = weak.lock()) on_sidebar_visibility_changed(TESSARIN_SIDEBAR(s), w.get());
            });
    }
    set_sidebar_on_right(window, settings.sidebar_on_right);
    // Macro recording and the scripts menus come with their own work.
    // After a save: the recent files (scripts run on save come with the
    // scripts work).
    set_saved_hook(window_state(window).tab_view.get(),
                   [weak = WeakWindow(window)](TessarinEditorView*, const std::filesystem::path& path) {
                       if (auto w = weak.lock()) ui::add_recent_file(w.get(), path);
                   });
    // The search bar's callbacks come with the search work.
    add_drop_targets(window);
    // Function keys reach the window's commands before the focused
    // widget (a terminal, say) can take them; Escape only after it.
    add_key_handler(window, GTK_PHASE_CAPTURE, dispatch_function_key);
    add_key_handler(window, GTK_PHASE_BUBBLE, escape_leaves_focus_mode);
    // Full screen comes with the focus-mode work.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed", [weak](GtkGestureClick* gesture, int, double, double) {
            if (auto w = weak.lock()) on_window_click(gesture, w.get());
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));
    // Closing asks about unsaved documents first.
    base::connect<gboolean(GtkWindow*)>(window, "close-request", [](GtkWindow* w) -> gboolean {
        return on_close_request(TESSARIN_MAIN_WINDOW(w));
    });
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::is-active", [](GObject* w, GParamSpec*) {
        if (!gtk_window_is_active(GTK_WINDOW(w))) hide_completions(TESSARIN_MAIN_WINDOW(w));
        // Files changed by other programs while the window was in the background.
        ui::recheck_files_on_activate(TESSARIN_MAIN_WINDOW(w));
    });
    // The last session (or one untitled document), then the drafts.
    restore_session(window, settings);
    restore_drafts(window);
    restart_auto_save_timer(window, settings);
    return window;
}

MainWindow* open_new_window(GtkApplication* app) {
    config::Settings settings = config::load_settings();
    MainWindow* window = new_main_window(app, settings);
    gtk_window_present(GTK_WINDOW(window));

    Services* services = ui::services(G_APPLICATION(app));
    if (services && !services->update_check_scheduled) {
        services->update_check_scheduled = true;
        if (settings.check_for_updates) {
            auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
            if (updates::update_check_due(updates::load_update_state(), std::max<std::int64_t>(now, 0))) {
                WeakWindow weak(window);
                window_state(window).update_check_timer.start(5000, [weak] {
                    if (auto w = weak.lock()) updates::start_update_check(GTK_WINDOW(w.get()), false);
                });
            }
        }
    }
    return window;
}

TessarinEditorView* current_view(MainWindow* window) {
    auto& tabs = window_state(window).tab_view;
    return tabs ? ui::current_view(tabs) : nullptr;
}

void new_document(MainWindow* window) {
    auto& tabs = window_state(window).tab_view;
    if (!tabs) return;
    TessarinEditorView* view = ui::new_untitled_view(tabs);
    base::WeakRef<TessarinEditorView> weak(view);
    base::queue_on_main(
        [weak] {
            if (auto v = weak.lock()) gtk_widget_grab_focus(GTK_WIDGET(v.get()));
        },
        200);
}

void set_sidebar_on_right(MainWindow* window, bool right) {
    MainWindowState& state = window_state(window);
    if (state.sidebar_toggles.first) gtk_widget_set_visible(state.sidebar_toggles.first, !right);
    if (state.sidebar_toggles.second) gtk_widget_set_visible(state.sidebar_toggles.second, right);
    if (!state.main_paned || !state.sidebar) return;
    GtkPaned* paned = state.main_paned;
    GtkWidget* sidebar = GTK_WIDGET(state.sidebar.get());
    GtkWidget* current = right ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned);
    if (current == sidebar) return;
    int requested = 0;
    gtk_widget_get_size_request(sidebar, &requested, nullptr);
    int width = std::max(gtk_widget_get_width(sidebar), requested);
    auto other = base::take_ref(right ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned));
    auto keep_sidebar = base::take_ref(sidebar);
    gtk_paned_set_start_child(paned, nullptr);
    gtk_paned_set_end_child(paned, nullptr);
    gtk_paned_set_start_child(paned, right ? other.get() : sidebar);
    gtk_paned_set_end_child(paned, right ? sidebar : other.get());
    gtk_paned_set_resize_start_child(paned, right);
    gtk_paned_set_resize_end_child(paned, !right);
    gtk_paned_set_shrink_start_child(paned, FALSE);
    gtk_paned_set_shrink_end_child(paned, FALSE);
    int paned_width = gtk_widget_get_width(GTK_WIDGET(paned));
    if (paned_width > 0) gtk_paned_set_position(paned, right ? paned_width - width : width);
}

void set_header_bar_visible(MainWindow* window, bool visible) {
    MainWindowState& state = window_state(window);
    if (!state.header_bar) return;
    GtkWindow* gwindow = GTK_WINDOW(window);
    bool has = gtk_window_get_titlebar(gwindow) != nullptr;
    if (has == visible) return;
    GtkWidget* titlebar = visible ? state.header_bar.get() : nullptr;
    if (!gtk_widget_get_realized(GTK_WIDGET(window))) {
        gtk_window_set_titlebar(gwindow, titlebar);
        return;
    }
    bool maximized = gtk_window_is_maximized(gwindow);
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    gtk_widget_unrealize(GTK_WIDGET(window));
    gtk_window_set_titlebar(gwindow, titlebar);
    if (maximized) gtk_window_maximize(gwindow);
    gtk_window_present(gwindow);
}

void hide_completions(MainWindow* window) {
    auto& tabs = window_state(window).tab_view;
    if (!tabs) return;
    for (auto& view : views(tabs)) {
        GtkSourceView* text = editor::view_state(view.get()).text_view;
        if (!text) continue;
        // Hiding a completion that is not shown does nothing.
        gtk_source_completion_hide(gtk_source_view_get_completion(text));
    }
}

void sync_sidebar_toggle_state(MainWindow* window, TessarinSidebar* sidebar) {
    if (!window || !sidebar) return;
    set_action_state_bool(window, "toggle-sidebar", gtk_widget_get_visible(GTK_WIDGET(sidebar)));
}

void schedule_git_refresh(MainWindow* window) {
    WeakWindow weak(window);
    // The Git status of the sidebar and the branch label come with the Git work.
    window_state(window).git_refresh.start(300, [weak] { (void)weak.lock(); });
}

GtkCssProvider* install_css_provider(base::Ref<GtkCssProvider>& slot, GtkWidget* widget) {
    if (!slot) {
        slot = base::adopt_ref(gtk_css_provider_new());
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(widget),
                                                   GTK_STYLE_PROVIDER(slot.get()),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    return slot.get();
}

void scroll_into_view_later(GtkWidget* child, GtkWidget* ancestor, GtkScrolledWindow* scroller) {
    base::WeakRef<GtkWidget> weak_child(child), weak_ancestor(ancestor);
    base::WeakRef<GtkScrolledWindow> weak_scroller(scroller);
    base::queue_on_main(
        [weak_child, weak_ancestor, weak_scroller] {
            auto c = weak_child.lock();
            auto a = weak_ancestor.lock();
            auto s = weak_scroller.lock();
            if (!c || !a || !s) return;
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(c.get(), a.get(), &bounds)) return;
            GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(s.get());
            gtk_adjustment_set_value(adjustment,
                                     bounds.origin.y - gtk_adjustment_get_page_size(adjustment) / 3);
        },
        200);
}

void unparent_later(GtkPopover* popover) {
    auto keep = base::take_ref(popover);
    base::queue_on_main(
        [keep] {
            if (gtk_widget_get_parent(GTK_WIDGET(keep.get()))) gtk_widget_unparent(GTK_WIDGET(keep.get()));
        },
        200);
}

void connect_tooltip_with_shortcut(GtkWidget* widget, std::string text, std::string action) {
    gtk_widget_set_has_tooltip(widget, TRUE);
    base::connect<gboolean(GtkWidget*, int, int, gboolean, GtkTooltip*)>(
        widget, "query-tooltip",
        [text = std::move(text), action = std::move(action)](GtkWidget* w, int, int, gboolean,
                                                             GtkTooltip* tooltip) -> gboolean {
            gtk_tooltip_set_text(tooltip, tooltip_with_shortcut(w, text, action).c_str());
            return TRUE;
        });
}

void show_status_message(MainWindow* window, std::string_view text) {
    if (!window) return;
    if (auto& bar = window_state(window).status_bar) ui::show_status_message(bar.get(), text);
}

void post_status_message(GtkApplication* app, std::string_view text) {
    if (!app) return;
    // The application lists its windows most recently focused first.
    for (GList* it = gtk_application_get_windows(app); it; it = it->next) {
        if (is_main_window(GTK_WINDOW(it->data))) {
            show_status_message(TESSARIN_MAIN_WINDOW(it->data), text);
            return;
        }
    }
}

void close_all_windows(GtkApplication* app) {
    std::vector<base::Ref<GtkWindow>> windows;
    for (GList* it = gtk_application_get_windows(app); it; it = it->next)
        windows.push_back(base::take_ref(GTK_WINDOW(it->data)));
    for (auto& window : windows) gtk_window_close(window.get());
}

void show_preferences(GtkApplication* app) {
    GtkWindow* active = gtk_application_get_active_window(app);
    if (!is_main_window(active)) return;
    gtk_window_present(build_preferences_window(TESSARIN_MAIN_WINDOW(active)));
}

}  // namespace tessarin::ui
