#pragma once
// The application's one list of feature modules.

#include <gio/gio.h>

#include <optional>

namespace tessarin::app {

// Registers every feature module with the application, in the order their
// actions and menu sections are installed in each window.
void register_features(GApplication* app);

// When the arguments ask for a feature's child program (the spelling
// judge), runs it instead of the editor and gives its exit status; none
// otherwise. Before anything of the editor starts: no window, no
// application.
std::optional<int> run_child_program_if_asked(int argc, char** argv);

}  // namespace tessarin::app
