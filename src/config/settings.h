#pragma once
// The user's settings record, settings.toml, and the per-user folders.

#include <filesystem>
#include <optional>

namespace tessarin::config {

// The home folder: HOME when set and non-empty, else the password database's
// entry for the real user id; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

// `tessarin` inside XDG_CONFIG_HOME (when absolute), else inside ~/.config,
// else the relative folder `tessarin`. Never touches the disk.
std::filesystem::path config_dir();

// `tessarin` inside XDG_CACHE_HOME (when absolute), else inside ~/.cache;
// none without a home folder.
std::optional<std::filesystem::path> cache_dir();

}  // namespace tessarin::config
