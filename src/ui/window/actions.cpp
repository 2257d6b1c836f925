/*
 * Installs a window's named actions, connects handlers to them and sets the application's keyboard
 * accelerators from the configured shortcuts. An action is added disabled and noted in a list kept
 * on its window; binding looks it up by name, connects a handler and enables it, so adding has to
 * come before binding. The same list answers which actions can be recorded or act on the document.
 * Accelerators belong to the whole application, and applying them again also clears those of
 * commands that have since dropped out.
 */
#include "ui/window/actions.h"

#include <algorithm>
#include <set>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "ui/window/services.h"
#include "ui/window/shortcut_contributors.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::window::actions");

using WeakWindow = base::WeakRef<MainWindow>;

// The variants returned are floating, and the new action takes them over. Null means an action
// without state.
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
    // The window owns its action map, which owns the action, which owns this handler; a strong
    // reference here would close that circle and the window would never be freed.
    WeakWindow weak(window);
    base::connect<void(GSimpleAction*, GVariant*)>(action, signal,
                                                   [weak, handler](GSimpleAction* a, GVariant* parameter) {
                                                       // The locked reference keeps the window alive until
                                                       // the handler returns, even when the handler closes
                                                       // it.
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

namespace {

// The list is attached to the window object under this key, so each window has its own.
const base::ObjectSlot<std::vector<InstalledAction>> INSTALLED{"tessarin-installed-actions"};

}  // namespace

// `initial`, when given, takes the place of the entry's own initial state. The action stays
// disabled until a bind function connects a handler, so menu items and keys for an unbound action
// do nothing.
void add_action_entry(MainWindow* window, const ActionEntry& entry, GVariant* initial) {
    // A recorded action counts as acting on the document even when its entry does not say so.
    INSTALLED.get(window).push_back(
        InstalledAction{entry.name, entry.recorded, entry.on_document || entry.recorded});
    const GVariantType* parameter = entry.parameter_type ? G_VARIANT_TYPE(entry.parameter_type) : nullptr;
    GVariant* state = initial ? initial : initial_state(entry);
    GSimpleAction* action = state ? g_simple_action_new_stateful(entry.name, parameter, state)
                                  : g_simple_action_new(entry.name, parameter);
    g_simple_action_set_enabled(action, FALSE);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
    // The action map holds its own reference, so the one from creation is dropped.
    g_object_unref(action);
}

void add_action_entries(MainWindow* window, std::span<const ActionEntry> entries) {
    for (const ActionEntry& entry : entries) add_action_entry(window, entry);
}

namespace {

// The window's installed action of that name; binding one not installed is
// a programming error.
GSimpleAction* installed_action(MainWindow* window, std::string_view name) {
    // GLib needs a terminated string, which a string_view does not promise; hence the copy, here
    // and in the other lookups.
    const std::string key(name);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), key.c_str());
    // g_error logs the message and aborts the program, so the callers can use the result without a
    // check.
    if (!action || !G_IS_SIMPLE_ACTION(action)) g_error("No window action \"%s\" to bind", key.c_str());
    return G_SIMPLE_ACTION(action);
}

// Can be called for "activate" and for "change-state" on the same action; the handlers add up, and
// enabling twice does no harm.
void bind(MainWindow* window, std::string_view name, const char* signal, ActionHandler handler) {
    GSimpleAction* action = installed_action(window, name);
    connect_handler(action, signal, window, handler);
    g_simple_action_set_enabled(action, TRUE);
}

}  // namespace

void bind_action(MainWindow* window, std::string_view name, ActionHandler handler) {
    bind(window, name, "activate", handler);
}

// For handlers that need neither the action nor its parameter. The window is held weakly, as in
// connect_handler.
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

// Once a handler is connected, GSimpleAction no longer stores a requested state by itself: the
// handler has to set the state, or the action keeps its old one.
void bind_state_change(MainWindow* window, std::string_view name, ActionHandler handler) {
    bind(window, name, "change-state", handler);
}

// Returns a copy, so the caller may go on adding actions while it walks the result. A null window
// or one without a list gives an empty vector.
std::vector<InstalledAction> installed_actions(MainWindow* window) {
    const auto* installed = window ? INSTALLED.find(window) : nullptr;
    return installed ? *installed : std::vector<InstalledAction>{};
}

