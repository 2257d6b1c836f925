#pragma once
// Spelling's keys of settings.toml.

#include "config/setting_keys.h"

namespace tessarin::config {

// Spelling is checked as one types.
inline constexpr BoolKey SPELL_CHECK{"spell_check", "snippets", true};
inline const bool SPELL_CHECK_KNOWN = register_setting_key(SPELL_CHECK);
// The dictionary chosen in the spelling language menu; empty for the
// language of the user's locale.
inline constexpr TextKey SPELL_LANGUAGE{"spell_language", "spell_check", ""};
inline const bool SPELL_LANGUAGE_KNOWN = register_setting_key(SPELL_LANGUAGE);

}  // namespace tessarin::config
