#include "ui/build/build_setup.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/project.h"
#include "text/command_expansion.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace {

bool is_blank(std::string_view text) {
    return base::trim_space(text).empty();
}

}  // namespace

std::optional<std::filesystem::path> marker_folder(const std::filesystem::path& file) {
    if (!file.has_parent_path()) return std::nullopt;
    std::filesystem::path folder = file.parent_path();
    while (true) {
        for (const config::BuildMarker& marker : config::BUILD_MARKERS)
            if (config::is_marker_file(folder, marker.file)) return folder;
        if (!folder.has_relative_path() || !folder.has_parent_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

config::BuildSetup resolve_build_commands(TessarinMainWindow* window) {
    config::BuildSetup setup;
    TabView* tabs = tab_view_of(window);
    if (tabs) setup.file = current_path(tabs);

    // A project's own commands count only once the user approved them.
    if (auto project = project_containing(window, setup.file);
        project && (!is_blank(project->build) || !is_blank(project->run)) &&
        config::is_project_approved(*project)) {
        setup.folder = config::project_folder(*project);
        setup.build = project->build;
        setup.run = project->run;
        return setup;
    }

    std::optional<std::filesystem::path> folder = setup.file ? marker_folder(*setup.file) : std::nullopt;
    setup.folder = folder ? *folder : active_folder(window);
    const config::BuildCommands saved = config::load_build_commands();
    if (auto found = saved.projects.find(config::folder_text(setup.folder)); found != saved.projects.end()) {
        setup.build = found->second.build;
        setup.run = found->second.run;
    } else {
        const config::Saved suggested = config::default_build_commands(setup.folder, setup.file);
        setup.build = suggested.build;
        setup.run = suggested.run;
    }
    return setup;
}

std::optional<std::string> prepare_command(TessarinMainWindow* window, std::string_view verb,
                                           std::string_view command, const std::filesystem::path& folder,
                                           const std::optional<std::filesystem::path>& file) {
    if (is_blank(command)) {
        show_message_dialog(
            GTK_WINDOW(window), fmt::format("No {} Command", verb),
            fmt::format("Tessarin does not know how to {} {}. Set a command in Build ▸ Configure "
                        "Build Commands.",
                        base::lower_case(verb), config::folder_text(folder)));
        return std::nullopt;
    }
    auto expanded = text::expand_command(command, file, folder);
    if (!expanded) {
        show_message_dialog(GTK_WINDOW(window), fmt::format("Cannot {}", verb), expanded.error());
        return std::nullopt;
    }
    return std::move(*expanded);
}

}  // namespace tessarin::ui
