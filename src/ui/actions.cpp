#include "ui/actions.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <set>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "ui/opening.h"
#include "editor/view.h"
#include "editor/view_access.h"
#include "ui/watch.h"
#include "ui/apply_settings.h"
#include "ui/services.h"
#include "ui/file_dialogs.h"
#include "ui/language_picker.h"
#include "ui/open_location.h"
#include "ui/printing.h"
#include "ui/saving.h"
#include "ui/tabs.h"

namespace tessarin::ui {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::ui::actions");
    return l;
}

using WeakWindow = base::WeakRef<MainWindow>;

// --- Handlers whose work exists ---------------------------------------------

TabView* tabs_of(MainWindow* window) {
    return window_state(window).tab_view.get();
}

void on_new_file(MainWindow* window, GSimpleAction*, GVariant*) {
    new_document(window);
}
void on_close_tab(MainWindow* window, GSimpleAction*, GVariant*) {
    close_current_tab(tabs_of(window));
}
void on_toggle_sidebar(MainWindow* window, GSimpleAction*, GVariant*) {
    toggle_sidebar(window);
}
void on_toggle_terminal(MainWindow* window, GSimpleAction*, GVariant*) {
    toggle_terminal(window);
}
void on_split_horizontal(MainWindow* window, GSimpleAction*, GVariant*) {
    split_tab_view(tabs_of(window), GTK_ORIENTATION_HORIZONTAL);
}
void on_split_vertical(MainWindow* window, GSimpleAction*, GVariant*) {
    split_tab_view(tabs_of(window), GTK_ORIENTATION_VERTICAL);
}
void on_unsplit(MainWindow* window, GSimpleAction*, GVariant*) {
    unsplit_tab_view(tabs_of(window));
}
void on_focus_other_pane(MainWindow* window, GSimpleAction*, GVariant*) {
    focus_other_pane(tabs_of(window));
}
void on_move_to_other_pane(MainWindow* window, GSimpleAction*, GVariant*) {
    move_to_other_pane(tabs_of(window));
}
void on_next_tab(MainWindow* window, GSimpleAction*, GVariant*) {
    select_next_tab(tabs_of(window));
}
void on_prev_tab(MainWindow* window, GSimpleAction*, GVariant*) {
    select_previous_tab(tabs_of(window));
}

// The clipboard and undo commands always act on the current document,
// whichever widget has the focus. Extra carets cannot be made yet; their
// paths come with the multiple-cursor work.
GtkTextBuffer* current_buffer(MainWindow* window) {
    return editor::text_buffer(current_view(window));
}

GdkClipboard* current_clipboard(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    GtkSourceView* text = view ? editor::view_state(view).text_view : nullptr;
    return text ? gtk_widget_get_clipboard(GTK_WIDGET(text)) : nullptr;
}

void on_undo(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_undo(buffer))
        gtk_text_buffer_undo(buffer);
}
void on_redo(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_redo(buffer))
        gtk_text_buffer_redo(buffer);
}
void on_cut(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer) gtk_text_buffer_cut_clipboard(buffer, current_clipboard(window), TRUE);
}
void on_copy(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer) gtk_text_buffer_copy_clipboard(buffer, current_clipboard(window));
}
void on_paste(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    // The pasting flag is left alone until the paste clean-up exists: only its
    // "paste-done" handler clears it, and GTK 4.8 sends none for a clipboard
    // without text, so setting it here would leave it stuck.
    if (buffer) gtk_text_buffer_paste_clipboard(buffer, current_clipboard(window), nullptr, TRUE);
}
void on_select_all(MainWindow* window, GSimpleAction*, GVariant*) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (!buffer) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

