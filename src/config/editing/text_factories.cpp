/*
 * Stores each chain of strings as its own JSON file, so the folder's listing is the only index of
 * names. A name is checked with factory_name_refusal before save_text_factory joins it to the
 * folder, because saving and loading do not check it again. Content passes through
 * string_list_file unchanged, and what the strings mean is not examined here.
 */
#include "config/editing/text_factories.h"

#include <dirent.h>
#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <memory>

#include "base/file_io.h"
#include "config/config_file.h"
#include "config/editing/string_list_file.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace fs = std::filesystem;

namespace {

// Counted in bytes without the ".json" that is added later: 100 two-byte characters fit, 101 do
// not.
constexpr size_t NAME_BYTES_MAX = 200;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Stops with false at invalid UTF-8 or a NUL, leaving those to the validation that follows in
// factory_name_refusal. Each step forward is therefore over a character already validated.
bool has_control_character(std::string_view name) {
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char_validated(p, gssize(name.data() + name.size() - p));
        if (c == gunichar(-1) || c == gunichar(-2)) return false;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

}  // namespace

base::Result<fs::path> text_factories_folder() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "factories";
}

std::vector<std::string> list_text_factories(const fs::path& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view file = entry->d_name;
        const size_t dot = file.rfind('.');
        // "a.b.json" gives "a.b", while ".json" has its only dot at 0 and is skipped.
        if (dot == std::string_view::npos || dot == 0 || file.substr(dot + 1) != "json") continue;
        const std::string_view name = file.substr(0, dot);
        if (!g_utf8_validate_len(name.data(), name.size(), nullptr)) continue;
        // Copied, because the next readdir may overwrite the entry that `name` views.
        names.emplace_back(name);
    }
    // readdir returns entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> text_factories_dir() {
    auto folder = text_factories_folder();
    return folder ? list_text_factories(*folder) : std::vector<std::string>{};
}

std::optional<std::string> factory_name_refusal(std::string_view name) {
    if (name.empty()) return std::string("Please enter a name for the factory.");
    // The empty name has returned above, which front() relies on. A slash would lead to another
    // folder, and a leading dot would make a hidden file.
    if (name.find('/') != std::string_view::npos || name.front() == '.' || has_control_character(name) ||
        name.size() > NAME_BYTES_MAX || !g_utf8_validate_len(name.data(), name.size(), nullptr))
        return fmt::format(
            "“{}” can't be a factory's name: it is used as a file name, so it can't contain “/” or start "
            "with "
            "a dot.",
            name);
    return std::nullopt;
}

std::string render_text_factory(std::span<const std::string> chain) {
    return render_string_list(chain);
}

base::Result<std::vector<std::string>> parse_text_factory(std::string_view bytes) {
    return parse_string_list(bytes);
}

base::Status save_text_factory(const fs::path& folder, std::string_view name,
                               std::span<const std::string> chain) {
    // Nothing here looks for a factory already saved under this name; a caller that wants to ask
    // before replacing it must do so first.
    if (auto made = create_config_folder(folder); !made) return made;
    return text::safe_save(folder / (std::string(name) + ".json"), render_text_factory(chain));
}

base::Result<std::vector<std::string>> load_text_factory(const fs::path& folder, std::string_view name) {
    auto bytes = base::read_file(folder / (std::string(name) + ".json"));
    if (!bytes) return base::fail(bytes.error());
    return parse_text_factory(*bytes);
}

}  // namespace tessarin::config
