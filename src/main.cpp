// The program's entry: everything else lives in the library.

#include "app/application.h"
#include "app/features.h"

int main(int argc, char** argv) {
    // A child program a feature starts: no window, no application.
    if (auto status = tessarin::app::run_child_program_if_asked(argc, argv)) return *status;
    return tessarin::app::run_application(argc, argv);
}
