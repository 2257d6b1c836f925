/*
 * Reads and writes project files, and keeps a record of the projects whose commands have been
 * approved. parse_project_noting turns text into a Project for both parse_project and
 * read_project_file, and render_project makes the text for write_project_file. Approvals live
 * apart, in one JSON file in the config folder that maps a project file's path to a fingerprint of
 * its folder and commands. write_project_file can add an entry once the project is saved, and
 * commands_for_running gives out the commands only while that entry still matches. Each check
 * loads the approvals again, so nothing has to be kept in step in memory.
 */
#include "config/project.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/excerpt.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/strict_json.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::config::project");

constexpr const char* APPROVED_FILE_NAME = "approved-projects.json";

// --- Reading ---------------------------------------------------------------

// The `number`th line (from 1) of `text`, without its line ending.
std::string_view line_of(std::string_view text, std::size_t number) {
    std::size_t start = 0;
    for (std::size_t n = 1; n < number; ++n) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return {};
        start = feed + 1;
    }
    // On a last line without a line feed, find gives npos; the count is then larger than what is
    // left, and substr stops at the end.
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The white space that puts a caret under column `column` (counted in
// characters from 1) of `line`: a tab where the line has one, so that the
// caret lines up however tabs are shown.
std::string caret_indent(std::string_view line, std::size_t column) {
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    int32_t at = 0;
    // Adds column - 1 blanks, one per character and not per byte: a two-byte letter before the
    // caret takes one space. Past the end of the line it goes on with spaces, and a malformed
    // sequence, for which c is negative, also counts as a space.
    for (std::size_t n = 1; n < column; ++n) {
        if (at < length) {
            UChar32 c;
            U8_NEXT(bytes, at, length, c);
            out += c == '\t' ? '\t' : ' ';
        } else {
            out += ' ';
        }
    }
    return out;
}

// "TOML parse error at line L, column C", the line with a caret under the
// column, and the reason; the parser's words alone when it knows no place.
std::string toml_error_text(std::string_view bytes, std::string_view reason,
                            const std::optional<toml::source_position>& where) {
    if (!where) return fmt::format("TOML parse error: {}", reason);
    const std::size_t line = where->line;
    const std::size_t column = where->column;
    const std::string number = std::to_string(line);
    const std::string gutter(number.size(), ' ');
    // The line is quoted around the column only: a line of megabytes in a
    // label would keep the window from answering.
    size_t at = column > 0 ? column - 1 : 0;
    // `at` counts from 0 and the column from 1, so column 5 goes in as 4. The caret's indent is
    // built from `shown`, because its tabs must match the text printed and not the full line.
    const std::string shown = base::excerpt_around(line_of(bytes, line), at);
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}^\n{}", line, column,
                       gutter, number, shown, gutter, caret_indent(shown, at + 1), reason);
}

// A key's value of the wrong type, reported at the value.
tl::unexpected<base::Error> wrong_type(std::string_view bytes, std::string_view key,
                                       std::string_view expected, const toml::node& node) {
    return base::fail(
        base::ErrorKind::InvalidData,
        toml_error_text(
            bytes, fmt::format("invalid type: {}, expected {} for `{}`", toml_type_name(node), expected, key),
            node.source().begin));
}

// The string under `key`, when there is one.
base::Result<std::optional<std::string>> string_key(std::string_view bytes, const toml::table& table,
                                                    std::string_view key) {
    // Three outcomes: nullopt for a missing key, an error for a value of another type, otherwise
    // the text, which may be empty.
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const auto* value = node->as_string();
    if (!value) return wrong_type(bytes, key, "a string", *node);
    return value->get();
}

// --- Writing ---------------------------------------------------------------

