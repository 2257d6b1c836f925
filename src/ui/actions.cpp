/*
 * Fills a window's action map from two tables, with every action disabled until a handler is bound
 * to it, and ties keyboard shortcuts to those actions. Installing comes first: binding aborts on a
 * name the map lacks, and the recorder connects only to recorded actions already listed on the
 * window. Shortcuts are handed to the GTK application as a whole and can be applied again, with
 * the last applied set kept in the services so that stale ones are cleared. The remaining
 * functions query whether an action is enabled or set its state directly.
 */
#include "ui/actions.h"

#include <algorithm>
#include <set>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "ui/services.h"

namespace tessarin::ui {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::ui::actions");
    return l;
}

using WeakWindow = base::WeakRef<MainWindow>;

// --- The tables ---------------------------------------------------------------
//
// Every row is installed disabled; the module of the command binds its
// handler, which enables it.

constexpr InitialState NONE = InitialState::None;
// FALSE and TRUE are GLib macros, so these two names need the trailing underscore.
constexpr InitialState FALSE_ = InitialState::False;
constexpr InitialState TRUE_ = InitialState::True;
constexpr InitialState STRING = InitialState::String;

constexpr ActionEntry plain(const char* name) {
    return ActionEntry{name, nullptr, NONE, "", false};
}
// The last field is what recordable_actions filters on, and so decides whether
// connect_action_recorder listens to the action.
constexpr ActionEntry recorded(const char* name) {
    return ActionEntry{name, nullptr, NONE, "", true};
}
// A boolean state with no parameter: activating such an action without an "activate" handler makes
// GLib request the opposite state through "change-state".
constexpr ActionEntry flag(const char* name, InitialState state) {
    return ActionEntry{name, nullptr, state, "", false};
}
constexpr ActionEntry with_string(const char* name) {
    return ActionEntry{name, "s", NONE, "", false};
}
// Parameter and state are both strings, so GTK can mark the menu item whose target equals the
// current state, and an activation without its own handler becomes a request for that state.
constexpr ActionEntry radio(const char* name, const char* initial) {
    return ActionEntry{name, "s", STRING, initial, false};
}

const ActionEntry CORE_ACTIONS[] = {
    plain("replace-in-files"),
    plain("new-file"),
    plain("open-file"),
    plain("open-location"),
    plain("save-file"),
    plain("save-file-as"),
    plain("close-tab"),
    plain("find"),
    plain("find-replace"),
    plain("find-in-files"),
    plain("goto-line"),
    flag("toggle-sidebar", TRUE_),
    plain("choose-language"),
    plain("find-next"),
    plain("find-previous"),
    plain("split-horizontal"),
    plain("split-vertical"),
    plain("unsplit"),
    plain("focus-other-pane"),
    plain("move-to-other-pane"),
    plain("next-tab"),
    plain("prev-tab"),
    plain("show-shortcuts"),
    plain("support"),
    plain("check-for-updates"),
    plain("zoom-in"),
    plain("zoom-out"),
    plain("zoom-reset"),
    recorded("undo"),
    recorded("redo"),
    recorded("cut"),
    recorded("copy"),
    plain("copy-rich-text"),
    recorded("paste"),
    recorded("select-all"),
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
    plain("clear-recent-files"),
    plain("print"),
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

// No row here is recorded, so the recorder hears nothing from this table. The "vim-mode" row is
// found by its name in install_window_actions; renaming it would leave the setting unused.
const ActionEntry FEATURE_ACTIONS[] = {
    // Document format.
    radio("line-ending", "lf"),
    radio("encoding", "utf-8"),
    with_string("reopen-with-encoding"),
    plain("reload-file"),
    radio("indent-style", "spaces"),
    radio("indent-width", "4"),
    // Its initial state is the `vim_mode` setting when the window is built.
    flag("vim-mode", FALSE_),
    // Build.
    plain("build"),
    plain("next-error"),
    plain("previous-error"),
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
    ActionEntry{"spell-language", "s", STRING, "", false},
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
};

// The values are floating references, which g_simple_action_new_stateful takes over; a null result
// means the action has no state.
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
    // The window's action map owns the action and the action owns this closure, so a strong
    // reference here would be a cycle that keeps the window alive forever.
    WeakWindow weak(window);
    base::connect<void(GSimpleAction*, GVariant*)>(action, signal,
                                                   [weak, handler](GSimpleAction* a, GVariant* parameter) {
                                                       auto strong = weak.lock();
                                                       if (!strong) {
                                                           log().debug("Failed to upgrade `action_map`");
                                                           return;
                                                       }
                                                       // `strong` lives until the handler returns, so a
                                                       // handler that closes the window still has a valid
                                                       // pointer for the rest of the call.
                                                       handler(strong.get(), a, parameter);
                                                   });
}