bool acts_on_document(MainWindow* window, std::string_view name) {
    const auto* installed = window ? INSTALLED.find(window) : nullptr;
    if (!installed) return false;
    return std::any_of(installed->begin(), installed->end(), [&](const InstalledAction& action) {
        return action.on_document && action.name == name;
    });
}

std::vector<std::string> recordable_actions(MainWindow* window) {
    std::vector<std::string> names;
    for (const InstalledAction& action : installed_actions(window))
        if (action.recorded) names.push_back(action.name);
    return names;
}

// Covers only the actions installed by the time of the call, so it belongs after the last
// add_action_entries. All the handlers share one recorder, which lives until the last of them is
// disconnected.
void connect_action_recorder(MainWindow* window, ActionRecorder recorder) {
    auto shared = std::make_shared<ActionRecorder>(std::move(recorder));
    for (const std::string& name : recordable_actions(window)) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name.c_str());
        if (!action || !G_IS_SIMPLE_ACTION(action)) continue;
        base::connect<void(GSimpleAction*, GVariant*)>(
            action, "activate",
            [shared, name](GSimpleAction*, GVariant* parameter) {
                std::optional<std::string> text;
                // Printed with type annotations, so that parsing the text gives back the same
                // type: an unsigned 5 becomes "uint32 5", not "5". An action without a parameter
                // passes no text at all.
                if (parameter) text = base::take_string(g_variant_print(parameter, TRUE));
                (*shared)(name, std::move(text));
            },
            true);
    }
}

// Finds the window action a function key stands for and activates it directly, returning true only
// when one was activated. Keys outside F1 to F12 are left to others.
bool dispatch_function_key(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval < GDK_KEY_F1 || keyval > GDK_KEY_F12) return false;
    if (!window) return false;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app) return false;
    // The mask drops lock states such as Caps Lock, which would otherwise keep the name from
    // matching: Shift+F3 with Caps Lock on still gives "<Shift>F3".
    std::string accel = base::take_string(
        gtk_accelerator_name(keyval, GdkModifierType(state & gtk_accelerator_get_default_mod_mask())));
    base::GStrvPtr names(gtk_application_get_actions_for_accel(app, accel.c_str()));
    for (char** it = names.get(); it && *it; ++it) {
        std::string_view detailed(*it);
        if (!detailed.starts_with("win.")) continue;
        std::string rest(detailed.substr(4));
        // The activation below passes no parameter, so names that carry a target, such as
        // "win.mode::x" or "win.mode(1)", are passed over.
        if (has_target(rest)) continue;
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), rest.c_str());
        // A missing or disabled action does not end the search: the next action with the same
        // accelerator gets its chance.
        if (!action || !g_action_get_enabled(action)) continue;
        g_action_group_activate_action(G_ACTION_GROUP(window), rest.c_str(), nullptr);
        return true;
    }
    return false;
}

// Keeps the order of what remains, which matters because menus show the first accelerator. What
// counts as equal is left to config::same_shortcut, not to a comparison of the spelling.
std::vector<std::string> drop_reserved_keys(const std::vector<std::string>& accelerators,
                                            const std::vector<std::string>& reserved) {
    if (reserved.empty()) return accelerators;
    std::vector<std::string> kept;
    for (const std::string& accel : accelerators) {
        bool kept_back = std::any_of(reserved.begin(), reserved.end(),
                                     [&](std::string_view key) { return config::same_shortcut(accel, key); });
        if (!kept_back) kept.push_back(accel);
    }
    return kept;
}

namespace {

// Only the verdict is wanted, but a successful parse hands over a new name and perhaps a target,
// and both have to be released. After a failed parse there is nothing to free.
bool is_detailed_action_name(const std::string& text) {
    char* name = nullptr;
    GVariant* target = nullptr;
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
    if (!(mods & GDK_SHIFT_MASK)) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (!display || !gdk_display_map_keyval(display, key, &keys, &count)) return std::nullopt;
    std::optional<std::string> form;
    for (int i = 0; i < count && !form; ++i) {
        guint shifted = 0;
        // Level 0 is what the key gives without Shift. On a US layout bracketleft sits there and
        // Shift turns it into braceleft, so a "<Control><Shift>braceleft" form is added. A
        // shortcut already written with braceleft sits on level 1 there and gets no second form.
        if (keys[i].level != 0 ||
            !gdk_display_translate_key(display, keys[i].keycode, GDK_SHIFT_MASK, keys[i].group, &shifted,
                                       nullptr, nullptr, nullptr))
            continue;
        // Letters match in either case already.
        if (gdk_keyval_to_lower(shifted) != gdk_keyval_to_lower(key))
            form = base::take_string(gtk_accelerator_name(shifted, mods));
    }
    // The array belongs to the caller once the mapping has succeeded, so every way out of the loop
    // has to pass here.
    g_free(keys);
    return form;
}

}  // namespace

