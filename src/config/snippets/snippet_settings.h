#pragma once
// The snippets' key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// Snippets expand with Tab and are offered in completion.
inline constexpr BoolKey SNIPPETS{"snippets", "git_changes", true};
inline const bool SNIPPETS_KNOWN = register_setting_key(SNIPPETS);

}  // namespace tessarin::config