bool is_numeric(UChar32 c) {
    switch (u_charType(c)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

// Works by character, so a multi-byte letter is kept whole or becomes one dash. "My App/2" gives
// "My-App-2", with no path separator left. Malformed UTF-8 makes c negative and ends as a dash
// too.
std::string project_slug(std::string_view name) {
    std::string slug;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const bool kept = c == '-' || c == '.' || c == '_' ||
                          (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c)));
        if (kept)
            slug.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        else
            slug += '-';
    }
    if (slug.find_first_not_of('-') == std::string::npos) return "project";
    return slug;
}

// --- Approvals -------------------------------------------------------------

struct ChecksumFree {
    void operator()(GChecksum* sum) const { g_checksum_free(sum); }
};

}  // namespace

const std::string_view PROJECT_FILE_HEADER =
    "# A Tessarin project. Open it with Project > Open Project, or by opening\n"
    "# this file.\n"
    "#\n"
    "# folder: the project's folder, relative to this file (\".\" when left out).\n"
    "# exclude: files and folders to leave out of Go to File and Find in Files,\n"
    "#   as names (\"target\", \"*.min.js\") or paths from the folder (\"docs/api\").\n"
    "#   Go to File already leaves out what Git ignores (or, outside a Git\n"
    "#   checkout, hidden files).\n"
    "# build, run: the commands Build > Build and Build > Run use; %f is the\n"
    "#   document, %d its folder, %e its name without extension, %p this folder.\n"
    "\n";

// A relative folder is counted from the project file's directory, not the working directory: "src"
// in a file under /a/b means /a/b/src. The fingerprint uses this result, so moving a project file
// with a relative folder changes it.
fs::path project_folder(const Project& project) {
    const fs::path holder = project.path.parent_path();
    return text::absolute_path(project.folder.is_absolute() ? project.folder : holder / project.folder);
}

// Cuts at the last dot only, so "a.b.c" gives "a.b", while a leading dot belongs to the name and
// ".notes" stays whole.
std::string project_file_stem(const fs::path& path) {
    std::string name = path.filename().native();
    if (name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return base::make_valid_utf8(name);
}

namespace {

// parse_project, adding each key it does not know to `passed_over` when given.
base::Result<Project> parse_project_noting(std::string_view bytes, const fs::path& path,
                                           PassedOverList* passed_over) {
    if (!toml_write::is_valid_utf8(bytes))
        return base::fail(base::ErrorKind::InvalidData, "stream did not contain valid UTF-8");
    auto table = parse_toml_located(bytes, path);
    if (!table)
        return base::fail(base::ErrorKind::InvalidData,
                          toml_error_text(bytes, table.error().description, table.error().position));

    // An unknown key is only noted and the project still opens, whereas a known key with a value
    // of the wrong type refuses the whole file below.
    note_unknown_keys(*table, {"name", "folder", "exclude", "build", "run"}, "", passed_over);
    Project project;
    project.path = path;
    // The values are checked in this order with exclude last, so of several wrong ones the first
    // checked is reported, wherever it stands in the file.
    auto name = string_key(bytes, *table, "name");
    if (!name) return base::fail(name.error());
    auto folder = string_key(bytes, *table, "folder");
    if (!folder) return base::fail(folder.error());
    auto build = string_key(bytes, *table, "build");
    if (!build) return base::fail(build.error());
    auto run = string_key(bytes, *table, "run");
    if (!run) return base::fail(run.error());

    if (const toml::node* exclude = table->get("exclude")) {
        const toml::array* list = exclude->as_array();
        if (!list) return wrong_type(bytes, "exclude", "an array of strings", *exclude);
        for (const toml::node& entry : *list) {
            const auto* pattern = entry.as_string();
            if (!pattern) return wrong_type(bytes, "exclude", "an array of strings", entry);
            project.exclude.push_back(pattern->get());
        }
    }

    project.name = name->value_or("");
    // Without the key, the folder keeps the value a new Project starts with; an empty string
    // counts as given and replaces it.
    if (folder->has_value()) project.folder = std::move(**folder);
    project.build = build->value_or("");
    project.run = run->value_or("");
    // A name that only looks empty says nothing either; any other name is
    // kept exactly, blanks around it included.
    if (base::trim_space(project.name).empty()) project.name = project_file_stem(path);
    return project;
}

}  // namespace

base::Result<Project> parse_project(std::string_view bytes, const fs::path& path) {
    return parse_project_noting(bytes, path, nullptr);
}

base::Result<Project> read_project_file(const fs::path& path) {
    // One byte past the limit tells a file too large without reading it whole.
    auto bytes = base::read_file_start(path, PROJECT_FILE_LIMIT_BYTES + 1);
    if (!bytes) {
        const base::Error& error = bytes.error();
        if (error.os_code == 0) return base::fail(error);
        return base::fail(error.kind, fmt::format("{} (os error {})", error.message, error.os_code));
    }
    if (bytes->size() > PROJECT_FILE_LIMIT_BYTES)
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("the file is larger than a project file may be (at most {} bytes)",
                                      base::format_count(PROJECT_FILE_LIMIT_BYTES)));
    PassedOverList passed_over;
    auto project = parse_project_noting(*bytes, path, &passed_over);
    // Runs with an empty list too, which clears what was remembered for this file name, so a key
    // that returns is told again.
    if (project) report_passed_over(base::make_valid_utf8(path.filename().native()), passed_over);
    return project;
}

