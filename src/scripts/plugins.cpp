/*
 * Turns plugin folders into Script values. load_plugins lists and sorts the folders, reads each
 * manifest up to a limit and hands the text to read_manifest_commands, which has read_command
 * build one Script per table. Trouble comes in two grades: a wrong type or a missing field is an
 * error that costs the plugin all its commands, while an unknown key or value is only noted, in
 * the passed-over list and, except for a bad shortcut, in the command's own `unusable` list.
 * Plugins are read one by one, so one that fails leaves the others loaded.
 */
#include "scripts/plugins.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "config/shortcuts.h"
#include "config/toml_read.h"
#include "text/command_words.h"

namespace tessarin::scripts {

namespace fs = std::filesystem;

namespace {

constexpr const char* MANIFEST_NAME = "plugin.toml";

// Any failure of stat reads as no, be it a missing file or a parent that is no folder, so
// list_plugins can probe plain files without a check of their own.
bool names_regular_file(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

base::Error invalid(std::string message) {
    return base::Error{base::ErrorKind::InvalidData, std::move(message)};
}

std::string expected_text(std::string_view where, std::string_view expected, const toml::node& found) {
    return fmt::format("{}: expected {}, found {}", where, expected, config::toml_type_name(found));
}

// Tells three cases apart: an absent key succeeds with nullopt, a string succeeds with its text,
// another type is an error. Callers test the result first, then the optional inside it.
base::Result<std::optional<std::string>> optional_string(const toml::table& table, std::string_view key,
                                                         std::string_view where) {
    const toml::node* node = table.get(key);
    if (!node) return std::optional<std::string>();
    if (!node->is_string())
        return base::fail(invalid(expected_text(fmt::format("{}.{}", where, key), "a string", *node)));
    return std::optional<std::string>(node->as_string()->get());
}

base::Result<std::vector<std::string>> string_array(const toml::table& table, std::string_view key,
                                                    std::string_view where) {
    std::vector<std::string> items;
    const toml::node* node = table.get(key);
    if (!node) return items;
    const std::string place = fmt::format("{}.{}", where, key);
    if (!node->is_array()) return base::fail(invalid(expected_text(place, "an array of strings", *node)));
    for (const toml::node& item : *node->as_array()) {
        if (!item.is_string()) return base::fail(invalid(expected_text(place, "a string", item)));
        items.push_back(item.as_string()->get());
    }
    return items;
}

// The words of `run`: a command line split as a user writes one, or the
// words as given.
base::Result<std::vector<std::string>> run_words(const toml::node& node, std::string_view where) {
    const std::string refused = fmt::format("{}.run: expected a command line or an array of words, found {}",
                                            where, config::toml_type_name(node));
    // Only the string form is split, and the splitter's error is passed on. Words of an array stay
    // whole: `["sh", "my file"]` is two words.
    if (node.is_string()) return text::split_command_line(node.as_string()->get());
    if (!node.is_array()) return base::fail(invalid(refused));
    std::vector<std::string> words;
    for (const toml::node& item : *node.as_array()) {
        if (!item.is_string()) return base::fail(invalid(refused));
        words.push_back(item.as_string()->get());
    }
    return words;
}

// A relative path runs from the plugin folder; a bare name or an absolute
// path does when the plugin folder holds such a file, else stays as it is.
void resolve_program(std::vector<std::string>& words, const fs::path& plugin_folder) {
    if (words.empty()) return;
    std::string& first = words.front();
    const bool relative_path =
        !first.empty() && !first.starts_with('/') && first.find('/') != std::string::npos;
    // `bin/tidy` becomes `{plugin_folder}/bin/tidy` without a look at the disk, so a missing file
    // shows only when the command is started.
    if (relative_path) {
        first = base::make_valid_utf8((plugin_folder / first).native());
        return;
    }
    // An absolute word is looked for under the plugin folder too.
    const fs::path inside = plugin_folder / fs::path(first).relative_path();
    // relative_path() drops the leading slash, as joining an absolute path would replace the
    // plugin folder instead of extending it. `/usr/bin/sort` is looked for as
    // `{plugin_folder}/usr/bin/sort`, and `sort` as `{plugin_folder}/sort`.
    if (names_regular_file(inside)) first = base::make_valid_utf8(inside.native());
}

base::Result<Script> read_command(const toml::node& node, size_t index, const fs::path& plugin_folder,
                                  config::PassedOverList* passed_over) {
    const std::string where = fmt::format("command[{}]", index);
    if (!node.is_table())
        return base::fail(invalid(expected_text(where, "a table of name, run and its options", node)));
    const toml::table& table = *node.as_table();
    Script script;
    // A key it does not know may be a misspelt `output`, whose default
    // replaces the text: such a command is listed but not run.
    config::note_unknown_keys(table, {"name", "run", "input", "output", "languages", "shortcut", "on"},
                              where + ".", &script.unusable);
    // Passes on the unknown keys found so far. The lambda below adds each later finding to both
    // lists itself, so none is passed on twice.
    if (passed_over) passed_over->insert(passed_over->end(), script.unusable.begin(), script.unusable.end());
    auto unusable = [&](std::string_view key, const toml::node& value, std::string why) {
        script.unusable.push_back(
            config::unusable_value(fmt::format("{}.{}", where, key), value, std::move(why)));
        if (passed_over) passed_over->push_back(script.unusable.back());
    };
    auto name = optional_string(table, "name", where);
    if (!name) return base::fail(name.error());
    if (!*name) return base::fail(invalid(fmt::format("{}: missing field `name`", where)));
    script.name = **name;
    const toml::node* run = table.get("run");
    if (!run) return base::fail(invalid(fmt::format("{}: missing field `run`", where)));
    auto words = run_words(*run, where);
    if (!words) return base::fail(words.error());
    script.command = std::move(*words);
    resolve_program(script.command, plugin_folder);
    auto input = optional_string(table, "input", where);
    if (!input) return base::fail(input.error());
    if (*input) {
        // An unknown word leaves the Script's default in place and marks the command; a wrong type
        // has already returned an error.
        if (auto known = parse_script_input(**input))
            script.input = *known;
        else
            unusable("input", *table.get("input"), "not a known input");
    }
    auto output = optional_string(table, "output", where);
    if (!output) return base::fail(output.error());
    if (*output) {
        if (auto known = parse_script_output(**output))
            script.output = *known;
        else
            unusable("output", *table.get("output"), "not a known output");
    }
    auto languages = string_array(table, "languages", where);
    if (!languages) return base::fail(languages.error());
    script.languages = std::move(*languages);
    auto shortcut = optional_string(table, "shortcut", where);
    if (!shortcut) return base::fail(shortcut.error());
    // An empty shortcut counts as none. A bad one goes to `passed_over` alone, not through the
    // lambda, because an entry in `unusable` would keep the command from running.
    if (*shortcut && !(*shortcut)->empty()) {
        // A key that is none is told as such, not as one taken already.
        if (config::parse_accelerator(**shortcut))
            script.shortcut = **shortcut;
        else if (passed_over)
            passed_over->push_back(
                config::unusable_value(where + ".shortcut", *table.get("shortcut"), "not a shortcut"));
    }
    auto events = string_array(table, "on", where);
    if (!events) return base::fail(events.error());
    script.run_on_save = std::find(events->begin(), events->end(), "save") != events->end();
    // string_array has checked the list by now, so `on` is absent or holds only strings. `["save",
    // "open"]` sets run_on_save and still records `open` as unusable.
    if (const toml::array* on = table.get_as<toml::array>("on"))
        for (const toml::node& event : *on)
            if (event.value<std::string>() != "save") unusable("on", event, "not a known event");
    script.path = plugin_folder / MANIFEST_NAME;
    return script;
}

std::string folder_name(const fs::path& folder) {
    return base::make_valid_utf8(folder.filename().native());
}

}  // namespace

std::vector<fs::path> list_plugins(const fs::path& folder) {
    std::vector<fs::path> plugins;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return plugins;
    // The overload with an error code keeps a failure midway from throwing: the listing ends there
    // and the folders found so far are returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = folder / it->path().filename();
        if (names_regular_file(path / MANIFEST_NAME)) plugins.push_back(path);
    }
    return plugins;
}

// All or nothing: the first command that fails returns its error and drops those already built.
// `passed_over` may have gained entries by then, so load_plugins uses it only after a success.
base::Result<std::vector<Script>> read_manifest_commands(std::string_view toml, const fs::path& plugin_folder,
                                                         config::PassedOverList* passed_over) {
    auto table = config::parse_toml(toml, plugin_folder / MANIFEST_NAME);
    if (!table) return base::fail(table.error());
    // A key out of place (`output` above the first [[command]]) leaves
    // every command in doubt, as one inside a command's table does.
    config::PassedOverList misplaced;
    config::note_unknown_keys(*table, {"name", "command"}, "", &misplaced);
    // Added once here, although every command gets a copy below: with one misplaced key and two
    // commands, `passed_over` gains one entry and so does each `unusable`.
    if (passed_over) passed_over->insert(passed_over->end(), misplaced.begin(), misplaced.end());
    auto plugin = optional_string(*table, "name", "manifest");
    if (!plugin) return base::fail(plugin.error());
    // The folder's name stands in only when `name` is absent; `name = ""` stays empty.
    const std::string plugin_name = plugin->value_or(folder_name(plugin_folder));
    std::vector<Script> commands;
    const toml::node* list = table->get("command");
    // A manifest without commands is a success with an empty list, not a failure.
    if (!list) return commands;
    if (!list->is_array())
        return base::fail(invalid(expected_text("command", "an array of tables ([[command]])", *list)));
    size_t index = 0;
    for (const toml::node& entry : *list->as_array()) {
        auto command = read_command(entry, index++, plugin_folder, passed_over);
        if (!command) return base::fail(command.error());
        command->plugin = plugin_name;
        command->unusable.insert(command->unusable.begin(), misplaced.begin(), misplaced.end());
        commands.push_back(std::move(*command));
    }
    return commands;
}

LoadedPlugins load_plugins(const fs::path& folder) {
    LoadedPlugins loaded;
    std::vector<fs::path> plugins = list_plugins(folder);
    // Listing order is up to the system. The paths share one parent, so this sorts by folder name
    // and fixes the order of commands and failures.
    std::sort(plugins.begin(), plugins.end());
    for (const fs::path& plugin : plugins) {
        auto fail = [&](std::string reason) {
            loaded.failures.emplace_back(folder_name(plugin), std::move(reason));
        };
        // The one extra byte tells a manifest of just the allowed size from a larger one without
        // reading the rest: 1048576 bytes pass, 1048577 are refused.
        auto bytes = base::read_file_start(plugin / MANIFEST_NAME, MAX_MANIFEST_BYTES + 1);
        if (!bytes) {
            fail(bytes.error().message);
            continue;
        }
        if (bytes->size() > MAX_MANIFEST_BYTES) {
            fail("plugin.toml is larger than 1 MiB");
            continue;
        }
        // A new list for each plugin. One that fails leaves the loop before the report, so its
        // failure reason is all that is told of it.
        config::PassedOverList passed_over;
        auto commands = read_manifest_commands(*bytes, plugin, &passed_over);
        if (!commands) {
            fail(commands.error().message);
            continue;
        }
        config::report_passed_over(fmt::format("plugins/{}/{}", folder_name(plugin), MANIFEST_NAME),
                                   passed_over);
        for (Script& command : *commands) loaded.commands.push_back(std::move(command));
    }
    return loaded;
}

}  // namespace tessarin::scripts
