#pragma once
// Every command of a main window is a named GIO action ("win.find",
// "win.encoding::utf-8"). Each feature module installs its own commands from
// a small table of entries (name, parameter type, initial state) and binds
// its handlers to them; this module turns entries into actions, keeps the
// window's installation order, holds the function-key handler of the window,
// and installs the accelerators of all commands on the application.

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window/main_window.h"

namespace tessarin::ui {

// Runs with the window (alive), the action and the parameter or null.
using ActionHandler = void (*)(MainWindow* window, GSimpleAction* action, GVariant* parameter);

enum class InitialState { None, False, True, String };

// One row of a module's action table. An entry with a state becomes a
// stateful action. Every entry is installed disabled and binding a handler
// enables it, so a command whose handler is missing stays inert instead of
// pretending to work. A stateful action bound only for
// "change-state" keeps GSimpleAction's default activation (a parameter of
// the state's type is passed to "change-state").
struct ActionEntry {
    const char* name;
    const char* parameter_type = nullptr;  // null or "s"
    InitialState state = InitialState::None;
    const char* state_text = "";  // the initial string of an InitialState::String entry
    // Activating it while a macro is recorded records it as a step.
    bool recorded = false;
    // It acts on the current document: its text, its carets, its tab. Its
    // accelerator runs it only while the keyboard is in a document's text
    // (ui/window/focused_keys.h); the menu and the palette run it from
    // anywhere. Every recorded command is one.
    bool on_document = false;
};

constexpr ActionEntry plain_action(const char* name) {
    return ActionEntry{name, nullptr, InitialState::None, "", false, false};
}
constexpr ActionEntry recorded_action(const char* name) {
    return ActionEntry{name, nullptr, InitialState::None, "", true, true};
}
constexpr ActionEntry document_action(const char* name) {
    return ActionEntry{name, nullptr, InitialState::None, "", false, true};
}
constexpr ActionEntry flag_action(const char* name, bool initial) {
    return ActionEntry{name, nullptr, initial ? InitialState::True : InitialState::False, "", false, false};
}
constexpr ActionEntry string_action(const char* name) {
    return ActionEntry{name, "s", InitialState::None, "", false, false};
}
constexpr ActionEntry radio_action(const char* name, const char* initial) {
    return ActionEntry{name, "s", InitialState::String, initial, false, false};
}

// One command a feature installs through its window's shell
// (WindowShell::add_commands): its entry, and its handler, which needs only
// the window.
struct WindowCommand {
    ActionEntry entry;
    void (*run)(MainWindow* window);
};

// Adds one entry to the window as "win." + name, disabled. `initial`
// replaces the entry's initial state when given.
void add_action_entry(MainWindow* window, const ActionEntry& entry, GVariant* initial = nullptr);
// Adds a module's table, in its order.
void add_action_entries(MainWindow* window, std::span<const ActionEntry> entries);

// Binds a feature's handler to the window's installed action `name` and
// enables it. The connection holds the window weakly: after the window is
// gone an activation does nothing. Binding a name the window lacks (not
// installed first) is a programming error and aborts.
void bind_action(MainWindow* window, std::string_view name, ActionHandler handler);
// The same for a handler that needs only the window.
void bind_action(MainWindow* window, std::string_view name, void (*handler)(MainWindow* window));
// Binds the "change-state" handler of a stateful action and enables it.
void bind_state_change(MainWindow* window, std::string_view name, ActionHandler handler);

// One action a window holds, as it was installed.
struct InstalledAction {
    std::string name;
    bool recorded = false;
    bool on_document = false;
};
// The window's actions in installation order: the window's own, then each
// registered feature's, in the application's order.
std::vector<InstalledAction> installed_actions(MainWindow* window);

// Whether the window's action `name` (no prefix, no target) was installed
// as acting on the document.
bool acts_on_document(MainWindow* window, std::string_view name);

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

// The accelerators in their order, without those equal to a reserved key.
std::vector<std::string> drop_reserved_keys(const std::vector<std::string>& accelerators,
                                            const std::vector<std::string>& reserved);

// Gives every command its effective accelerators (defaults, those features
// contribute such as the scripts', and shortcuts.toml), withholding the keys
// features keep while they are on (ui/window/shortcut_contributors.h), and
// clears those of commands no longer named.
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
