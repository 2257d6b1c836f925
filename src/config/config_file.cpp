/*
 * Reads configuration files up to a size limit and replaces them while keeping content the program
 * could not load. A replacement runs in a fixed order: the folder is created, the present content
 * is tested with the caller's `loads`, refused content is copied to a .bak file, and the new bytes
 * are written last. A failed step returns its error at once, so a copy that cannot be kept leaves
 * the present file in place.
 */
#include "config/config_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "text/safe_save.h"

namespace tessarin::config {

base::Result<std::string> read_config_file(const std::filesystem::path& path) {
    // One byte past the limit tells a file too large without reading it whole.
    auto bytes = base::read_file_start(path, CONFIG_FILE_LIMIT_BYTES + 1);
    if (!bytes) return base::fail(bytes.error());
    // Exactly 4,194,304 bytes pass; a longer file shows as 4,194,305 here, because one byte more
    // than the limit was asked for.
    if (bytes->size() > CONFIG_FILE_LIMIT_BYTES) {
        base::Error error(
            base::ErrorKind::Unsupported,
            fmt::format("the file is larger than a configuration file may be (at most {} bytes)",
                        base::format_count(CONFIG_FILE_LIMIT_BYTES)));
        error.os_code = EFBIG;
        return base::fail(std::move(error));
    }
    return bytes;
}

base::Status create_config_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder that exists already leaves `ec` clear, so this can run before every write.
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
    // Appended to the whole name, so settings.toml becomes settings.toml.bak.
    backup += ".bak";
    // A missing or unreadable backup falls through to the write, and one with other bytes is
    // written over, so only the latest refused content is kept.
    if (auto old = base::read_file(backup); old && *old == bytes) return std::nullopt;
    if (auto saved = text::safe_save(backup, bytes); !saved)
        return base::fail(saved.error().kind,
                          fmt::format("the {} file that could not be loaded was not kept as {} ({}), so "
                                      "nothing was written",
                                      what, backup.string(), saved.error().message));
    return backup;
}

base::Result<std::optional<std::filesystem::path>> replace_state_file(
    const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
    const std::function<bool(std::string_view)>& loads, std::string_view what) {
    if (auto made = create_config_folder(dir); !made) return base::fail(made.error());
    const std::filesystem::path path = dir / name;
    std::optional<std::filesystem::path> kept;
    // A file that cannot be read at all has nothing to keep; safe_save then
    // meets the same obstacle or writes a file in its place.
    if (auto old = base::read_file(path); old && !loads(*old)) {
        auto copy = keep_unloadable_copy(path, *old, what);
        if (!copy) return base::fail(copy.error());
        kept = *copy;
    }
    if (auto saved = text::safe_save(path, bytes); !saved) return base::fail(saved.error());
    return kept;
}

}  // namespace tessarin::config
