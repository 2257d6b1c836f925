/*
 * Writes a small launcher script whose exec turns the started process into bash itself; arguments
 * given to the script are not passed on.
 */
#include "support/test_shell.h"

#include <glib.h>

#include "support/home.h"

namespace tessarin::test {

std::filesystem::path controlled_bash(const std::filesystem::path& folder) {
    const std::filesystem::path script = folder / "test-bash";
    write_file(script, "#!/bin/sh\nexec /bin/bash --norc --noprofile\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    g_setenv("PS1", "test$ ", TRUE);
    g_setenv("INPUTRC", "/dev/null", TRUE);
    return script;
}

}  // namespace tessarin::test
