#pragma once
// View ▸ Vi Mode: switches vim key bindings for every document and keeps the
// choice in the settings.

#include <gtk/gtk.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

struct Services;

// The Control keys vim mode keeps for itself while it is on.
extern const std::array<std::string_view, 14> VIM_RESERVED_KEYS;

// The accelerators in their order, without those vim mode keeps when it is on.
std::vector<std::string> drop_vim_keys(const std::vector<std::string>& accelerators, bool vim_mode);

// Keeps the vim keys from the application's commands while `on`
// (ui/window/shortcut_contributors.h), or gives them back; apply_shortcuts
// then gives the commands their accelerators.
void reserve_vim_keys(Services& services, bool on);
// Whether the application's commands go without the vim keys now.
bool vim_keys_reserved(const Services& services);

// The change-state handler of `win.vim-mode`: saves the requested state as
// the setting `vim_mode` (a failed save is logged and the mode changes all
// the same), applies the settings to the window, which switches every view
// and withholds the Control keys vim needs, and takes the new state.
void toggle_vim_mode(MainWindow* window, GSimpleAction* action, GVariant* requested);

// Installs `win.vim-mode` with the state `on` and binds it.
void bind_vim_mode_action(MainWindow* window, bool on);

// The feature: binds `win.vim-mode`, follows the `vim_mode` setting in the
// action's state and every view, and lets each view run the vim commands
// that reach files (:w, :q …) in its window.
Feature vim_mode_feature();

}  // namespace tessarin::ui
