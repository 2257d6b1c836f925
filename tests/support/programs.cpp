/*
 * Fills one folder with links to the named programs, then makes that folder the whole PATH.
 */
#include "support/programs.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

#include "base/process.h"
#include "support/home.h"

namespace tessarin::test {

void use_only_programs(const std::filesystem::path& bin, std::initializer_list<std::string_view> programs) {
    std::filesystem::create_directories(bin);
    // The check looks at the link itself and not at its target, so even a dangling link counts as
    // present and create_symlink does not run into an existing name.
    for (std::string_view name : programs) {
        // A stand-in the test put there first keeps its place.
        if (std::filesystem::exists(std::filesystem::symlink_status(bin / name))) continue;
        const auto found = name == "python3" ? std::optional<std::filesystem::path>(PYTHON)
                                             : base::find_program(name, "/usr/bin:/bin");
        if (!found) {
            ADD_FAILURE() << name << " is not installed: scripts/install-deps installs it";
            continue;
        }
        std::filesystem::create_symlink(*found, bin / name);
    }
    g_setenv("PATH", bin.c_str(), TRUE);
}

}  // namespace tessarin::test
