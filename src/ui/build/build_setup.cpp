#include "ui/build/build_setup.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/project.h"
#include "text/command_expansion.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/tabs.h"
#include "ui/window/window_project.h"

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
    // The active folder is the open project's: a document outside the
    // project would borrow the suggestions of the project's folder kind
    // (its go.mod's "go run ."), which no one set for either of them. It
    // has its own folder's commands, as it would with no project open.
    if (!folder && setup.file && setup.file->has_parent_path() && window_project(window) &&
        !project_containing(window, setup.file))
        folder = setup.file->parent_path();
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
        const std::string verb_text = base::lower_case(verb);
        const auto& project = window_project(window);
        const bool outside = project && file && !project_containing(window, file);
        // For a document outside the project the folder may still be the
        // project's (the sidebar's root): the one the user asked about, and
        // that lacks a command, is the document's.
        const std::filesystem::path relative = outside ? file->lexically_relative(folder) : "";
        const bool folder_holds_file = !relative.empty() && *relative.begin() != "..";
        const std::string folder_text =
            config::folder_text(outside && !folder_holds_file ? file->parent_path() : folder);
        std::string detail = fmt::format("Tessarin does not know how to {} {}.", verb_text, folder_text);
        // An open project's commands are for the documents in its folder:
        // the user who has set them must learn why they were not used.
        if (outside)
            detail += fmt::format(
                " The document {} lies outside the project \u201c{}\u201d, whose commands are for its own "
                "documents. Switch to one of them to {} the project, or set a command for {} in Build ▸ "
                "Configure Build Commands.",
                base::make_valid_utf8(file->filename().native()), project->name, verb_text, folder_text);
        else
            detail += " Set a command in Build ▸ Configure Build Commands.";
        show_message_dialog(GTK_WINDOW(window), fmt::format("No {} Command", verb), detail);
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
