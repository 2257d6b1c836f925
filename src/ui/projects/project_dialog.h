#pragma once
// The project dialog, as New Project and as Project Settings: name, folder,
// leave-out patterns, Build and Run. It checks what the user entered, writes
// the project file and makes the project the window's project.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/gobject.h"
#include "config/project.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// One open dialog. The window's "close-request" handler holds the only
// strong reference; everything else holds it weakly, and the widgets live
// exactly as long as it does.
struct ProjectDialog {
    GtkWindow* window = nullptr;
    base::WeakRef<TessarinMainWindow> main_window;
    GtkEntry* name_entry = nullptr;
    GtkEntry* exclude_entry = nullptr;
    GtkEntry* build_entry = nullptr;
    GtkEntry* run_entry = nullptr;
    GtkLabel* folder_label = nullptr;
    GtkLabel* error_label = nullptr;
    GtkButton* confirm_button = nullptr;
    // The dialog edits `path` and `folder`; the other fields come from the
    // entries when the user confirms.
    config::Project project;
    bool is_new = false;
    // The commands as the dialog first showed them (hidden characters
    // written as "\u{XXXX}"), and whether the user had approved them then. A
    // save approves only commands the user approved before or wrote here:
    // unchanged commands that were never approved stay unapproved.
    std::string shown_build;
    std::string shown_run;
    bool commands_approved = false;
};

// `win.new-project`: a project proposed for the window's active folder.
std::weak_ptr<ProjectDialog> show_new_project_dialog(TessarinMainWindow* window);
// `win.project-settings`: the open project; nothing without one.
std::weak_ptr<ProjectDialog> show_project_settings_dialog(TessarinMainWindow* window);

// Choose…: a folder dialog over the project dialog, starting in the
// project's folder; a choice goes to apply_chosen_folder.
void choose_project_folder(const std::shared_ptr<ProjectDialog>& dialog);

// The chosen folder becomes the project's. In New Project the project file
// moves into it, and a name still as proposed follows the folder's name.
void apply_chosen_folder(ProjectDialog& dialog, const std::filesystem::path& folder);

// Stores `folder` in the project: relative to the folder holding the project
// file ("." for that folder itself) when it lies at or below it, by
// components and without resolving links; else absolute.
void set_project_folder(config::Project& project, const std::filesystem::path& folder);

// The dialog's fields as a project. In New Project the file's name follows
// the name, in the same folder, and the project still covers its folder.
// A command left as it was shown keeps its text exactly; an edited one has
// its "\u{XXXX}" escapes of hidden characters turned back into them.
config::Project project_from_dialog(const ProjectDialog& dialog);

// Whether saving `project` from the dialog approves its commands: each is
// empty, was edited in the dialog, or was approved when the dialog opened.
bool save_approves_commands(const ProjectDialog& dialog, const config::Project& project);

// The first refusal of the project, in check order (name, folder, in New
// Project an existing file); none when it may be written.
std::optional<std::string> project_refusal(const config::Project& project, bool is_new);

// "Create Project" and "Save": check, write, close, then make the project the
// window's. A refusal shows in the dialog, which stays open.
void create_project(const std::shared_ptr<ProjectDialog>& dialog);
void save_project_settings(const std::shared_ptr<ProjectDialog>& dialog);

}  // namespace tessarin::ui
