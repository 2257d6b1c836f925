/*
 * Works out which keyboard shortcuts each command has and keeps the user's changes to them in
 * shortcuts.toml. A command's list comes from the user's override if there is one, otherwise from
 * the built-in table, otherwise from the scripts map the caller passes in. Accelerators are
 * compared through the normal form parse_accelerator builds, so two spellings of one key
 * combination count as the same. Loading turns the file into an override map and falls back to no
 * overrides when that fails. Saving writes the whole map again, after setting aside a file whose
 * contents the reader could not fully use. The current overrides are not held here: callers own
 * the map and hand it to each function.
 */
#include "config/shortcuts.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>

#include <cerrno>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/safe_save.h"
#include "text/paths.h"

namespace tessarin::config {

// Looked up by linear search on the command name, and the first matching row wins, so a second row
// for the same command would have no effect. The row count is part of the type: a new row needs it
// raised, and removing a row without lowering it would leave an empty row at the end. A row may
// hold several accelerators, as win.zoom-in does.
const std::array<DefaultShortcut, 97> DEFAULT_SHORTCUTS{{
    {"app.quit", {"<Control>q"}},
    {"app.new-window", {"<Control><Shift>n"}},
    {"app.preferences", {"<Control>comma"}},
    {"win.new-file", {"<Control>n"}},
    {"win.open-file", {"<Control>o"}},
    {"win.save-file", {"<Control>s"}},
    {"win.save-file-as", {"<Control><Shift>s"}},
    {"win.print", {"<Control>p"}},
    {"win.close-tab", {"<Control>w"}},
    {"win.find", {"<Control>f"}},
    {"win.find-replace", {"<Control>h"}},
    {"win.find-next", {"F3"}},
    {"win.find-previous", {"<Shift>F3"}},
    {"win.find-in-files", {"<Control><Shift>f"}},
    {"win.replace-in-files", {"<Control><Shift>h"}},
    {"win.show-completions", {"<Control>space"}},
    {"win.signature-help", {"<Control><Shift>space"}},
    {"win.quick-fix", {"<Control>period"}},
    {"win.show-problems", {"<Control><Shift>m"}},
    {"win.spell-check", {"<Shift>F7"}},
    {"win.insert-snippet", {"<Control><Shift>j"}},
    {"win.go-to-file", {"<Control>e"}},
    {"win.open-location", {"<Control>l"}},
    {"win.add-cursor-above", {"<Shift><Alt>Up"}},
    {"win.add-cursor-below", {"<Shift><Alt>Down"}},
    {"win.add-next-occurrence", {"<Alt>j"}},
    {"win.select-all-occurrences", {"<Shift><Alt>j"}},
    {"win.split-selection-into-lines", {"<Shift><Alt>i"}},
    {"win.record-macro", {"<Control><Alt>r"}},
    {"win.play-macro", {"<Control><Alt>k"}},
    {"win.command-palette", {"<Control><Shift>p"}},
    {"win.workspace-symbols", {"<Control>t"}},
    {"win.go-to-definition", {"F12"}},
    {"win.find-references", {"<Shift>F12"}},
    {"win.go-back", {"<Alt>Left"}},
    {"win.rename-symbol", {"<Control><Shift>r"}},
    {"win.format-document", {"<Control><Shift>i"}},
    {"win.goto-line", {"<Control>g"}},
    {"win.toggle-sidebar", {"F9"}},
    {"win.toggle-terminal", {"F4"}},
    {"win.split-horizontal", {"<Control><Alt>Right"}},
    {"win.split-vertical", {"<Control><Alt>Down"}},
    {"win.unsplit", {"<Control><Alt>u"}},
    {"win.focus-other-pane", {"<Control><Alt>o"}},
    {"win.move-to-other-pane", {"<Control><Alt>m"}},
    {"win.next-tab", {"<Control>Page_Down"}},
    {"win.prev-tab", {"<Control>Page_Up"}},
    {"win.undo", {"<Control>z"}},
    {"win.redo", {"<Control><Shift>z"}},
    {"win.cut", {"<Control>x"}},
    {"win.copy", {"<Control>c"}},
    {"win.copy-rich-text", {"<Control><Shift>c"}},
    {"win.paste", {"<Control>v"}},
    {"win.select-all", {"<Control>a"}},
    {"win.duplicate-line", {"<Control>d"}},
    {"win.delete-line", {"<Control><Shift>k"}},
    {"win.move-line-up", {"<Alt>Up"}},
    {"win.move-line-down", {"<Alt>Down"}},
    {"win.toggle-comment", {"<Control>slash"}},
    {"win.indent", {"<Control>bracketright"}},
    {"win.unindent", {"<Control>bracketleft"}},
    {"win.zoom-in", {"<Control>plus", "<Control>equal"}},
    {"win.zoom-out", {"<Control>minus"}},
    {"win.zoom-reset", {"<Control>0"}},
    {"win.text-lowercase", {"<Control><Shift>l"}},
    {"win.text-title-case", {"<Control><Shift>t"}},
    {"win.text-sort-dialog", {"<Control><Alt>s"}},
    {"win.text-process-lines", {"<Control><Alt>p"}},
    {"win.text-columns", {"<Control><Alt>c"}},
    {"win.text-factory", {"<Control><Alt>t"}},
    {"win.text-trim-trailing", {"<Control><Alt>w"}},
    {"win.text-hard-wrap", {"<Control><Alt>q"}},
    {"win.goto-symbol", {"<Control><Shift>o"}},
    {"win.fold-current", {"<Control><Shift>bracketleft"}},
    {"win.unfold-all", {"<Control><Shift>bracketright"}},
    {"win.find-differences", {"<Control><Shift>d"}},
    {"win.build", {"<Control><Shift>b"}},
    {"win.run", {"F5"}},
    {"win.debug-start", {"F6"}},
    {"win.debug-stop", {"<Shift>F6"}},
    {"win.debug-step-over", {"F10"}},
    {"win.debug-step-in", {"F11"}},
    {"win.debug-step-out", {"<Shift>F11"}},
    {"win.toggle-breakpoint", {"<Control>F9"}},
    {"win.stop", {"<Shift>F5"}},
    {"win.next-error", {"F8"}},
    {"win.previous-error", {"<Shift>F8"}},
    {"win.toggle-bookmark", {"<Control>F2"}},
    {"win.next-bookmark", {"F2"}},
    {"win.previous-bookmark", {"<Shift>F2"}},
    {"win.toggle-preview", {"F7"}},
    {"win.focus-mode", {"<Control><Alt>f"}},
    {"win.markup-bold", {"<Control>b"}},
    {"win.markup-italic", {"<Control>i"}},
    {"win.markup-anchor", {"<Control>k"}},
    {"win.markup-close-tag", {"<Control><Shift>period"}},
    {"win.markup-entities", {"<Control><Shift>e"}},
}};

// Put at the top of the text on each save. Its lines must stay TOML comments or blank, because the
// same text goes back through the parser on the next load.
const std::string_view SHORTCUTS_FILE_HEADER =
    "# Keyboard shortcuts changed from Tessarin's own, written by Preferences >\n"
    "# Shortcuts. Each command's shortcuts replace its usual ones; an empty list\n"
    "# takes them away. Shortcuts are written as GTK writes them, such as\n"
    "# \"<Control><Shift>p\" or \"F5\".\n"
    "\n";

namespace {

TESSARIN_LOGGER(log, "tessarin::config::shortcuts");

// Kept free for typing a character by its number.
constexpr std::string_view RESERVED_SHORTCUT = "<Control><Shift>u";

// Fails when there is no configuration folder. Loading treats that as having no overrides, while
// saving passes the error on.
base::Result<std::filesystem::path> shortcuts_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "shortcuts.toml";
}

// Folds only A to Z, whatever the locale, and leaves other bytes alone, so UTF-8 text passes
// through intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Expects lower-case input. The views it returns point at string literals, so they stay valid
// after the temporary string passed in by parse_accelerator is gone. A modifier not listed here
// makes the whole accelerator invalid.
std::optional<std::string_view> canonical_modifier(std::string_view lower) {
    if (lower == "ctl" || lower == "ctrl" || lower == "control" || lower == "primary") return "control";
    if (lower == "shft" || lower == "shift") return "shift";
    if (lower == "alt" || lower == "mod1") return "alt";
    if (lower == "meta") return "meta";
    if (lower == "super") return "super";
    if (lower == "hyper") return "hyper";
    return std::nullopt;
}

// Compares parsed forms rather than text, so "<Ctrl>F5" is found in a list that holds
// "<Primary>f5". An entry that does not parse matches nothing, not even an identical string.
bool contains_shortcut(const std::vector<std::string>& list, std::string_view accelerator) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& a) { return same_shortcut(a, accelerator); });
}