// Whether `rest` names a plain action (no target suffix).
bool has_target(std::string_view rest) {
    // True for "encoding::utf-8" and for the form with a target in parentheses, false for
    // "find-next".
    return rest.find("::") != std::string_view::npos || rest.find('(') != std::string_view::npos;
}

}  // namespace

// The array size is written out: a new key needs the number raised with it, and a number too large
// would add empty entries at the end. drop_vim_keys compares through config::same_shortcut, not by
// text.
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

namespace {

// The list is attached to the window object itself, so each window has its own.
const base::ObjectSlot<std::vector<InstalledAction>> INSTALLED{"tessarin-installed-actions"};

}  // namespace

// A given `initial` replaces the state from the table and is consumed if floating. Call this once
// per name: a second call would put a new action without handlers in the map in place of the
// first, and would still add another entry to the installed list.
void add_action_entry(MainWindow* window, const ActionEntry& entry, GVariant* initial) {
    INSTALLED.get(window).push_back(InstalledAction{entry.name, entry.recorded});
    const GVariantType* parameter = entry.parameter_type ? G_VARIANT_TYPE(entry.parameter_type) : nullptr;
    GVariant* state = initial ? initial : initial_state(entry);
    GSimpleAction* action = state ? g_simple_action_new_stateful(entry.name, parameter, state)
                                  : g_simple_action_new(entry.name, parameter);
    // GLib creates simple actions enabled, so this must be switched off until a handler is bound.
    g_simple_action_set_enabled(action, FALSE);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
    // The map holds its own reference; this drops the one from creation.
    g_object_unref(action);
}

namespace {

// The window's installed action of that name; a name outside the tables is a
// programming error.
GSimpleAction* installed_action(MainWindow* window, std::string_view name) {
    // A string_view need not end in a null byte, which the GLib lookup relies on.
    const std::string key(name);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), key.c_str());
    // g_error ends the program, so callers can use the result without a null check.
    if (!action || !G_IS_SIMPLE_ACTION(action)) g_error("No window action \"%s\" to bind", key.c_str());
    return G_SIMPLE_ACTION(action);
}

void bind(MainWindow* window, std::string_view name, const char* signal, ActionHandler handler) {
    GSimpleAction* action = installed_action(window, name);
    connect_handler(action, signal, window, handler);
    // Enabling comes after connecting, so the action cannot be activated while it still has no
    // handler.
    g_simple_action_set_enabled(action, TRUE);
}

}  // namespace

void bind_action(MainWindow* window, std::string_view name, ActionHandler handler) {
    bind(window, name, "activate", handler);
}

// For commands that need only the window; the action and its parameter are dropped. It follows the
// same order as bind: look up, connect, enable.
void bind_action(MainWindow* window, std::string_view name, void (*handler)(MainWindow* window)) {
    GSimpleAction* action = installed_action(window, name);
    WeakWindow weak(window);
    base::connect<void(GSimpleAction*, GVariant*)>(action, "activate",
                                                   [weak, handler](GSimpleAction*, GVariant*) {
                                                       if (auto strong = weak.lock())
                                                           handler(strong.get());
                                                       else
                                                           log().debug("Failed to upgrade `action_map`");
                                                   });
    g_simple_action_set_enabled(action, TRUE);
}

// Once a "change-state" handler is connected, GLib no longer stores the requested state by itself.
// The handler has to call g_simple_action_set_state to accept it, or the state stays as it was.
void bind_state_change(MainWindow* window, std::string_view name, ActionHandler handler) {
    bind(window, name, "change-state", handler);
}

void install_core_actions(MainWindow* window) {
    for (const ActionEntry& entry : CORE_ACTIONS) add_action_entry(window, entry);
}

void install_window_actions(MainWindow* window, const config::Settings& settings) {
    for (const ActionEntry& entry : FEATURE_ACTIONS) {
        // `entry.name` is a C string, so without the string_view this would compare pointers
        // instead of text.
        if (std::string_view(entry.name) == "vim-mode") {
            add_action_entry(window, entry, g_variant_new_boolean(settings.vim_mode));
            continue;
        }
        add_action_entry(window, entry);
    }
}

