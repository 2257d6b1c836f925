/*
 * Keeps the list of trusted folders as a JSON array on disk and answers whether a folder falls
 * under it. parse_trusted_folders and render_trusted_folders convert between text and list, and
 * the load and save functions join them to the file in the configuration folder.
 * with_trusted_folder and without_trusted_folder only compute a new list, which takes effect once
 * it is passed to save_trusted_folders. is_trusted_folder loads the list itself, so it needs no
 * earlier call.
 */
#include "config/trust.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "config/config_file.h"
#include "config/strict_json.h"
#include "config/toml_write.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::config::trust");

constexpr const char* FILE_NAME = "trusted-folders.json";

}  // namespace

std::optional<std::vector<fs::path>> parse_trusted_folders(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
    auto value = parse_strict_json(text);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<fs::path> folders;
    folders.reserve(value->size());
    for (const auto& entry : *value) {
        // One entry of another type refuses the whole list instead of being skipped, so a
        // half-understood file counts as malformed and save_trusted_folders does not take it for a
        // good one.
        if (!entry.is_string()) return std::nullopt;
        folders.emplace_back(entry.get<std::string>());
    }
    return folders;
}

base::Result<std::string> render_trusted_folders(const std::vector<fs::path>& folders) {
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& folder : folders) {
        const std::string& text = folder.native();
        // Tested folder by folder so that the error speaks of a path, before render_json meets the
        // text.
        if (!toml_write::is_valid_utf8(text))
            return base::fail(base::ErrorKind::InvalidData, "path contains invalid UTF-8 characters");
        list.push_back(text);
    }
    return render_json(list);
}

std::vector<fs::path> load_trusted_folders() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto text = base::read_file(*dir / FILE_NAME);
    if (!text) return {};
    // Any failure ends as an empty list, which trusts no folder.
    return parse_trusted_folders(*text).value_or(std::vector<fs::path>{});
}

base::Status save_trusted_folders(const std::vector<fs::path>& folders) {
    auto dir = text::config_dir();
    // Every failure below leaves through here, so each is logged once. Without a configuration
    // folder the message has just the file name to show.
    auto fail = [&](const base::Error& error) {
        const std::string where = dir ? (*dir / FILE_NAME).string() : FILE_NAME;
        log().warn("Could not save {}: {}", where, error.message);
        return base::fail(error);
    };
    if (!dir) return fail(dir.error());
    auto bytes = render_trusted_folders(folders);
    if (!bytes) return fail(bytes.error());
    // The callback tells whether the old contents still parse. A path in the result names the copy
    // kept of a file that did not.
    auto replaced = replace_state_file(
        *dir, FILE_NAME, *bytes, [](std::string_view old) { return parse_trusted_folders(old).has_value(); },
        "trusted folders");
    if (!replaced) return fail(replaced.error());
    if (*replaced)
        log().warn("Kept the trusted folders file that could not be loaded as {}", (*replaced)->string());
    return {};
}

bool is_trusted_folder(const fs::path& folder) {
    std::error_code ec;
    // Resolving links first means a link inside a trusted folder is judged by where it leads:
    // /t/link pointing to /etc is tested as /etc.
    fs::path tested = fs::canonical(folder, ec);
    if (ec) tested = text::absolute_path(folder);
    for (const fs::path& listed : load_trusted_folders())
        if (text::lies_within(tested, listed)) return true;
    return false;
}

std::optional<std::vector<fs::path>> with_trusted_folder(const std::vector<fs::path>& folders,
                                                         const fs::path& folder) {
    for (const fs::path& listed : folders)
        if (text::lies_within(folder, listed)) return std::nullopt;
    std::vector<fs::path> kept;
    kept.reserve(folders.size() + 1);
    for (const fs::path& listed : folders)
        if (!text::lies_within(listed, folder)) kept.push_back(listed);
    const std::vector<std::string> key = text::path_components(folder);
    // Components are compared, not whole strings: /a/b goes before /a-b because "a" sorts before
    // "a-b", though '-' sorts before '/'. The first greater entry marks the place, which is right
    // only while `kept` is sorted.
    auto place = std::find_if(kept.begin(), kept.end(),
                              [&](const fs::path& listed) { return key < text::path_components(listed); });
    kept.insert(place, folder);
    return kept;
}

std::optional<std::vector<fs::path>> without_trusted_folder(const std::vector<fs::path>& folders,
                                                            const fs::path& folder) {
    std::vector<fs::path> kept;
    kept.reserve(folders.size());
    for (const fs::path& listed : folders)
        if (!text::same_components(listed, folder)) kept.push_back(listed);
    // Equal sizes mean nothing matched. Removing the last folder gives an empty list instead,
    // which is a change the caller still has to save.
    if (kept.size() == folders.size()) return std::nullopt;
    return kept;
}

}  // namespace tessarin::config