// The document-format actions keep their own state: the handlers set it from
// the document once the change has been made (or refused).
std::string_view string_parameter(GVariant* parameter) {
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(parameter, nullptr);
}
void on_line_ending(MainWindow* window, GSimpleAction*, GVariant* value) {
    ui::on_line_ending_action(window, string_parameter(value));
}
void on_encoding(MainWindow* window, GSimpleAction*, GVariant* value) {
    ui::on_encoding_action(window, string_parameter(value));
}
void on_reopen_with_encoding(MainWindow* window, GSimpleAction*, GVariant* parameter) {
    ui::on_reopen_with_encoding_action(window, string_parameter(parameter));
}
void on_reload_file(MainWindow* window, GSimpleAction*, GVariant*) {
    ui::on_reload_file_action(window);
}
void on_zoom_in(MainWindow* window, GSimpleAction*, GVariant*) {
    change_font_size(window, +1);
}
void on_zoom_out(MainWindow* window, GSimpleAction*, GVariant*) {
    change_font_size(window, -1);
}
void on_zoom_reset(MainWindow* window, GSimpleAction*, GVariant*) {
    reset_zoom(window);
}
void on_clear_recent_files(MainWindow* window, GSimpleAction*, GVariant*) {
    ui::clear_recent_files(window);
}

// --- The tables ---------------------------------------------------------------
//
// Rows without a handler are commands whose work comes later; they are
// installed disabled with their final name, parameter and state.

constexpr InitialState NONE = InitialState::None;
constexpr InitialState FALSE_ = InitialState::False;
constexpr InitialState TRUE_ = InitialState::True;
constexpr InitialState STRING = InitialState::String;

constexpr ActionEntry plain(const char* name, ActionHandler activate = nullptr, bool recorded = false) {
    return ActionEntry{name, nullptr, NONE, "", activate, nullptr, recorded};
}
constexpr ActionEntry recorded(const char* name, ActionHandler activate = nullptr) {
    return plain(name, activate, true);
}
constexpr ActionEntry flag(const char* name, InitialState state, ActionHandler activate = nullptr) {
    return ActionEntry{name, nullptr, state, "", activate, nullptr, false};
}
constexpr ActionEntry with_string(const char* name, ActionHandler activate = nullptr) {
    return ActionEntry{name, "s", NONE, "", activate, nullptr, false};
}
constexpr ActionEntry radio(const char* name, const char* initial, ActionHandler change_state = nullptr) {
    return ActionEntry{name, "s", STRING, initial, nullptr, change_state, false};
}

