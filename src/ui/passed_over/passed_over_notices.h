#pragma once
// Says in the status bar what the configuration files say that the program
// passes over (config/passed_over.h): once, in one window, as soon as one is
// open. It also checks what only the window can tell: whether the colour
// scheme the settings name exists, and whether each command shortcuts.toml
// names is one of the program's.

#include "config/passed_over.h"
#include "config/settings.h"
#include "ui/window/features.h"

namespace tessarin::ui {

// The values of `settings` that only the toolkit can judge and that it
// cannot use (a colour scheme it does not have).
config::PassedOverList unusable_settings(const config::Settings& settings);

Feature passed_over_feature();

}  // namespace tessarin::ui
