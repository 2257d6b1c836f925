#pragma once
// Git's key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// The marks of the lines changed since the last commit.
inline constexpr BoolKey GIT_CHANGES{"git_changes", "language_servers", true};
inline const bool GIT_CHANGES_KNOWN = register_setting_key(GIT_CHANGES);

}  // namespace tessarin::config