const ActionEntry CORE_ACTIONS[] = {
    plain("replace-in-files"),
    plain("new-file", on_new_file),
    plain("open-file", [](MainWindow* w, GSimpleAction*, GVariant*) { show_open_dialog(w); }),
    plain("open-location", [](MainWindow* w, GSimpleAction*, GVariant*) { show_open_location_dialog(w); }),
    plain("save-file", [](MainWindow* w, GSimpleAction*, GVariant*) { save_current_document(w); }),
    plain("save-file-as", [](MainWindow* w, GSimpleAction*, GVariant*) { save_current_document_as(w); }),
    plain("close-tab", on_close_tab),
    plain("find"),
    plain("find-replace"),
    plain("find-in-files"),
    plain("goto-line"),
    flag("toggle-sidebar", TRUE_, on_toggle_sidebar),
    plain("choose-language", [](MainWindow* w, GSimpleAction*, GVariant*) { show_language_popover(w); }),
    plain("find-next"),
    plain("find-previous"),
    plain("toggle-terminal", on_toggle_terminal),
    plain("split-horizontal", on_split_horizontal),
    plain("split-vertical", on_split_vertical),
    plain("unsplit", on_unsplit),
    plain("focus-other-pane", on_focus_other_pane),
    plain("move-to-other-pane", on_move_to_other_pane),
    plain("next-tab", on_next_tab),
    plain("prev-tab", on_prev_tab),
    plain("show-shortcuts"),
    plain("support"),
    plain("check-for-updates"),
    plain("zoom-in", on_zoom_in),
    plain("zoom-out", on_zoom_out),
    plain("zoom-reset", on_zoom_reset),
    recorded("undo", on_undo),
    recorded("redo", on_redo),
    recorded("cut", on_cut),
    recorded("copy", on_copy),
    plain("copy-rich-text"),
    recorded("paste", on_paste),
    recorded("select-all", on_select_all),
    recorded("duplicate-line"),
    recorded("delete-line"),
    recorded("move-line-up"),
    recorded("move-line-down"),
    recorded("toggle-comment"),
    recorded("indent"),
    recorded("unindent"),
    plain("insert-snippet"),
    plain("new-snippet"),
    plain("edit-snippets"),
    plain("clear-recent-files", on_clear_recent_files),
    plain("print", [](MainWindow* w, GSimpleAction*, GVariant*) { print_document(w); }),
    recorded("text-uppercase"),
    recorded("text-lowercase"),
    recorded("text-title-case"),
    recorded("text-toggle-case"),
    recorded("text-sort"),
    recorded("text-sort-desc"),
    recorded("text-dedup"),
    recorded("text-reverse"),
    recorded("text-add-line-numbers"),
    recorded("text-remove-line-numbers"),
    plain("text-prefix-suffix"),
    recorded("text-hard-wrap"),
    recorded("text-remove-line-breaks"),
    recorded("text-trim-trailing"),
    recorded("text-entab"),
    recorded("text-detab"),
    recorded("text-zap-gremlins"),
    recorded("text-straighten-quotes"),
    recorded("text-educate-quotes"),
    plain("text-sort-dialog"),
    plain("text-process-lines"),
    plain("text-columns"),
    plain("text-factory"),
    plain("goto-symbol"),
    plain("find-differences"),
    recorded("fold-current"),
    recorded("unfold-all"),
    plain("toggle-preview"),
    flag("focus-mode", FALSE_),
    recorded("markup-bold"),
    recorded("markup-italic"),
    recorded("markup-code"),
    recorded("markup-anchor"),
    recorded("markup-p"),
    recorded("markup-h1"),
    recorded("markup-h2"),
    recorded("markup-h3"),
    recorded("markup-ul"),
    recorded("markup-li"),
    recorded("markup-blockquote"),
    recorded("markup-pre"),
    recorded("markup-br"),
    recorded("markup-hr"),
    recorded("markup-close-tag"),
    plain("markup-entities"),
};

const ActionEntry FEATURE_ACTIONS[] = {
    // Document format.
    radio("line-ending", "lf", on_line_ending),
    radio("encoding", "utf-8", on_encoding),
    with_string("reopen-with-encoding", on_reopen_with_encoding),
    plain("reload-file", on_reload_file),
    radio("indent-style", "spaces"),
    radio("indent-width", "4"),
    // Its initial state is the `vim_mode` setting when the window is built.
    flag("vim-mode", FALSE_),
    // Build.
    plain("build"),
    plain("run"),
    plain("stop"),
    plain("next-error"),
    plain("previous-error"),
    plain("configure-build"),
    // Language servers.
    plain("go-to-definition"),
    plain("find-references"),
    plain("go-back"),
    plain("show-completions"),
    plain("quick-fix"),
    plain("show-problems"),
    plain("workspace-symbols"),
    plain("signature-help"),
    plain("rename-symbol"),
    plain("format-document"),
    plain("restart-language-server"),
    plain("configure-language-servers"),
    // Git.
    plain("git-compare"),
    plain("git-next-change"),
    plain("git-previous-change"),
    plain("git-revert"),
    flag("git-blame", FALSE_),
    // Spelling.
    flag("spell-check", TRUE_),
    ActionEntry{"spell-language", "s", STRING, "", nullptr, nullptr, false},
    // Tools.
    plain("command-palette"),
    plain("apply-filter"),
    with_string("run-script"),
    plain("open-scripts-folder"),
    plain("open-plugins-folder"),
    // Debugger.
    plain("debug-start"),
    plain("debug-pause"),
    plain("debug-step-over"),
    plain("debug-step-in"),
    plain("debug-step-out"),
    plain("debug-stop"),
    plain("toggle-breakpoint"),
    plain("clear-breakpoints"),
    plain("debug-settings"),
    // Multiple cursors.
    plain("add-cursor-above"),
    plain("add-cursor-below"),
    plain("add-next-occurrence"),
    plain("select-all-occurrences"),
    plain("split-selection-into-lines"),
    plain("single-cursor"),
    // Macros.
    flag("record-macro", FALSE_),
    plain("play-macro"),
    plain("play-macro-repeatedly"),
    plain("save-macro"),
    with_string("play-saved-macro"),
    plain("edit-macros"),
    // Projects.
    plain("new-project"),
    plain("open-project"),
    with_string("open-recent-project"),
    plain("go-to-file"),
    plain("project-settings"),
    plain("close-project"),
    // Bookmarks.
    recorded("toggle-bookmark"),
    recorded("next-bookmark"),
    recorded("previous-bookmark"),
    plain("clear-bookmarks"),
};

