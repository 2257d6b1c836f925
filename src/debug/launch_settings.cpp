/*
 * Turns the saved launch entries of `debug.toml` into a LaunchSettings and back, one entry for
 * each folder key. Reading fetches the bytes from the configuration folder and parses them, and a
 * failure on the way yields empty settings instead of an error. Writing renders the whole settings
 * again and replaces the file, using the same parser to judge whether the old contents may be
 * overwritten. The parser and the renderer therefore have to agree on key names and value types.
 */
#include "debug/launch_settings.h"

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/paths.h"

namespace tessarin::debug {

namespace {

constexpr std::string_view FILE_NAME = "debug.toml";

base::Error invalid(std::string message) {
    return base::Error(base::ErrorKind::InvalidData, std::move(message));
}

TESSARIN_LOGGER(log, "tessarin::debug::launch_settings");

// Reads one optional key of the entry; a value of another type keeps the
// default and is named in `passed_over`.
template <typename T>
void read_key(const toml::table& entry, std::string_view key, std::string_view where, T& out,
              config::PassedOverList* passed_over) {
    const toml::node* node = entry.get(key);
    if (!node) return;
    // value_exact does not convert, so an integer 1 is not taken as true for a boolean key.
    if (auto value = node->value_exact<T>()) {
        out = *value;
        return;
    }
    if (passed_over)
        passed_over->push_back(
            config::unusable_value(fmt::format("{}{}", where, key), *node,
                                   std::is_same_v<T, bool> ? "not a boolean" : "not a string"));
}

}  // namespace

std::string folder_key(const std::filesystem::path& folder) {
    // TOML text has to be UTF-8 while a path may hold other bytes, so the key serves for lookup
    // and need not turn back into the path.
    return base::make_valid_utf8(folder.native());
}

// Has two grades of trouble: bad syntax or a wrong table shape fails the whole parse, while a
// value of the wrong type costs that value only. Empty input gives empty settings.
base::Result<LaunchSettings> parse_launch_settings(std::string_view bytes,
                                                   config::PassedOverList* passed_over) {
    auto root = config::parse_toml(bytes, FILE_NAME);
    if (!root) return base::fail(root.error());
    config::note_unknown_keys(*root, {"projects"}, "", passed_over);
    LaunchSettings settings;
    const toml::node* projects = root->get("projects");
    if (!projects) return settings;
    const toml::table* table = projects->as_table();
    if (!table) return base::fail(invalid("projects is not a table"));
    for (const auto& [key, node] : *table) {
        const toml::table* entry = node.as_table();
        // Entries already read are dropped too, since the result is either all the settings or an
        // error.
        if (!entry) return base::fail(invalid("an entry of projects is not a table"));
        const std::string where = fmt::format("projects.{}.", config::toml_write::key(key.str()));
        config::note_unknown_keys(*entry, {"program", "arguments", "folder", "stop_at_start", "build_first"},
                                  where, passed_over);
        // Made anew for each entry, so an absent key gets the default and not the previous
        // folder's value.
        Launch launch;
        read_key(*entry, "program", where, launch.program, passed_over);
        read_key(*entry, "arguments", where, launch.arguments, passed_over);
        read_key(*entry, "folder", where, launch.folder, passed_over);
        read_key(*entry, "stop_at_start", where, launch.stop_at_start, passed_over);
        read_key(*entry, "build_first", where, launch.build_first, passed_over);
        settings.projects[std::string(key.str())] = std::move(launch);
    }
    return settings;
}

std::string render_launch_settings(const LaunchSettings& settings) {
    namespace w = config::toml_write;
    std::string out;
    for (const auto& [key, launch] : settings.projects) {
        if (!out.empty()) out += '\n';
        // Quoted because a bare key cannot hold a slash, and an unquoted dot would split the name
        // into nested tables.
        out += "[projects." + w::quote(key) + "]\n";
        out += w::line("program", w::quote(launch.program));
        out += w::line("arguments", w::quote(launch.arguments));
        out += w::line("folder", w::quote(launch.folder));
        // Written bare: a quoted "true" would be a string, which read_key does not accept for a
        // boolean.
        out += w::line("stop_at_start", launch.stop_at_start ? "true" : "false");
        out += w::line("build_first", launch.build_first ? "true" : "false");
    }
    return out;
}

LaunchSettings read_launch_settings() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto bytes = base::read_file(*dir / FILE_NAME);
    if (!bytes) {
        // A file that does not exist is the ordinary state before anything is saved, so it is not
        // reported.
        if (bytes.error().kind != base::ErrorKind::NotFound &&
            config::report_unread_file(FILE_NAME, bytes.error().message))
            log().warn("Ignoring {}: {}", FILE_NAME, bytes.error().message);
        return {};
    }
    config::PassedOverList passed_over;
    auto settings = parse_launch_settings(*bytes, &passed_over);
    if (!settings) {
        if (config::report_unread_file(FILE_NAME, settings.error().message))
            log().warn("Ignoring {}: {}", FILE_NAME, settings.error().message);
        return LaunchSettings{};
    }
    config::report_passed_over(FILE_NAME, passed_over);
    return std::move(*settings);
}

base::Status write_launch_settings(const LaunchSettings& settings) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    auto written = config::replace_state_file(
        *dir, FILE_NAME, render_launch_settings(settings),
        // A value passed over would be lost: the old file is kept then too.
        [](std::string_view old) {
            config::PassedOverList passed_over;
            return parse_launch_settings(old, &passed_over).has_value() && passed_over.empty();
        },
        "debug settings");
    if (!written) return base::fail(written.error());
    return {};
}

}  // namespace tessarin::debug