// What reading shortcuts.toml gave, without logging.
struct Loaded {
    // Missing is the starting state, so a reader that returns early without setting one reports an
    // absent file. Overrides are filled in only for Ok; bytes are set for both Invalid and Ok,
    // which lets the saving side keep a copy of text that did not parse.
    enum class State { Missing, Unreadable, Invalid, Ok };
    State state = State::Missing;
    ShortcutOverrides overrides;
    std::string message;
    std::optional<std::string> bytes;  // the file's content when it could be read
    PassedOverList passed_over;
    bool too_large = false;
};

// parse_shortcut_overrides, adding each accelerator that is not one to
// `passed_over` when given; the entry is kept as written.
base::Result<ShortcutOverrides> parse_shortcut_overrides_noting(std::string_view text,
                                                                PassedOverList* passed_over) {
    // Broken TOML syntax fails the whole text, unlike an entry of the wrong kind, which is skipped
    // further down.
    auto table = parse_toml(text, "shortcuts.toml");
    if (!table) return base::fail(table.error());
    ShortcutOverrides map;
    for (auto&& [key, node] : *table) {
        const toml::array* array = node.as_array();
        // An empty array passes this test, as all_of is true for no elements. It has to, since an
        // empty list is how a user takes a command's shortcuts away.
        bool strings = array && std::all_of(array->begin(), array->end(),
                                            [](const toml::node& n) { return n.is_string(); });
        // One bad entry costs its own command's keys only: the others stand.
        if (!strings) {
            if (passed_over)
                passed_over->push_back(
                    unusable_value(std::string(key.str()), node, "not a list of shortcuts"));
            continue;
        }
        std::vector<std::string> list;
        for (const toml::node& n : *array) {
            // Added before it is checked, so a mistyped accelerator stays in the map and is
            // written back on the next save. An entry skipped above is not in the map and would be
            // lost.
            list.push_back(n.as_string()->get());
            if (passed_over && !parse_accelerator(list.back()))
                passed_over->push_back(unusable_value(std::string(key.str()), n, "not a shortcut"));
        }
        map.emplace(std::string(key.str()), std::move(list));
    }
    return map;
}

