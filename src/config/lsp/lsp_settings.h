#pragma once
// The language servers' key of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// Language servers start for the documents that have one.
inline constexpr BoolKey LANGUAGE_SERVERS{"language_servers", "use_editorconfig", true};
inline const bool LANGUAGE_SERVERS_KNOWN = register_setting_key(LANGUAGE_SERVERS);

}  // namespace tessarin::config
