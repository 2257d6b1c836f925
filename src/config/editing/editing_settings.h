#pragma once
// The editing feature's key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// Completion from the words of the open documents.
inline constexpr BoolKey WORD_COMPLETION{"word_completion", "recent_files_limit", true};
inline const bool WORD_COMPLETION_KNOWN = register_setting_key(WORD_COMPLETION);

}  // namespace tessarin::config