Loaded read_shortcuts_file(const std::filesystem::path& path) {
    Loaded out;
    // A path that does not exist is not an error: it returns the initial Missing state with no
    // message.
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return out;
    auto bytes = read_config_file(path);
    if (!bytes) {
        out.state = Loaded::State::Unreadable;
        out.message = bytes.error().message;
        // Recorded apart from other read errors because keep_unloadable_file refuses to replace a
        // file that is too large, whereas other unreadable files do not stop a save.
        out.too_large = bytes.error().os_code == EFBIG;
        return out;
    }
    // Stored before parsing, so the text is still available to the caller when the parse below
    // fails.
    out.bytes = std::move(*bytes);
    auto overrides = parse_shortcut_overrides_noting(*out.bytes, &out.passed_over);
    if (!overrides) {
        out.state = Loaded::State::Invalid;
        out.message = std::move(overrides.error().message);
        return out;
    }
    out.state = Loaded::State::Ok;
    out.overrides = std::move(*overrides);
    return out;
}

// A shortcuts file that could not be loaded is about to be replaced: keep
// the user's text beside it first, once.
base::Status keep_unloadable_file(const std::filesystem::path& path) {
    // Reads the file afresh instead of relying on an earlier load, so what counts is the content
    // on disk at the moment of saving.
    Loaded existing = read_shortcuts_file(path);
    if (existing.state == Loaded::State::Missing) return {};
    // Too large to keep a copy of here; the user's text is not written over.
    if (existing.too_large)
        return base::fail(base::ErrorKind::Unsupported,
                          fmt::format("shortcuts.toml was not written over: {}", existing.message));
    // A loaded file loses what its reader passed over when written again.
    if (existing.state == Loaded::State::Ok && existing.passed_over.empty()) return {};
    if (!existing.bytes) return {};  // nothing could be read, so nothing can be kept
    auto backup = keep_unloadable_copy(path, *existing.bytes, "shortcuts");
    // An error here reaches save_shortcut_overrides, which then stops before writing, so the
    // user's text is not replaced without a copy.
    if (!backup) return base::fail(backup.error());
    if (*backup) log().warn("Kept the shortcuts file that could not be loaded as {}", (*backup)->string());
    return {};
}

