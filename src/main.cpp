// The program's entry: everything else lives in the library.

#include "app/application.h"
#include "text/spelling/spell_judge.h"

int main(int argc, char** argv) {
    // A spelling judge the editor started: no window, no application.
    if (auto judged = tessarin::text::run_spell_judge_if_asked(argc, argv)) return *judged;
    return tessarin::app::run_application(argc, argv);
}
