// The program's entry: everything else lives in the library.

#include "app/application.h"

int main(int argc, char** argv) {
    return tessarin::app::run_application(argc, argv);
}
