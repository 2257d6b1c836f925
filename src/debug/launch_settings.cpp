#include "debug/launch_settings.h"

#include <fmt/format.h>

#include "base/file_io.h"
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

// Reads one optional key of the entry; false when present with another type.
template <typename T>
bool read_key(const toml::table& entry, std::string_view key, T& out) {
    const toml::node* node = entry.get(key);
    if (!node) return true;
    auto value = node->value_exact<T>();
    if (!value) return false;
    out = *value;
    return true;
}

}  // namespace

std::string folder_key(const std::filesystem::path& folder) {
    return base::make_valid_utf8(folder.native());
}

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
        if (!entry) return base::fail(invalid("an entry of projects is not a table"));
        config::note_unknown_keys(*entry, {"program", "arguments", "folder", "stop_at_start", "build_first"},
                                  fmt::format("projects.{}.", config::toml_write::key(key.str())),
                                  passed_over);
        Launch launch;
        if (!read_key(*entry, "program", launch.program) ||
            !read_key(*entry, "arguments", launch.arguments) || !read_key(*entry, "folder", launch.folder) ||
            !read_key(*entry, "stop_at_start", launch.stop_at_start) ||
            !read_key(*entry, "build_first", launch.build_first)) {
            return base::fail(invalid("a value of an entry has the wrong type"));
        }
        settings.projects[std::string(key.str())] = std::move(launch);
    }
    return settings;
}

std::string render_launch_settings(const LaunchSettings& settings) {
    namespace w = config::toml_write;
    std::string out;
    for (const auto& [key, launch] : settings.projects) {
        if (!out.empty()) out += '\n';
        out += "[projects." + w::quote(key) + "]\n";
        out += w::line("program", w::quote(launch.program));
        out += w::line("arguments", w::quote(launch.arguments));
        out += w::line("folder", w::quote(launch.folder));
        out += w::line("stop_at_start", launch.stop_at_start ? "true" : "false");
        out += w::line("build_first", launch.build_first ? "true" : "false");
    }
    return out;
}

LaunchSettings read_launch_settings() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto bytes = base::read_file(*dir / FILE_NAME);
    if (!bytes) return {};
    config::PassedOverList passed_over;
    auto settings = parse_launch_settings(*bytes, &passed_over);
    if (!settings) return LaunchSettings{};
    config::report_passed_over(FILE_NAME, passed_over);
    return std::move(*settings);
}

base::Status write_launch_settings(const LaunchSettings& settings) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    auto written = config::replace_state_file(
        *dir, FILE_NAME, render_launch_settings(settings),
        [](std::string_view old) { return parse_launch_settings(old).has_value(); }, "debug settings");
    if (!written) return base::fail(written.error());
    return {};
}

}  // namespace tessarin::debug
