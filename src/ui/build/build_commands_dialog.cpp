/*
 * Shows a modal dialog for the build and run commands of a project or folder and stores the
 * result. `configure_build_commands` fills the entries with the commands in force and keeps a
 * `DialogState` on the dialog, which the button handlers look up again when clicked. Saving writes
 * to the project file when there is a project, otherwise to the per-folder table, and the dialog
 * closes only if that succeeded. The feature at the end makes the dialog reachable as an action
 * and a Build menu item.
 */
#include "ui/build/build_commands_dialog.h"

#include <fmt/format.h>

#include "base/gobject.h"
#include "base/log.h"
#include "base/text.h"
#include "config/build_commands.h"
#include "config/project.h"
#include "ui/window/actions.h"
#include "ui/build/build_setup.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// Lives in a slot on the dialog. The main window is held weakly because it may go first.
// `suggested` is what Save compares the entries with, and `folder` is the key used in the
// per-folder table.
struct DialogState {
    BuildCommandsDialogParts parts;
    base::WeakRef<TessarinMainWindow> window;
    std::filesystem::path folder;
    std::optional<config::Project> project;
    config::Saved suggested;
};

const base::ObjectSlot<DialogState> DIALOG_STATE{"tessarin-build-commands-dialog"};

GtkWidget* right_aligned_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    return label;
}

// `name` is the accessible label: the visible "Build:" and "Run:" labels are separate widgets with
// no link to the entry. The -1 ends the property list.
GtkWidget* command_entry(const std::string& text, const char* name) {
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    return entry;
}

// Only fills the entries; nothing is stored until Save.
void use_suggested_commands(DialogState& state) {
    gtk_editable_set_text(state.parts.build, state.suggested.build.c_str());
    gtk_editable_set_text(state.parts.run, state.suggested.run.c_str());
}

// Writes the entries where they belong; false after telling the user why
// they were not, so the dialog stays open with them.
bool save_build_commands(GtkWindow* dialog, DialogState& state) {
    // Copied into a string because the text belongs to the entry.
    const std::string build(base::trim_space(gtk_editable_get_text(state.parts.build)));
    const std::string run(base::trim_space(gtk_editable_get_text(state.parts.run)));
    // Commands equal to the suggestion are stored as no commands of their own: empty in a project,
    // no row in the table. The pair is judged as a whole, so with `make` and `./app` suggested,
    // changing only the run command stores `make` as well.
    const bool same = build == state.suggested.build && run == state.suggested.run;
    auto window = state.window.lock();

    if (state.project && window) {
        // A copy is edited, so after a failed write `state.project` is unchanged and another Save
        // starts from the same project.
        config::Project project = config::clone_project(*state.project);
        project.build = same ? std::string() : build;
        project.run = same ? std::string() : run;
        if (auto written = config::write_project_file(project); !written) {
            show_message_dialog(
                dialog, "Build Commands",
                fmt::format("The project file could not be saved: {}", written.error().message));
            return false;
        }
        // The window takes the project only once the file is written, so the two do not drift
        // apart when writing fails.
        set_project(window.get(), std::move(project));
        return true;
    }

    // Loaded afresh at saving time and changed in one row, so the other folders keep their
    // commands.
    config::BuildCommands commands = config::load_build_commands();
    const std::string key = config::folder_text(state.folder);
    if (same)
        commands.projects.erase(key);
    else
        commands.projects[key] = config::Saved{build, run};
    auto written = config::write_build_commands(commands);
    if (!written) {
        log().warn("Failed to save build commands: {}", written.error().message);
        show_message_dialog(
            dialog, "Build Commands",
            fmt::format("The build commands could not be saved: {}", written.error().message));
        return false;
    }
    // A successful write can still carry a path, the place where an unreadable old file was kept.
    // The main window shows it, as the dialog is about to close.
    if (*written && window)
        show_status_message(window.get(),
                            fmt::format("The build commands file that could not be read was kept as {}",
                                        base::make_valid_utf8((*written)->native())));
    return true;
}

}  // namespace

