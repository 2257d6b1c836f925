#pragma once

namespace tessarin::app {

// Sets up logging and resources, creates the application object and runs it.
int run_application(int argc, char** argv);

// Registers the compiled-in resource bundle once per process.
void register_resources();

}  // namespace tessarin::app
