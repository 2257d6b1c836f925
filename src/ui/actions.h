#pragma once
// Every command of a main window is a named GIO action ("win.find",
// "win.encoding::utf-8"). This module holds the two action tables of a
// window (the one list of names, parameter types, initial states and
// installation order), how their entries become actions and how a feature
// module binds its handlers to them, the function-key handler of the window,
// and how the accelerators of all commands are installed on the application.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_window.h"

namespace tessarin::ui {

// Runs with the window (alive), the action and the parameter or null.
using ActionHandler = void (*)(MainWindow* window, GSimpleAction* action, GVariant* parameter);

enum class InitialState { None, False, True, String };

// One row of an action table. An entry with a state becomes a stateful
// action. Every entry is installed disabled, so the menu items and keys of a
// command that no module handles stay inert instead of pretending to work;
// binding a handler enables it. A stateful action bound only for
// "change-state" keeps GSimpleAction's default activation (a parameter of
// the state's type is passed to "change-state").
struct ActionEntry {
    const char* name;
    const char* parameter_type = nullptr;  // null or "s"
    InitialState state = InitialState::None;
    const char* state_text = "";  // the initial string of an InitialState::String entry
    // Activating it while a macro is recorded records it as a step.
    bool recorded = false;
};

// The table the window constructor installs first, in installation order.
std::span<const ActionEntry> core_action_entries();
// The table `install_window_actions` installs right after, in its order.
std::span<const ActionEntry> feature_action_entries();

// Adds one entry to the window as "win." + name, disabled. `initial`
// replaces the entry's initial state when given.
void add_action_entry(MainWindow* window, const ActionEntry& entry, GVariant* initial = nullptr);

// Binds a feature's handler to the window's installed action `name` and
// enables it. The connection holds the window weakly: after the window is
// gone an activation does nothing. Binding a name the window lacks is a
// programming error and aborts.
void bind_action(MainWindow* window, std::string_view name, ActionHandler handler);
// The same for a handler that needs only the window.
void bind_action(MainWindow* window, std::string_view name, void (*handler)(MainWindow* window));
// Binds the "change-state" handler of a stateful action and enables it.
void bind_state_change(MainWindow* window, std::string_view name, ActionHandler handler);

// Installs the core table. Called once by the window constructor.
void install_core_actions(MainWindow* window);
// Installs the feature table; the vim-mode state starts from `settings`.
// Called once by the window constructor right after install_core_actions.
void install_window_actions(MainWindow* window, const config::Settings& settings);

// One action a window holds, as it was installed.
struct InstalledAction {
    std::string name;
    bool recorded = false;
};
// The window's actions in installation order: the core table, the feature
// table, then each registered feature's own.
std::vector<InstalledAction> installed_actions(MainWindow* window);

// The names of the window's actions whose activation is recorded into a
// macro, in installation order.
std::vector<std::string> recordable_actions(MainWindow* window);

// Called after a recordable action ran, with its name and the parameter
// printed as annotated GVariant text (none without one).
using ActionRecorder = std::function<void(const std::string& name, std::optional<std::string> parameter)>;
// Connects `recorder` after the own handler of every recordable action of
// the window.
void connect_action_recorder(MainWindow* window, ActionRecorder recorder);

// The capture-phase "key-pressed" handler of the window: F1 to F12 go to
// the first enabled, plain window action bound to them, before the focused
// widget sees the key. Returns whether the key was consumed.
bool dispatch_function_key(MainWindow* window, guint keyval, guint keycode, GdkModifierType state);

// The Control keys vim mode keeps for itself while it is on.
extern const std::array<std::string_view, 14> VIM_RESERVED_KEYS;

// The accelerators in their order, without those vim mode keeps when it is on.
std::vector<std::string> drop_vim_keys(const std::vector<std::string>& accelerators, bool vim_mode);

// Gives every command its effective accelerators (defaults, scripts and
// shortcuts.toml), withholding the vim keys while the application's
// `vim_mode` is on, and clears those of commands no longer named.
void apply_shortcuts(GtkApplication* app);

// Whether "win.{name}" (of the window) or "app.{name}" (of the
// application) exists and is enabled. A name with a target never matches.
bool action_enabled(MainWindow* window, GApplication* app, std::string_view detailed_name);

// Sets a window action's state to the string without running its handlers;
// a missing action is ignored.
void set_action_state_string(MainWindow* window, std::string_view name, std::string_view value);

// The same for a boolean state.
void set_action_state_bool(MainWindow* window, std::string_view name, bool value);

}  // namespace tessarin::ui