GtkWindow* configure_build_commands(TessarinMainWindow* window) {
    const config::BuildSetup setup = resolve_build_commands(window);
    std::optional<config::Project> project = project_containing(window, setup.file);
    // A project's folder wins over the resolved one, so the suggestions and the heading concern
    // the same place the commands are saved for.
    const std::filesystem::path folder = project ? config::project_folder(*project) : setup.folder;

    GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(dialog, "Build Commands");
    gtk_window_set_modal(dialog, TRUE);
    gtk_window_set_transient_for(dialog, GTK_WINDOW(window));
    gtk_window_set_default_size(dialog, 560, -1);

    DialogState& state = DIALOG_STATE.get(dialog);
    state.window.set(window);
    state.folder = folder;
    state.suggested = config::default_build_commands(folder, setup.file);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);

    const std::string heading_text = project ? fmt::format("Commands for the project “{}”", project->name)
                                             : fmt::format("Commands for {}", config::folder_text(folder));
    GtkWidget* heading = gtk_label_new(heading_text.c_str());
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_widget_add_css_class(heading, "heading");
    gtk_box_append(GTK_BOX(box), heading);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    // The entries start with the commands in force, which may differ from the defaults in
    // `state.suggested`.
    GtkWidget* build = command_entry(setup.build, "Build command");
    GtkWidget* run = command_entry(setup.run, "Run command");
    gtk_grid_attach(GTK_GRID(grid), right_aligned_label("Build:"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), build, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), right_aligned_label("Run:"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), run, 1, 1, 1, 1);
    gtk_box_append(GTK_BOX(box), grid);

    GtkWidget* help = gtk_label_new(
        "Commands run with the shell in the project folder. In them, %f is the current file, %d its folder, "
        "%e the "
        "file without its extension, %n its name, and %p the project folder.");
    gtk_label_set_wrap(GTK_LABEL(help), TRUE);
    gtk_label_set_xalign(GTK_LABEL(help), 0);
    gtk_widget_add_css_class(help, "dim-label");
    gtk_box_append(GTK_BOX(box), help);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* use_suggested = gtk_button_new_with_label("Use Suggested");
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* save = gtk_button_new_with_label("Save");
    gtk_widget_add_css_class(save, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), use_suggested);
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), save);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(dialog, box);

    // Moved only now, because the heading above still reads `project`.
    state.project = std::move(project);
    state.parts = BuildCommandsDialogParts{GTK_LABEL(heading),        GTK_EDITABLE(build), GTK_EDITABLE(run),
                                           GTK_BUTTON(use_suggested), GTK_BUTTON(cancel),  GTK_BUTTON(save)};

    // The buttons belong to the dialog, so a strong reference in their handlers would form a cycle
    // and keep it alive.
    base::WeakRef<GtkWindow> weak(dialog);
    base::connect<void(GtkButton*)>(use_suggested, "clicked", [weak](GtkButton*) {
        if (auto d = weak.lock()) use_suggested_commands(DIALOG_STATE.get(d.get()));
    });
    base::connect<void(GtkButton*)>(cancel, "clicked", [weak](GtkButton*) {
        if (auto d = weak.lock()) gtk_window_destroy(d.get());
    });
    base::connect<void(GtkButton*)>(save, "clicked", [weak](GtkButton*) {
        auto d = weak.lock();
        // The dialog stays open with its entries after a failed save. The locked `d` keeps the
        // object valid until the handler returns, even though it has been destroyed.
        if (d && save_build_commands(d.get(), DIALOG_STATE.get(d.get()))) gtk_window_destroy(d.get());
    });
    close_on_escape(dialog);
    gtk_window_present(dialog);
    return dialog;
}

// A null dialog, or a window that is not this dialog, gives empty parts.
BuildCommandsDialogParts build_commands_dialog_parts(GtkWindow* dialog) {
    DialogState* state = dialog ? DIALOG_STATE.find(dialog) : nullptr;
    return state ? state->parts : BuildCommandsDialogParts{};
}

Feature build_commands_feature() {
    auto attach = [](WindowShell& shell) {
        shell.add_action(ActionEntry{"configure-build"},
                         [](WindowShell& s, GVariant*) { configure_build_commands(s.main_window()); });
        GMenu* section = g_menu_new();
        g_menu_append(section, "Configure Build Commands...", "win.configure-build");
        add_menu_items(shell.main_window(), "Build.commands", G_MENU_MODEL(section));
        // Drops the reference from `g_menu_new` once the section has been handed over.
        g_object_unref(section);
    };
    return Feature{"build-commands", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