// Key names match whatever their case ("f5", "page_up"), as the rest of
// an accelerator does, so the toolkit's names are gathered once, folded.
bool known_key_name(std::string_view name) {
    // The exact spelling is tried first, so a correctly written name such as "F5" does not need
    // the folded set. That set is built once, on the first name that misses, and reused
    // afterwards.
    if (gdk_keyval_from_name(std::string(name).c_str()) != GDK_KEY_VoidSymbol) return true;
    static const std::set<std::string> folded = [] {
        std::set<std::string> names;
        auto add_range = [&names](guint first, guint last) {
            // Values without a symbolic name come back as hexadecimal text; these are left out so
            // that "0x..." is not accepted as a key name.
            for (guint key = first; key <= last; ++key)
                if (const char* n = gdk_keyval_name(key); n && !g_str_has_prefix(n, "0x"))
                    names.insert(base::lower_case(n));
        };
        add_range(0x20, 0xffff);
        add_range(0x1008ff00, 0x1008ffff);  // media and other vendor keys
        return names;
    }();
    return folded.count(base::lower_case(name)) > 0;
}

}  // namespace

// Reads leading "<...>" groups as modifiers and takes whatever follows as the key. Modifiers go
// into a set under one canonical name and the key is lower-cased, so "<Shift><Ctrl>P" and
// "<Control><Shift>p" give equal results, and a repeated modifier changes nothing. Gives nullopt
// for an unclosed or empty group, an unknown modifier, a missing key or an unknown key name.
std::optional<NormalAccelerator> parse_accelerator(std::string_view text) {
    NormalAccelerator out;
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '<') {
        // Any "<" at the front is taken as the start of a modifier, so that key has to be written
        // by name, as "less".
        size_t close = rest.find('>');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        auto modifier = canonical_modifier(ascii_lower(rest.substr(1, close - 1)));
        if (!modifier) return std::nullopt;
        out.modifiers.emplace(*modifier);
        rest.remove_prefix(close + 1);
    }
    if (rest.empty()) return std::nullopt;
    // A key name the toolkit does not know ("Retrun") binds no key at all;
    // a single character stands for its own key.
    const bool one_character = g_utf8_strlen(rest.data(), gssize(rest.size())) == 1;
    if (!one_character && !known_key_name(rest)) return std::nullopt;
    out.key = base::lower_case(rest);
    return out;
}

// False when either side does not parse, so an invalid accelerator is not even the same as itself.
bool same_shortcut(std::string_view a, std::string_view b) {
    auto pa = parse_accelerator(a);
    if (!pa) return false;
    auto pb = parse_accelerator(b);
    return pb && *pa == *pb;
}

// The built-in table comes first: a script entry with the same name as a built-in command is not
// consulted. An unknown command gives an empty list.
std::vector<std::string> default_shortcuts(std::string_view command, const ShortcutMap& scripts) {
    for (const DefaultShortcut& row : DEFAULT_SHORTCUTS) {
        if (row.command != command) continue;
        auto accels = row.accelerators();
        return std::vector<std::string>(accels.begin(), accels.end());
    }
    if (auto it = scripts.find(command); it != scripts.end()) return it->second;
    return {};
}

// An override replaces the usual list as a whole. For win.zoom-in, usually "<Control>plus" and
// "<Control>equal", an override of "<Control>equal" and "<Control>8" gives "<Control>8", then
// "<Control>equal"; "<Control>plus" is gone. An empty override gives no shortcuts.
std::vector<std::string> effective_shortcuts(const ShortcutOverrides& overrides, std::string_view command,
                                             const ShortcutMap& scripts) {
    std::vector<std::string> usual = default_shortcuts(command, scripts);
    std::vector<std::string> result;
    if (auto it = overrides.find(command); it != overrides.end()) {
        // The user's new accelerators first, then those it kept.
        std::vector<std::string> kept;
        for (const std::string& a : it->second) {
            // Passed over when read: binds nothing, so it takes nothing away.
            if (!parse_accelerator(a)) continue;
            (contains_shortcut(usual, a) ? kept : result).push_back(a);
        }
        result.insert(result.end(), kept.begin(), kept.end());
        // A list of nothing but mistakes keeps the usual keys rather than none.
        const bool only_mistakes = !it->second.empty() && result.empty();
        if (only_mistakes) result = std::move(usual);
    } else {
        result = std::move(usual);
    }
    // Applies to every source, so neither an override, a script nor the built-in table can bind
    // the reserved shortcut.
    std::erase_if(result, [](const std::string& a) { return same_shortcut(a, RESERVED_SHORTCUT); });
    return result;
}