// Can be run again at any time, such as after the shortcuts change: each command's list is
// replaced, not added to. Without services there are no reserved or contributed keys, and
// accelerators of commands that dropped out stay as they were.
void apply_shortcuts(GtkApplication* app) {
    Services* services = ui::services(G_APPLICATION(app));
    std::vector<std::string> reserved;
    config::ShortcutMap contributed;
    if (services) {
        reserved = reserved_keys(*services);
        contributed = contributed_shortcuts(*services);
    }
    std::set<std::string> applied;
    for (auto& [command, accels] : config::all_shortcuts(config::load_shortcut_overrides(), contributed)) {
        // shortcuts.toml is edited by hand: GTK aborts on a name that is not
        // a detailed action name, and refuses a command's whole list for one
        // accelerator it cannot read.
        if (!is_detailed_action_name(command)) continue;
        std::vector<std::string> kept = drop_reserved_keys(accels, reserved);
        // Borrows the characters of `kept` and `shifted`, so neither vector may change between
        // filling this list and handing it to GTK.
        std::vector<const char*> list;
        // After the given accelerators, so that menus still show the first.
        std::vector<std::string> shifted;
        shifted.reserve(kept.size());
        for (auto& accel : kept) {
            guint key = 0;
            GdkModifierType mods{};
            // Leaves out the one unreadable accelerator and keeps the command's others.
            if (!gtk_accelerator_parse(accel.c_str(), &key, &mods)) continue;
            list.push_back(accel.c_str());
            if (auto form = shifted_form(key, mods)) shifted.push_back(std::move(*form));
        }
        for (auto& form : shifted) list.push_back(form.c_str());
        // GTK reads up to the null. A list holding nothing else clears the command's accelerators,
        // which is how a command with no keys left loses its old ones.
        list.push_back(nullptr);
        gtk_application_set_accels_for_action(app, command.c_str(), list.data());
        // Noted even when the list was empty, since the command has been dealt with and needs no
        // clearing below.
        applied.insert(command);
    }
    if (services) {
        const char* none[] = {nullptr};
        std::set<std::string>& before = applied_shortcut_actions(*services);
        // With win.a and win.b applied last time and only win.a now, win.b is cleared here. The
        // old set must be read before it is replaced in the next step.
        for (auto& old : before)
            if (!applied.count(old)) gtk_application_set_accels_for_action(app, old.c_str(), none);
        before = std::move(applied);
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

// Splits at the first dot: "win.save" asks the window for "save", "app.quit" the application for
// "quit". A name without a dot, another prefix, a null owner or an unknown action all give false.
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
    // Turns the floating reference into one owned here, so the value can be inspected and is
    // released on every path, whether or not an action takes it.
    g_variant_ref_sink(value);
    std::string key(name);
    GAction* action = window ? g_action_map_lookup_action(G_ACTION_MAP(window), key.c_str()) : nullptr;
    const GVariantType* type =
        action && G_IS_SIMPLE_ACTION(action) ? g_action_get_state_type(action) : nullptr;
    // GSimpleAction accepts only a state of its own type, so a missing action, a stateless one or
    // another type leaves things unchanged. Setting the state directly does not emit
    // "change-state", so handlers from bind_state_change do not run and cannot call back into
    // here.
    if (type && g_variant_type_equal(type, g_variant_get_type(value)))
        g_simple_action_set_state(G_SIMPLE_ACTION(action), value);
    g_variant_unref(value);
}

}  // namespace

// `value` must be valid UTF-8, as GVariant strings require.
void set_action_state_string(MainWindow* window, std::string_view name, std::string_view value) {
    std::string text(value);
    set_action_state(window, name, g_variant_new_string(text.c_str()));
}

void set_action_state_bool(MainWindow* window, std::string_view name, bool value) {
    set_action_state(window, name, g_variant_new_boolean(value));
}

}  // namespace tessarin::ui