GVariant* initial_state(const ActionEntry& entry) {
    switch (entry.state) {
        case InitialState::None: return nullptr;
        case InitialState::False: return g_variant_new_boolean(FALSE);
        case InitialState::True: return g_variant_new_boolean(TRUE);
        case InitialState::String: return g_variant_new_string(entry.state_text);
    }
    return nullptr;
}

// Connects one handler holding the window weakly.
void connect_handler(GSimpleAction* action, const char* signal, MainWindow* window, ActionHandler handler) {
    WeakWindow weak(window);
    base::connect<void(GSimpleAction*, GVariant*)>(action, signal,
                                                   [weak, handler](GSimpleAction* a, GVariant* parameter) {
                                                       auto strong = weak.lock();
                                                       if (!strong) {
                                                           log().debug("Failed to upgrade `action_map`");
                                                           return;
                                                       }
                                                       handler(strong.get(), a, parameter);
                                                   });
}

// Whether `rest` names a plain action (no target suffix).
bool has_target(std::string_view rest) {
    return rest.find("::") != std::string_view::npos || rest.find('(') != std::string_view::npos;
}

}  // namespace

const std::array<std::string_view, 14> VIM_RESERVED_KEYS = {
    "<Control>a", "<Control>x", "<Control>d", "<Control>u",          "<Control>e",
    "<Control>y", "<Control>f", "<Control>b", "<Control>v",          "<Control>w",
    "<Control>r", "<Control>o", "<Control>i", "<Control>bracketleft"};

std::span<const ActionEntry> core_action_entries() {
    return CORE_ACTIONS;
}

std::span<const ActionEntry> feature_action_entries() {
    return FEATURE_ACTIONS;
}

void add_action_entry(MainWindow* window, const ActionEntry& entry, GVariant* initial) {
    const GVariantType* parameter = entry.parameter_type ? G_VARIANT_TYPE(entry.parameter_type) : nullptr;
    GVariant* state = initial ? initial : initial_state(entry);
    GSimpleAction* action = state ? g_simple_action_new_stateful(entry.name, parameter, state)
                                  : g_simple_action_new(entry.name, parameter);
    if (entry.activate) connect_handler(action, "activate", window, entry.activate);
    if (entry.change_state) connect_handler(action, "change-state", window, entry.change_state);
    if (!entry.activate && !entry.change_state) g_simple_action_set_enabled(action, FALSE);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
    g_object_unref(action);
}

void install_core_actions(MainWindow* window) {
    for (const ActionEntry& entry : CORE_ACTIONS) add_action_entry(window, entry);
}

void install_window_actions(MainWindow* window, const config::Settings& settings) {
    for (const ActionEntry& entry : FEATURE_ACTIONS) {
        if (std::string_view(entry.name) == "vim-mode") {
            add_action_entry(window, entry, g_variant_new_boolean(settings.vim_mode));
            continue;
        }
        add_action_entry(window, entry);
        // The steps between the batches that have something to do today.
        // The enabled flags of the debugger and project actions, the
        // macros.toml monitor and the check of files on activation come
        // with the debugger, project, macro and document-watching work.
    }
}

