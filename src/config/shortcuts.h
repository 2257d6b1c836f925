#pragma once
// Which keyboard accelerators every command has: the built-in table, the
// shortcuts scripts declare, and the user's changes in shortcuts.toml.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// One row of the built-in table: a detailed action name and its usual
// accelerators (one, or two for zoom-in).
struct DefaultShortcut {
    std::string_view command;
    std::array<std::string_view, 2> accels;

    std::span<const std::string_view> accelerators() const {
        return {accels.data(), accels[1].empty() ? size_t{1} : size_t{2}};
    }
};

extern const std::array<DefaultShortcut, 97> DEFAULT_SHORTCUTS;

// Command name → accelerator texts, in ascending byte order of name.
using ShortcutMap = std::map<std::string, std::vector<std::string>, std::less<>>;
// The user's changes: an entry replaces the command's usual accelerators;
// an empty list takes them all away.
using ShortcutOverrides = ShortcutMap;

// The comparable form of an accelerator text: canonical modifier names
// ("control", "shift", "alt", "meta", "super", "hyper") and the key name in
// lower case.
struct NormalAccelerator {
    std::set<std::string> modifiers;
    std::string key;

    bool operator==(const NormalAccelerator&) const = default;
};

// The normal form of `text`, or none when it is not an accelerator.
std::optional<NormalAccelerator> parse_accelerator(std::string_view text);

// True when both texts parse to the same normal form.
bool same_shortcut(std::string_view a, std::string_view b);

// In the functions below, `scripts` holds the accelerators that scripts and
// plugin commands declare (the application keeps them with its services).

// The command's usual list: its built-in row, else its script's entry,
// else empty.
std::vector<std::string> default_shortcuts(std::string_view command, const ShortcutMap& scripts);

// The command's accelerators once the user's changes apply; never holds
// the reserved "<Control><Shift>u".
std::vector<std::string> effective_shortcuts(const ShortcutOverrides& overrides, std::string_view command,
                                             const ShortcutMap& scripts);

// Every command any source names, in ascending byte order, with its
// effective accelerators (possibly none).
std::vector<std::pair<std::string, std::vector<std::string>>> all_shortcuts(
    const ShortcutOverrides& overrides, const ShortcutMap& scripts);

// Records `accelerators` for the command, or drops its entry when the list
// is exactly its usual one.
void set_shortcut_override(ShortcutOverrides& overrides, std::string_view command,
                           std::vector<std::string> accelerators, const ShortcutMap& scripts);

// The other commands whose effective accelerators include the same
// shortcut as `accelerator`, in ascending byte order.
std::vector<std::string> commands_with_shortcut(const ShortcutOverrides& overrides,
                                                std::string_view accelerator, std::string_view command,
                                                const ShortcutMap& scripts);

// The comment header that begins shortcuts.toml (252 bytes).
extern const std::string_view SHORTCUTS_FILE_HEADER;

// Reads shortcuts.toml's text: every key a command name whose value is an
// array of strings; an entry of another kind is left out, and the command
// keeps its default keys. Text that is not TOML is an error that says what
// and where.
base::Result<ShortcutOverrides> parse_shortcut_overrides(std::string_view text);

// shortcuts.toml's text: the header, then one line per command in the map's
// order, every name quoted.
std::string render_shortcut_overrides(const ShortcutOverrides& overrides);

// Reads shortcuts.toml again. Never fails: a missing file gives an empty
// map silently; an unreadable or invalid one an empty map, said once in the
// log and the status bar; an entry left out is named as passed over.
ShortcutOverrides load_shortcut_overrides();

// Writes the whole map to shortcuts.toml (creating the folder). A file that
// could not be loaded, or one with entries left out, is first kept as
// shortcuts.toml.bak.
base::Status save_shortcut_overrides(const ShortcutOverrides& overrides);

}  // namespace tessarin::config