// Leaves out a folder that is empty or ".", an empty exclude list and empty commands, but always
// writes the name. The one failure is a folder that is not valid UTF-8, which TOML text cannot
// hold.
base::Result<std::string> render_project(const Project& project) {
    using namespace toml_write;
    std::string out(PROJECT_FILE_HEADER);
    out += line("name", quote(project.name));
    const std::string& folder = project.folder.native();
    if (!folder.empty() && !text::same_components(project.folder, ".")) {
        if (!is_valid_utf8(folder))
            return base::fail(base::ErrorKind::InvalidData, "path contains invalid UTF-8 characters");
        out += line("folder", quote(folder));
    }
    if (project.exclude.size() == 1) {
        out += line("exclude", string_array(project.exclude));
    } else if (!project.exclude.empty()) {
        out += "exclude = [\n";
        for (const std::string& pattern : project.exclude) out += fmt::format("    {},\n", quote(pattern));
        out += "]\n";
    }
    if (!project.build.empty()) out += line("build", quote(project.build));
    if (!project.run.empty()) out += line("run", quote(project.run));
    return out;
}

base::Status write_project_file(const Project& project, bool approve_commands) {
    const fs::path holder = project.path.parent_path();
    if (!holder.empty())
        if (auto made = create_config_folder(holder); !made) return made;
    // Rendering comes before saving, so a project that cannot be put into text leaves the old file
    // as it was.
    auto bytes = render_project(project);
    if (!bytes) return base::fail(bytes.error());
    // The approval must come after the save: project_key resolves links only for a file that
    // exists, and a key made earlier could differ from the one is_project_approved looks up later.
    if (auto saved = text::safe_save(project.path, *bytes); !saved) return saved;
    // approve_project logs its own failure; the file is written either way.
    if (approve_commands) (void)approve_project(project);
    return {};
}

// Only builds the value; nothing is written or looked up on disk. The name is kept as given, and
// just the file name goes through project_slug.
Project project_file_name(const fs::path& folder, std::string_view name) {
    Project project;
    project.name = std::string(name);
    project.folder = ".";
    project.path = folder / fmt::format("{}.{}", project_slug(name), PROJECT_EXTENSION);
    return project;
}

Project clone_project(const Project& project) {
    return project;
}

std::string project_key(const fs::path& project_file) {
    std::error_code ec;
    // Follows links, so one file reached by two paths has one key. This fails for a file that does
    // not exist, hence the plain absolute path below.
    fs::path key = fs::canonical(project_file, ec);
    if (ec) key = text::absolute_path(project_file);
    return base::make_valid_utf8(key.native());
}