std::vector<std::string> recordable_actions() {
    std::vector<std::string> names;
    for (auto table : {core_action_entries(), feature_action_entries()})
        for (const ActionEntry& entry : table)
            if (entry.recorded) names.emplace_back(entry.name);
    return names;
}

void connect_action_recorder(MainWindow* window, ActionRecorder recorder) {
    auto shared = std::make_shared<ActionRecorder>(std::move(recorder));
    for (const std::string& name : recordable_actions()) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name.c_str());
        if (!action || !G_IS_SIMPLE_ACTION(action)) continue;
        base::connect<void(GSimpleAction*, GVariant*)>(
            action, "activate",
            [shared, name](GSimpleAction*, GVariant* parameter) {
                std::optional<std::string> text;
                if (parameter) text = base::take_string(g_variant_print(parameter, TRUE));
                (*shared)(name, std::move(text));
            },
            true);
    }
}

bool dispatch_function_key(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval < GDK_KEY_F1 || keyval > GDK_KEY_F12) return false;
    if (!window) return false;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app) return false;
    std::string accel = base::take_string(
        gtk_accelerator_name(keyval, GdkModifierType(state & gtk_accelerator_get_default_mod_mask())));
    base::GStrvPtr names(gtk_application_get_actions_for_accel(app, accel.c_str()));
    for (char** it = names.get(); it && *it; ++it) {
        std::string_view detailed(*it);
        if (!detailed.starts_with("win.")) continue;
        std::string rest(detailed.substr(4));
        if (has_target(rest)) continue;
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), rest.c_str());
        if (!action || !g_action_get_enabled(action)) continue;
        g_action_group_activate_action(G_ACTION_GROUP(window), rest.c_str(), nullptr);
        return true;
    }
    return false;
}

bool escape_leaves_focus_mode(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval != GDK_KEY_Escape || !window) return false;
    if (state & gtk_accelerator_get_default_mod_mask()) return false;
    if (!window_state(window).focus_mode_state) return false;
    // In focus mode the focus-mode command leaves it; while that command is
    // not built it is disabled and Escape goes on to the focused widget.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), "focus-mode");
    if (!action || !g_action_get_enabled(action)) return false;
    g_action_group_activate_action(G_ACTION_GROUP(window), "focus-mode", nullptr);
    return true;
}

std::vector<std::string> drop_vim_keys(const std::vector<std::string>& accelerators, bool vim_mode) {
    if (!vim_mode) return accelerators;
    std::vector<std::string> kept;
    for (const std::string& accel : accelerators) {
        bool reserved = std::any_of(VIM_RESERVED_KEYS.begin(), VIM_RESERVED_KEYS.end(),
                                    [&](std::string_view key) { return config::same_shortcut(accel, key); });
        if (!reserved) kept.push_back(accel);
    }
    return kept;
}

namespace {

bool is_detailed_action_name(const std::string& text) {
    char* name = nullptr;
    GVariant* target = nullptr;
    if (!g_action_parse_detailed_name(text.c_str(), &name, &target, nullptr)) return false;
    g_free(name);
    if (target) g_variant_unref(target);
    return true;
}

}  // namespace

