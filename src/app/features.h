#pragma once
// The application's one list of feature modules.

#include <gio/gio.h>

namespace tessarin::app {

// Registers every feature module with the application, in the order their
// actions and menu sections are installed in each window.
void register_features(GApplication* app);

}  // namespace tessarin::app
