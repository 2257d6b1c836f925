#pragma once
// Vim's key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// Vim key bindings in every view.
inline constexpr BoolKey VIM_MODE{"vim_mode", "word_completion", false};
inline const bool VIM_MODE_KNOWN = register_setting_key(VIM_MODE);

}  // namespace tessarin::config
