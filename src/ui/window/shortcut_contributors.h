#pragma once
// What features add to the application's accelerators, so that
// apply_shortcuts (ui/window/actions.h) names none of them: the
// accelerators a feature declares for commands of its own (the scripts),
// and the keys a feature keeps for itself while it is on (vim mode's Control
// keys), which no command gets then. Each feature's part is kept under its
// id and replaced whole; it lives in the application's services.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/shortcuts.h"

namespace tessarin::ui {

struct Services;

// The feature's accelerators, by detailed action name; an empty map takes
// its part away.
void set_contributed_shortcuts(Services& services, std::string_view id, config::ShortcutMap shortcuts);
// The keys the feature keeps from every command now; none gives them back.
void set_reserved_keys(Services& services, std::string_view id, std::vector<std::string> keys);

// Every feature's accelerators in one map (a later id's entry for the same
// command wins); the defaults and shortcuts.toml come with config::all_shortcuts.
config::ShortcutMap contributed_shortcuts(const Services& services);
// Every key some feature keeps now, in the order of the features' ids.
std::vector<std::string> reserved_keys(const Services& services);

// The detailed action names apply_shortcuts last gave accelerators to, so
// that it can clear those of commands no longer named.
std::set<std::string>& applied_shortcut_actions(Services& services);

}  // namespace tessarin::ui