std::vector<InstalledAction> installed_actions(MainWindow* window) {
    // A null window, or one with nothing installed yet, gives an empty list. The caller gets a
    // copy, which later installs do not change.
    const auto* installed = window ? INSTALLED.find(window) : nullptr;
    return installed ? *installed : std::vector<InstalledAction>{};
}

std::vector<std::string> recordable_actions(MainWindow* window) {
    std::vector<std::string> names;
    for (const InstalledAction& action : installed_actions(window))
        if (action.recorded) names.push_back(action.name);
    return names;
}

// Call it after the actions are installed, since those added later are not connected. All
// connections share one recorder object, so anything it keeps between calls is common to every
// action.
void connect_action_recorder(MainWindow* window, ActionRecorder recorder) {
    auto shared = std::make_shared<ActionRecorder>(std::move(recorder));
    for (const std::string& name : recordable_actions(window)) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name.c_str());
        if (!action || !G_IS_SIMPLE_ACTION(action)) continue;
        base::connect<void(GSimpleAction*, GVariant*)>(
            action, "activate",
            [shared, name](GSimpleAction*, GVariant* parameter) {
                std::optional<std::string> text;
                // Printed with type annotations, so that the text can be parsed back into a value
                // of the same type; a string comes out in quotes, such as 'lf'. Without a
                // parameter the recorder gets no text.
                if (parameter) text = base::take_string(g_variant_print(parameter, TRUE));
                (*shared)(name, std::move(text));
            },
            true);
    }
}

// Finds the actions bound to a function key and activates the first usable one. The result is true
// only when an action was activated, so the caller can let the key go on otherwise.
bool dispatch_function_key(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval < GDK_KEY_F1 || keyval > GDK_KEY_F12) return false;
    if (!window) return false;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app) return false;
    // The mask drops lock keys and other modifiers that do not belong in accelerators: Shift+F3
    // with Num Lock on still gives "<Shift>F3".
    std::string accel = base::take_string(
        gtk_accelerator_name(keyval, GdkModifierType(state & gtk_accelerator_get_default_mod_mask())));
    base::GStrvPtr names(gtk_application_get_actions_for_accel(app, accel.c_str()));
    for (char** it = names.get(); it && *it; ++it) {
        std::string_view detailed(*it);
        if (!detailed.starts_with("win.")) continue;
        std::string rest(detailed.substr(4));
        // The activation below passes no parameter, so a name that carries a target cannot be run
        // from here.
        if (has_target(rest)) continue;
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), rest.c_str());
        // A disabled action does not use up the key; the next action with the same accelerator
        // gets its turn.
        if (!action || !g_action_get_enabled(action)) continue;
        g_action_group_activate_action(G_ACTION_GROUP(window), rest.c_str(), nullptr);
        return true;
    }
    return false;
}

// The order of the remaining accelerators is kept, which matters because menus show the first.
// With vim mode on, a command whose accelerators are all reserved ends up with an empty list.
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
    // Only the verdict matters, so the parsed name and target are released at once. A name without
    // a target leaves `target` null.
    if (!g_action_parse_detailed_name(text.c_str(), &name, &target, nullptr)) return false;
    g_free(name);
    if (target) g_variant_unref(target);
    return true;
}

// GTK matches an accelerator against the keyval a key press produces, and
// Shift changes that keyval for most punctuation: the key of
// "<Control><Shift>bracketleft" gives braceleft with Shift held, so that
// accelerator alone would never fire. The form with the shifted keyval of
// the same key (on the display's keyboard layout) answers to the press.
std::optional<std::string> shifted_form(guint key, GdkModifierType mods) {
    // Without Shift the key press produces the plain keyval, so no second form is needed.
    if (!(mods & GDK_SHIFT_MASK)) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    // No display, or a key that the current keyboard layout cannot produce, means there is no
    // second form.
    if (!display || !gdk_display_map_keyval(display, key, &keys, &count)) return std::nullopt;
    std::optional<std::string> form;
    for (int i = 0; i < count && !form; ++i) {
        guint shifted = 0;
        // Level 0 is what the key gives unshifted. A keyval found on a higher level is already a
        // shifted one, and translating it again would give nothing new. Using the entry's own
        // group keeps the translation within the same layout.
        if (keys[i].level != 0 ||
            !gdk_display_translate_key(display, keys[i].keycode, GDK_SHIFT_MASK, keys[i].group, &shifted,
                                       nullptr, nullptr, nullptr))
            continue;
        // Letters match in either case already.
        if (gdk_keyval_to_lower(shifted) != gdk_keyval_to_lower(key))
            form = base::take_string(gtk_accelerator_name(shifted, mods));
    }
    // GDK allocates the array for the caller, and g_free accepts the null left when nothing was
    // found.
    g_free(keys);
    return form;
}

}  // namespace

