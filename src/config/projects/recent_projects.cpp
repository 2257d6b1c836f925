/*
 * Turns the list of recently opened project paths into JSON text and back, and keeps it in one
 * file in the configuration folder. Parsing is all or nothing: one bad entry rejects the whole
 * text, and loading then gives an empty list. Saving renders the full list before the old file is
 * touched, and reuses the parser to tell whether that old file could have been loaded. A change is
 * a load, with_recent_project on the result, then a save, since no list stays in memory here
 * between calls.
 */
#include "config/projects/recent_projects.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/log.h"
#include "config/config_file.h"
#include "config/strict_json.h"
#include "config/toml_write.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::config::projects::recent_projects");

constexpr const char* FILE_NAME = "recent_projects.json";
constexpr const char* KEY = "projects";

}  // namespace

std::optional<std::vector<fs::path>> parse_recent_projects(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    // Other members may repeat, as they are skipped; "projects" given twice
    // leaves no way to tell which list is meant.
    int seen = 0;
    // Depth 1 is a key of the outermost object, so a "projects" key nested inside a skipped member
    // is not counted. Returning true keeps each parsed value.
    auto count_key = [&seen](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == KEY) ++seen;
        return true;
    };
    nlohmann::json value =
        nlohmann::json::parse(text.begin(), text.end(), count_key, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error shows up as a discarded value. Requiring exactly one key
    // also means the [] below finds a member and never inserts a null one.
    if (value.is_discarded() || !value.is_object() || seen != 1) return std::nullopt;
    const nlohmann::json& list = value[KEY];
    if (!list.is_array()) return std::nullopt;
    std::vector<fs::path> projects;
    projects.reserve(list.size());
    for (const auto& entry : list) {
        if (!entry.is_string()) return std::nullopt;
        const std::string& path = entry.get_ref<const std::string&>();
        if (path.find('\0') != std::string::npos) return std::nullopt;
        projects.emplace_back(path);
    }
    return projects;
}

base::Result<std::string> render_recent_projects(const std::vector<fs::path>& projects) {
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& project : projects) {
        // One such path fails the whole list, so a save stops before it replaces anything.
        if (!toml_write::is_valid_utf8(project.native()))
            return base::fail(base::ErrorKind::InvalidData, "path contains invalid UTF-8 characters");
        list.push_back(project.native());
    }
    nlohmann::json record = nlohmann::json::object();
    record[KEY] = std::move(list);
    return render_json(record);
}

std::vector<fs::path> load_recent_projects() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto text = base::read_file(*dir / FILE_NAME);
    if (!text) return {};
    return parse_recent_projects(*text).value_or(std::vector<fs::path>{});
}

base::Status save_recent_projects(const std::vector<fs::path>& projects) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    auto bytes = render_recent_projects(projects);
    if (!bytes) return base::fail(bytes.error());
    auto replaced = replace_state_file(
        *dir, FILE_NAME, *bytes, [](std::string_view old) { return parse_recent_projects(old).has_value(); },
        "recent projects");
    if (!replaced) return base::fail(replaced.error());
    if (*replaced)
        log().warn("Kept the recent projects file that could not be loaded as {}", (*replaced)->string());
    return {};
}

std::vector<fs::path> with_recent_project(std::vector<fs::path> projects, const fs::path& project) {
    // Removal comes before the insertion, which would otherwise be undone by it. With ten entries,
    // a new project makes eleven and the last is cut; one already listed only moves to the front,
    // and nothing is lost.
    std::erase_if(projects, [&](const fs::path& listed) { return text::same_components(listed, project); });
    projects.insert(projects.begin(), project);
    if (projects.size() > RECENT_PROJECTS_LIMIT) projects.resize(RECENT_PROJECTS_LIMIT);
    return projects;
}

}  // namespace tessarin::config
