#pragma once
// Saved Text Factory chains: one file per factory, "{name}.json" in the
// folder `factories` of the configuration folder, holding the chain's step
// ids as a JSON array of strings.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// `factories` inside `config_dir`; its error without one.
base::Result<std::filesystem::path> text_factories_folder();

// The names of the factories saved in `folder`: every entry whose name has
// the extension "json" (after the last dot; a name that only starts with a
// dot has none), without it, in byte order. Names that are not UTF-8 and
// entries that cannot be read are skipped; a folder that cannot be read
// gives none. Never creates the folder.
std::vector<std::string> list_text_factories(const std::filesystem::path& folder);
// The same for the configuration folder's `factories`.
std::vector<std::string> text_factories_dir();

// Why a factory cannot be saved under `name` (already trimmed), as the
// detail of the "Save Text Factory" alert; none when it can. A name is used
// as a file name, so it may not be empty, contain "/" or a control
// character, start with a dot, or take more than 200 bytes.
std::optional<std::string> factory_name_refusal(std::string_view name);

// The file's bytes for a chain (see render_string_list).
std::string render_text_factory(std::span<const std::string> chain);
// The chain a file holds; the error says what is wrong and where.
base::Result<std::vector<std::string>> parse_text_factory(std::string_view bytes);

// Writes the chain as `{name}.json` in `folder`, creating the folder and any
// missing parents. `name` must have passed factory_name_refusal.
base::Status save_text_factory(const std::filesystem::path& folder, std::string_view name,
                               std::span<const std::string> chain);
// Reads the chain saved as `{name}.json` in `folder`.
base::Result<std::vector<std::string>> load_text_factory(const std::filesystem::path& folder,
                                                         std::string_view name);

}  // namespace tessarin::config