// Covers the union of built-in, script and overridden commands, each once and sorted by name.
// Commands with no shortcuts appear with an empty list, and so do names found only in the
// overrides.
std::vector<std::pair<std::string, std::vector<std::string>>> all_shortcuts(
    const ShortcutOverrides& overrides, const ShortcutMap& scripts) {
    std::set<std::string, std::less<>> names;
    for (const DefaultShortcut& row : DEFAULT_SHORTCUTS) names.emplace(row.command);
    for (const auto& [name, _] : scripts) names.insert(name);
    for (const auto& [name, _] : overrides) names.insert(name);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    out.reserve(names.size());
    for (const std::string& name : names)
        out.emplace_back(name, effective_shortcuts(overrides, name, scripts));
    return out;
}

void set_shortcut_override(ShortcutOverrides& overrides, std::string_view command,
                           std::vector<std::string> accelerators, const ShortcutMap& scripts) {
    // Compared as exact text and in order, so the usual keys in another spelling or order are
    // stored as an override. Dropping the entry on a match keeps the file to real changes and lets
    // the command follow later changes to its defaults.
    if (accelerators == default_shortcuts(command, scripts)) {
        if (auto it = overrides.find(command); it != overrides.end()) overrides.erase(it);
        return;
    }
    overrides.insert_or_assign(std::string(command), std::move(accelerators));
}

// Finds the other commands that a shortcut would clash with, leaving out the given command itself.
// It searches effective lists, so a default the user has replaced is no clash, and the reserved
// shortcut is reported for no command.
std::vector<std::string> commands_with_shortcut(const ShortcutOverrides& overrides,
                                                std::string_view accelerator, std::string_view command,
                                                const ShortcutMap& scripts) {
    std::vector<std::string> out;
    if (!parse_accelerator(accelerator)) return out;
    for (auto& [name, accels] : all_shortcuts(overrides, scripts)) {
        if (name == command) continue;
        if (contains_shortcut(accels, accelerator)) out.push_back(name);
    }
    return out;
}

base::Result<ShortcutOverrides> parse_shortcut_overrides(std::string_view text) {
    return parse_shortcut_overrides_noting(text, nullptr);
}

// An empty map gives the header alone, which loads again as no overrides.
std::string render_shortcut_overrides(const ShortcutOverrides& overrides) {
    std::string text(SHORTCUTS_FILE_HEADER);
    // Command names hold dots, so they are always quoted keys.
    for (const auto& [command, accels] : overrides)
        text += fmt::format("{} = {}\n", toml_write::quote(command), toml_write::string_array(accels));
    return text;
}

ShortcutOverrides load_shortcut_overrides() {
    // Without a configuration folder there is no shortcuts file to read.
    auto path_or = shortcuts_path();
    if (!path_or) return {};
    const std::filesystem::path path = *path_or;
    Loaded loaded = read_shortcuts_file(path);
    if (loaded.state == Loaded::State::Invalid || loaded.state == Loaded::State::Unreadable) {
        // The warning is logged only when report_unread_file returns true; the overrides are
        // dropped either way.
        if (report_unread_file("shortcuts.toml", loaded.message))
            log().warn("Ignoring {}: {}", path.string(), loaded.message);
        return {};
    }
    // Also reached for a missing file, with an empty list.
    report_passed_over("shortcuts.toml", loaded.passed_over);
    // The explicit move is needed because returning a member of a local object would otherwise
    // copy the map.
    return std::move(loaded.overrides);
}

// The order matters: the folder must exist before anything is written into it, and the old file
// must be set aside before safe_save replaces it. A failure at any step returns its error and
// skips the rest.
base::Status save_shortcut_overrides(const ShortcutOverrides& overrides) {
    auto path_or = shortcuts_path();
    if (!path_or) return base::fail(path_or.error());
    const std::filesystem::path path = *path_or;
    if (auto made = create_config_folder(path.parent_path()); !made) return made;
    std::string text = render_shortcut_overrides(overrides);
    if (auto kept = keep_unloadable_file(path); !kept) return kept;
    return text::safe_save(path, text);
}

}  // namespace tessarin::config