void apply_shortcuts(GtkApplication* app) {
    Services* services = ui::services(G_APPLICATION(app));
    const bool vim = services && services->vim_mode;
    const config::ShortcutMap no_scripts;
    const config::ShortcutMap& scripts = services ? services->script_shortcuts : no_scripts;
    std::set<std::string> applied;
    for (auto& [command, accels] : config::all_shortcuts(config::load_shortcut_overrides(), scripts)) {
        // shortcuts.toml is edited by hand: GTK aborts on a name that is not
        // a detailed action name, and refuses a command's whole list for one
        // accelerator it cannot read.
        if (!is_detailed_action_name(command)) continue;
        std::vector<std::string> kept = drop_vim_keys(accels, vim);
        std::vector<const char*> list;
        for (auto& accel : kept) {
            guint key = 0;
            GdkModifierType mods{};
            if (gtk_accelerator_parse(accel.c_str(), &key, &mods)) list.push_back(accel.c_str());
        }
        list.push_back(nullptr);
        gtk_application_set_accels_for_action(app, command.c_str(), list.data());
        applied.insert(command);
    }
    if (services) {
        const char* none[] = {nullptr};
        for (auto& old : services->shortcut_actions)
            if (!applied.count(old)) gtk_application_set_accels_for_action(app, old.c_str(), none);
        services->shortcut_actions = std::move(applied);
    }
    // Keyboard-shortcuts windows that are not showing are built again with
    // the accelerators now in force.
    for (GList* it = gtk_application_get_windows(app); it; it = it->next) {
        if (!GTK_IS_APPLICATION_WINDOW(it->data)) continue;
        GtkApplicationWindow* window = GTK_APPLICATION_WINDOW(it->data);
        GtkShortcutsWindow* overlay = gtk_application_window_get_help_overlay(window);
        if (overlay && !gtk_widget_get_visible(GTK_WIDGET(overlay)))
            gtk_application_window_set_help_overlay(window, nullptr);
    }
}

bool action_enabled(MainWindow* window, GApplication* app, std::string_view detailed_name) {
    size_t dot = detailed_name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view prefix = detailed_name.substr(0, dot);
    std::string rest(detailed_name.substr(dot + 1));
    GActionMap* map = nullptr;
    if (prefix == "win")
        map = window ? G_ACTION_MAP(window) : nullptr;
    else if (prefix == "app")
        map = app ? G_ACTION_MAP(app) : nullptr;
    if (!map) return false;
    GAction* action = g_action_map_lookup_action(map, rest.c_str());
    return action && g_action_get_enabled(action);
}

namespace {

// Sets the state when the action is a simple one whose state has `value`'s
// type; `value` is floating and consumed either way.
void set_action_state(MainWindow* window, std::string_view name, GVariant* value) {
    g_variant_ref_sink(value);
    std::string key(name);
    GAction* action = window ? g_action_map_lookup_action(G_ACTION_MAP(window), key.c_str()) : nullptr;
    const GVariantType* type =
        action && G_IS_SIMPLE_ACTION(action) ? g_action_get_state_type(action) : nullptr;
    if (type && g_variant_type_equal(type, g_variant_get_type(value)))
        g_simple_action_set_state(G_SIMPLE_ACTION(action), value);
    g_variant_unref(value);
}

}  // namespace

void set_action_state_string(MainWindow* window, std::string_view name, std::string_view value) {
    std::string text(value);
    set_action_state(window, name, g_variant_new_string(text.c_str()));
}

void set_action_state_bool(MainWindow* window, std::string_view name, bool value) {
    set_action_state(window, name, g_variant_new_boolean(value));
}

void on_sidebar_visibility_changed(TessarinSidebar* sidebar, MainWindow* window) {
    sync_sidebar_toggle_state(window, sidebar);
}

void toggle_sidebar(MainWindow* window) {
    auto& sidebar = window_state(window).sidebar;
    if (!sidebar) return;
    GtkWidget* widget = GTK_WIDGET(sidebar.get());
    gtk_widget_set_visible(widget, !gtk_widget_get_visible(widget));
}

void toggle_terminal(MainWindow* window) {
    auto& terminal = window_state(window).terminal_panel;
    if (!terminal) return;
    GtkWidget* widget = GTK_WIDGET(terminal.get());
    const bool show = !gtk_widget_is_visible(widget);
    gtk_widget_set_visible(widget, show);
    if (show) gtk_widget_grab_focus(widget);
}

}  // namespace tessarin::ui
