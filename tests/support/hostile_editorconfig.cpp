/*
 * Builds an .editorconfig of costly globs and names a path deep enough to make them backtrack.
 */
#include "support/hostile_editorconfig.h"

#include "support/home.h"

namespace tessarin::test {

std::string hostile_editorconfig() {
    std::string glob;
    for (int i = 0; i < 30; ++i) glob += "**a";
    std::string text = "root = true\n";
    // Each section is 110 characters: a 90-character glob, 4 for the brackets, the c and the
    // newline, and 16 for the setting.
    for (int i = 0; i < 40; ++i) text += "[" + glob + "c]\nindent_size = 2\n";
    return text;
}

std::filesystem::path plant_hostile_editorconfig(const std::filesystem::path& root) {
    write_file(root / ".editorconfig", hostile_editorconfig());
    std::filesystem::path folder = root;
    for (int i = 0; i < 60; ++i) folder /= "a";
    std::filesystem::create_directories(folder);
    return folder / "c.txt";
}

}  // namespace tessarin::test
