#pragma once
// Test support: what the rows of a sidebar on screen show.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/window/sidebar.h"

namespace tessarin::test {

struct ShownRow {
    std::string name;
    // The Git status letter.
    std::string letter;
    // The Git classes of the name label (the status label must carry the
    // same; a difference fails the test).
    std::vector<std::string> classes;
    std::string icon;
    bool expandable = false;
};

// The Git CSS classes a widget carries, in a fixed order.
std::vector<std::string> git_classes(GtkWidget* widget);

// The rows bound on screen, by their node's path.
std::map<std::filesystem::path, ShownRow> shown_rows(TessarinSidebar* sidebar);

}  // namespace tessarin::test
