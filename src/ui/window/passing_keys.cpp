/*
 * Attaches a list of command names to single widgets and, from the focused widget up through its
 * parents, looks for one that names any of the given commands.
 */
#include "ui/window/passing_keys.h"

#include <algorithm>

#include "base/gobject.h"

namespace tessarin::ui {

namespace {

struct PassingCommands {
    std::vector<std::string> names;
};

const base::ObjectSlot<PassingCommands> PASSING_COMMANDS{"tessarin-passing-commands"};

}  // namespace

void let_commands_pass(GtkWidget* widget, std::vector<std::string> commands) {
    PASSING_COMMANDS.get(widget).names = std::move(commands);
}

bool commands_pass_by(GtkWidget* focus, GtkWidget* top, const std::vector<std::string>& commands) {
    for (GtkWidget* widget = focus; widget && widget != top; widget = gtk_widget_get_parent(widget)) {
        const PassingCommands* passing = PASSING_COMMANDS.find(widget);
        // A widget without a list does not end the walk: a parent further up may still name the
        // command.
        if (!passing) continue;
        for (const std::string& command : commands)
            if (std::ranges::find(passing->names, command) != passing->names.end()) return true;
    }
    return false;
}

}  // namespace tessarin::ui