// Loads the overrides, merges them with the script shortcuts and sets each command's accelerators,
// replacing what it had. It can run again after a change of settings, scripts or vim mode; the
// names applied last time show which commands have since dropped out.
void apply_shortcuts(GtkApplication* app) {
    Services* services = ui::services(G_APPLICATION(app));
    const bool vim = services && services->vim_mode;
    // A named empty map, so that the reference below binds to either map without copying and stays
    // valid through the loop. Without services, vim mode counts as off and there are no script
    // shortcuts.
    const config::ShortcutMap no_scripts;
    const config::ShortcutMap& scripts = services ? services->script_shortcuts : no_scripts;
    std::set<std::string> applied;
    for (auto& [command, accels] : config::all_shortcuts(config::load_shortcut_overrides(), scripts)) {
        // shortcuts.toml is edited by hand: GTK aborts on a name that is not
        // a detailed action name, and refuses a command's whole list for one
        // accelerator it cannot read.
        if (!is_detailed_action_name(command)) continue;
        std::vector<std::string> kept = drop_vim_keys(accels, vim);
        // Holds bare pointers into the strings of `kept` and `shifted`, so both must outlive the
        // call to GTK and stay unchanged once their pointers are taken.
        std::vector<const char*> list;
        // After the given accelerators, so that menus still show the first.
        std::vector<std::string> shifted;
        shifted.reserve(kept.size());
        for (auto& accel : kept) {
            guint key = 0;
            GdkModifierType mods{};
            // An unreadable accelerator is left out alone, and the command keeps its others.
            if (!gtk_accelerator_parse(accel.c_str(), &key, &mods)) continue;
            list.push_back(accel.c_str());
            if (auto form = shifted_form(key, mods)) shifted.push_back(std::move(*form));
        }
        // Pointers are taken only now that `shifted` has stopped growing, since moving a short
        // string to new storage would change its address.
        for (auto& form : shifted) list.push_back(form.c_str());
        // GTK reads up to this null. When nothing was kept, the list is just the null, which
        // removes the command's accelerators.
        list.push_back(nullptr);
        gtk_application_set_accels_for_action(app, command.c_str(), list.data());
        // Only names that passed the check get here, so the clearing step below never hands GTK a
        // malformed one.
        applied.insert(command);
    }
    if (services) {
        const char* none[] = {nullptr};
        // A command set last time but absent now, such as a removed script's, would otherwise keep
        // its old keys. This must come before the stored set is replaced.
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
        // An overlay the user is looking at is left alone, so it keeps the old accelerators.
        if (overlay && !gtk_widget_get_visible(GTK_WIDGET(overlay)))
            gtk_application_window_set_help_overlay(window, nullptr);
    }
}

bool action_enabled(MainWindow* window, GApplication* app, std::string_view detailed_name) {
    // The first dot separates the map from the action: "win.save-file" is looked up as "save-file"
    // in the window. A name without a dot, an unknown prefix or a null owner counts as not
    // enabled.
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
    // Sinking turns the floating reference into one owned here, so the single unref at the end
    // balances it whether or not the action took the value.
    g_variant_ref_sink(value);
    std::string key(name);
    GAction* action = window ? g_action_map_lookup_action(G_ACTION_MAP(window), key.c_str()) : nullptr;
    // Stays null for a missing action and for one without state; both are then passed over
    // silently.
    const GVariantType* type =
        action && G_IS_SIMPLE_ACTION(action) ? g_action_get_state_type(action) : nullptr;
    // GLib rejects a state of another type with a critical warning, so the types are compared
    // first. Setting the state directly does not emit "change-state", so handlers bound with
    // bind_state_change do not run.
    if (type && g_variant_type_equal(type, g_variant_get_type(value)))
        g_simple_action_set_state(G_SIMPLE_ACTION(action), value);
    g_variant_unref(value);
}

}  // namespace

void set_action_state_string(MainWindow* window, std::string_view name, std::string_view value) {
    // Copied to gain the terminating null byte that g_variant_new_string reads up to; the text
    // must be valid UTF-8.
    std::string text(value);
    set_action_state(window, name, g_variant_new_string(text.c_str()));
}

void set_action_state_bool(MainWindow* window, std::string_view name, bool value) {
    set_action_state(window, name, g_variant_new_boolean(value));
}

}  // namespace tessarin::ui
