#pragma once
// The update check's key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// The automatic check for a new version, once a day.
inline constexpr BoolKey CHECK_FOR_UPDATES{"check_for_updates", "file_dialog_show_hidden", true};
inline const bool CHECK_FOR_UPDATES_KNOWN = register_setting_key(CHECK_FOR_UPDATES);

}  // namespace tessarin::config
