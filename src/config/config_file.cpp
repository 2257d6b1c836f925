#include "config/config_file.h"

#include <fmt/format.h>

#include <system_error>

#include "base/file_io.h"
#include "text/safe_save.h"

namespace tessarin::config {

base::Status create_config_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return base::fail(base::kind_from_errno(ec.value()),
                          fmt::format("could not create folder {}: {}", dir.string(), ec.message()));
    return {};
}

base::Result<std::optional<std::filesystem::path>> keep_unloadable_copy(const std::filesystem::path& path,
                                                                        std::string_view bytes,
                                                                        std::string_view what) {
    std::filesystem::path backup = path;
    backup += ".bak";
    if (auto old = base::read_file(backup); old && *old == bytes) return std::nullopt;
    if (auto saved = text::safe_save(backup, bytes); !saved)
        return base::fail(saved.error().kind,
                          fmt::format("the {} file that could not be loaded was not kept as {} ({}), so "
                                      "nothing was written",
                                      what, backup.string(), saved.error().message));
    return backup;
}

}  // namespace tessarin::config
