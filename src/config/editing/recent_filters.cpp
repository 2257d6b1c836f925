/*
 * Keeps a list of commands, latest first, in a small JSON file whose layout string_list_file
 * handles. An update loads the list, passes it through with_recent_filter and saves the result,
 * with nothing cached in between. Loading turns a failure into an empty list, while saving reports
 * it.
 */
#include "config/editing/recent_filters.h"

#include <algorithm>

#include "base/file_io.h"
#include "config/config_file.h"
#include "config/editing/string_list_file.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* FILE_NAME = "recent_filters.json";

}  // namespace

std::vector<std::string> load_recent_filters() {
    auto dir = text::config_dir();
    if (!dir) return {};
    auto bytes = base::read_file(*dir / FILE_NAME);
    if (!bytes) return {};
    auto list = parse_recent_filters(*bytes);
    return list ? std::move(*list) : std::vector<std::string>{};
}

base::Result<std::vector<std::string>> parse_recent_filters(std::string_view text) {
    auto list = parse_string_list(text);
    if (!list) return list;
    for (const std::string& command : *list)
        if (command.empty() || command.find('\0') != std::string::npos)
            return base::fail(base::ErrorKind::InvalidData, "an empty command or one with a NUL character");
    return list;
}

std::string render_recent_filters(std::span<const std::string> commands) {
    return render_string_list(commands);
}

std::vector<std::string> with_recent_filter(std::vector<std::string> commands, std::string_view command) {
    // Adding b to {a, b, c} gives {b, a, c}. `command` must not view a string inside a vector
    // moved into `commands`, since erasing shifts those strings.
    std::erase(commands, command);
    commands.insert(commands.begin(), std::string(command));
    if (commands.size() > RECENT_FILTERS_LIMIT) commands.resize(RECENT_FILTERS_LIMIT);
    return commands;
}

base::Status save_recent_filters(std::span<const std::string> commands) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    if (auto made = create_config_folder(*dir); !made) return made;
    return text::safe_save(*dir / FILE_NAME, render_recent_filters(commands));
}

}  // namespace tessarin::config