// Covers the resolved folder and both commands, so a change to one of them ends the approval,
// while a new name or exclude list does not.
std::string project_fingerprint(const Project& project) {
    const std::string folder = base::make_valid_utf8(project_folder(project).native());
    std::unique_ptr<GChecksum, ChecksumFree> sum(g_checksum_new(G_CHECKSUM_SHA256));
    for (std::string_view part :
         {std::string_view(folder), std::string_view(project.build), std::string_view(project.run)}) {
        // The length marks where each part ends: build "ab" with run "c" adds 2:ab1:c, and "a"
        // with "bc" adds 1:a2:bc, where the bare texts would both be abc. Changing this form or
        // the order would make stored fingerprints stop matching.
        const std::string length = fmt::format("{}:", part.size());
        g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(length.data()),
                          static_cast<gssize>(length.size()));
        g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(part.data()),
                          static_cast<gssize>(part.size()));
    }
    // The checksum owns this string, and the returned std::string copies it before `sum` is freed.
    return g_checksum_get_string(sum.get());
}

// nullopt means unusable text, unlike the empty map that {} gives; approve_project's check relies
// on the difference. One value that is not a string refuses the whole text.
std::optional<ApprovedProjects> parse_approved_projects(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
    // Not the strict reader: a key given twice is not an error here, its
    // later value counts.
    nlohmann::json value =
        nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    ApprovedProjects approved;
    for (const auto& [key, fingerprint] : value.items()) {
        if (!fingerprint.is_string()) return std::nullopt;
        approved.emplace(key, fingerprint.get<std::string>());
    }
    return approved;
}

std::string render_approved_projects(const ApprovedProjects& approved) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, fingerprint] : approved) value[key] = fingerprint;
    // Keys are project_key texts and fingerprints hex digits, both valid
    // UTF-8; the replacing handler only guards a hand-made map.
    return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

// Whatever fails here ends as an empty map, so no project counts as approved and no commands are
// given out.
ApprovedProjects load_approved_projects() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto text = base::read_file(*dir / APPROVED_FILE_NAME);
    if (!text) return {};
    return parse_approved_projects(*text).value_or(ApprovedProjects{});
}

base::Status approve_project(const Project& project) {
    auto dir = text::config_dir();
    if (!dir) {
        log().warn("Could not save {}: {}", APPROVED_FILE_NAME, dir.error().message);
        return base::fail(dir.error());
    }
    const fs::path path = *dir / APPROVED_FILE_NAME;
    ApprovedProjects approved = load_approved_projects();
    // Replaces an earlier fingerprint for the same file, so only the commands approved last will
    // match.
    approved[project_key(project.path)] = project_fingerprint(project);
    // The lambda tells whether the text being replaced could be loaded. An unusable file was read
    // above as an empty map, so its entries are not in the new text.
    auto replaced = replace_state_file(
        *dir, APPROVED_FILE_NAME, render_approved_projects(approved),
        [](std::string_view old) { return parse_approved_projects(old).has_value(); }, "approved projects");
    if (!replaced) {
        log().warn("Could not save {}: {}", path.string(), replaced.error().message);
        return base::fail(replaced.error());
    }
    if (*replaced)
        log().warn("Kept the approved projects file that could not be loaded as {}", (*replaced)->string());
    return {};
}

// The path must be known and the fingerprint, computed afresh from `project`, must be equal: a run
// command edited since the approval no longer matches.
bool is_project_approved(const Project& project) {
    const ApprovedProjects approved = load_approved_projects();
    auto found = approved.find(project_key(project.path));
    return found != approved.end() && found->second == project_fingerprint(project);
}

// Without commands the approvals file is not even read. An unapproved project gives the same empty
// Saved, so a caller that wants to ask for approval has to call is_project_approved itself.
Saved commands_for_running(const Project& project) {
    if (project.build.empty() && project.run.empty()) return {};
    if (!is_project_approved(project)) return {};
    return Saved{project.build, project.run};
}

}  // namespace tessarin::config
