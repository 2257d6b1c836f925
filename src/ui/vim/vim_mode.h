#pragma once
// View ▸ Vi Mode: switches vim key bindings for every document and keeps the
// choice in the settings.

#include <gtk/gtk.h>

#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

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
