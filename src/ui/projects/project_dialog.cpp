/*
 * Builds one modal dialog for both creating and editing a project, and turns its entries into a
 * project file. The two show functions prepare a project and suggested commands for build_dialog,
 * whose buttons reach the dialog through weak references. Choosing a folder changes the project
 * held in the dialog at once, while the exclude and command entries are read on confirming.
 * Confirming collects the entries, checks them, writes the file and closes the window, in that
 * order, and only then does the main window get the project. A refused check or a failed write
 * leaves the dialog open with a message.
 */
#include "ui/projects/project_dialog.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/signal.h"
#include "base/text.h"
#include "config/build_commands.h"
#include "text/paths.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/file_dialogs.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/session_parts.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using DialogRef = std::shared_ptr<ProjectDialog>;
using WeakDialog = std::weak_ptr<ProjectDialog>;

// Returns a copy, since GTK owns the text and may replace it at the next edit.
std::string entry_text(GtkEntry* entry) {
    return gtk_editable_get_text(GTK_EDITABLE(entry));
}

void set_entry_text(GtkEntry* entry, std::string_view text) {
    // GTK needs a terminated string, which a string_view does not promise.
    const std::string owned(text);
    gtk_editable_set_text(GTK_EDITABLE(entry), owned.c_str());
}

// The last component when it is a plain name (not "/", "." or ".."),
// invalid UTF-8 replaced; none otherwise.
std::optional<std::string> plain_name(const fs::path& path) {
    // A path ending in a slash has an empty last component, so "/work/app/" gives none, just as
    // "/" does.
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return base::make_valid_utf8(name.native());
}

// For display only: invalid bytes are replaced in the returned text, and the path in the project
// keeps its own.
std::string folder_text(const config::Project& project) {
    return base::make_valid_utf8(config::project_folder(project).native());
}

GtkWidget* field_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    return label;
}

GtkEntry* field_entry(std::string_view text, std::string_view placeholder) {
    GtkWidget* entry = gtk_entry_new();
    set_entry_text(GTK_ENTRY(entry), text);
    if (!placeholder.empty()) {
        const std::string owned(placeholder);
        gtk_entry_set_placeholder_text(GTK_ENTRY(entry), owned.c_str());
    }
    gtk_widget_set_hexpand(entry, TRUE);
    // Enter in one of these entries presses the window's default button, which build_dialog sets
    // to the confirming one.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    return GTK_ENTRY(entry);
}

// Writes the patterns in the form that project_from_dialog splits again: "target" and "*.min.js"
// become "target, *.min.js".
std::string joined(const std::vector<std::string>& patterns) {
    std::string out;
    for (const auto& p : patterns) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

// Builds the window and wires it up but leaves presenting it to the caller. `suggested` only
// supplies placeholders for the two command entries.
DialogRef build_dialog(MainWindow* main_window, config::Project project, const config::Saved& suggested,
                       bool is_new) {
    auto dialog = std::make_shared<ProjectDialog>();
    dialog->main_window = base::WeakRef<MainWindow>(main_window);
    dialog->is_new = is_new;
    // Moved in before any entry is made, because `p` and the fields below read the dialog's own
    // copy.
    dialog->project = std::move(project);
    const config::Project& p = dialog->project;

    GtkWidget* window = gtk_window_new();
    dialog->window = GTK_WINDOW(window);
    const char* title = is_new ? "New Project" : "Project Settings";
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_accessible_update_property(GTK_ACCESSIBLE(window), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main_window));
    gtk_window_set_default_size(GTK_WINDOW(window), 560, -1);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_widget_set_margin_start(grid, 16);
    gtk_widget_set_margin_end(grid, 16);
    gtk_widget_set_margin_top(grid, 16);
    gtk_widget_set_margin_bottom(grid, 16);
    gtk_window_set_child(GTK_WINDOW(window), grid);
    GtkGrid* g = GTK_GRID(grid);

    dialog->name_entry = field_entry(p.name, "");
    gtk_grid_attach(g, field_label("Name"), 0, 0, 1, 1);
    gtk_grid_attach(g, GTK_WIDGET(dialog->name_entry), 1, 0, 1, 1);

    GtkWidget* folder_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* folder_label = gtk_label_new(folder_text(p).c_str());
    dialog->folder_label = GTK_LABEL(folder_label);
    gtk_label_set_xalign(GTK_LABEL(folder_label), 0.0f);
    // The last components tell folders apart best, so a long path is cut at its start.
    gtk_label_set_ellipsize(GTK_LABEL(folder_label), PANGO_ELLIPSIZE_START);
    gtk_widget_set_hexpand(folder_label, TRUE);
    GtkWidget* choose = gtk_button_new_with_label("Choose\u2026");
    gtk_box_append(GTK_BOX(folder_box), folder_label);
    gtk_box_append(GTK_BOX(folder_box), choose);
    gtk_grid_attach(g, field_label("Folder"), 0, 1, 1, 1);
    gtk_grid_attach(g, folder_box, 1, 1, 1, 1);

    dialog->exclude_entry = field_entry(joined(p.exclude), "target, node_modules, *.min.js");
    gtk_grid_attach(g, field_label("Leave out"), 0, 2, 1, 1);
    gtk_grid_attach(g, GTK_WIDGET(dialog->exclude_entry), 1, 2, 1, 1);
    gtk_grid_attach(
        g,
        caption_label("Names, or paths from the folder, left out of Go to File and Find in Files, "
                      "separated by commas."),
        1, 3, 1, 1);

    // Commands show every character they hold, as the trust prompt does: an
    // invisible one must not pass a save unseen.
    dialog->shown_build = reveal_hidden_characters(p.build);
    // Kept beside the entry so that project_from_dialog can tell an untouched command from an
    // edited one by comparing texts.
    dialog->shown_run = reveal_hidden_characters(p.run);
    // Asked once, about the project as it was opened and before any edit. A new project starts as
    // not approved, so save_approves_commands has to judge each of its commands.
    dialog->commands_approved = !is_new && config::is_project_approved(p);
    // The suggestion shows only while the entry is empty. A placeholder is not part of the entry's
    // text, so leaving the entry empty saves an empty command and not the suggestion.
    dialog->build_entry = field_entry(dialog->shown_build, suggested.build);
    gtk_grid_attach(g, field_label("Build"), 0, 4, 1, 1);
    gtk_grid_attach(g, GTK_WIDGET(dialog->build_entry), 1, 4, 1, 1);
    dialog->run_entry = field_entry(dialog->shown_run, suggested.run);
    gtk_grid_attach(g, field_label("Run"), 0, 5, 1, 1);
    gtk_grid_attach(g, GTK_WIDGET(dialog->run_entry), 1, 5, 1, 1);
    gtk_grid_attach(
        g,
        caption_label("Left empty, Tessarin suggests commands for the document (shown greyed). %f is "
                      "the document, %p the project's folder."),
        1, 6, 1, 1);

    GtkWidget* error_label = gtk_label_new("");
    dialog->error_label = GTK_LABEL(error_label);
    gtk_label_set_xalign(GTK_LABEL(error_label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(error_label), TRUE);
    gtk_widget_add_css_class(error_label, "error");
    // Stays hidden until refuse gives it a message, so that an empty row takes no space.
    gtk_widget_set_visible(error_label, FALSE);
    gtk_grid_attach(g, error_label, 0, 7, 2, 1);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    gtk_widget_set_margin_top(buttons, 8);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* confirm = gtk_button_new_with_label(is_new ? "Create Project" : "Save");
    dialog->confirm_button = GTK_BUTTON(confirm);
    gtk_widget_add_css_class(confirm, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), confirm);
    gtk_grid_attach(g, buttons, 0, 8, 2, 1);
    gtk_window_set_default_widget(GTK_WINDOW(window), confirm);

    close_window_on_click(GTK_BUTTON(cancel), GTK_WINDOW(window));
    close_on_escape(GTK_WINDOW(window));
    // The handlers below belong to the window's widgets. Strong references in them would keep the
    // dialog alive after the close request, so they lock a weak one for the length of a click.
    WeakDialog weak = dialog;
    base::connect<void(GtkButton*)>(GTK_BUTTON(choose), "clicked", [weak](GtkButton*) {
        if (auto d = weak.lock()) choose_project_folder(d);
    });
    base::connect<void(GtkButton*)>(GTK_BUTTON(confirm), "clicked", [weak](GtkButton*) {
        auto d = weak.lock();
        if (!d) return;
        if (d->is_new)
            create_project(d);
        else
            save_project_settings(d);
    });
    // The only strong reference: dropped when the window is asked to close.
    auto holder = std::make_shared<DialogRef>(dialog);
    // Resetting the holder releases the dialog unless someone is using it at that moment. FALSE
    // lets GTK go on and destroy the window. gtk_window_close sends this signal as well, so
    // Cancel, Escape and a successful confirm can all end here.
    base::connect<gboolean(GtkWindow*)>(GTK_WINDOW(window), "close-request",
                                        [holder](GtkWindow*) -> gboolean {
                                            holder->reset();
                                            return FALSE;
                                        });
    return dialog;
}

// Each refusal replaces the text of the one before, so a single message shows at a time.
void refuse(ProjectDialog& dialog, const std::string& message) {
    gtk_label_set_text(dialog.error_label, message.c_str());
    gtk_widget_set_visible(GTK_WIDGET(dialog.error_label), TRUE);
}

// Checks and writes the dialog's project; the project once written, with
// the dialog closed, or none when it was refused.
std::optional<config::Project> confirm(const DialogRef& dialog) {
    // A separate project: dialog->project keeps the commands as they were opened, which
    // save_approves_commands compares with below. After a refusal the next attempt starts from
    // that same state.
    config::Project project = project_from_dialog(*dialog);
    if (auto refusal = project_refusal(project, dialog->is_new)) {
        refuse(*dialog, *refusal);
        return std::nullopt;
    }
    if (auto written = config::write_project_file(project, save_approves_commands(*dialog, project));
        !written) {
        refuse(*dialog, fmt::format("The project file could not be saved: {}", written.error().message));
        return std::nullopt;
    }
    // This drops the reference the window held. Callers must therefore hold a strong one of their
    // own, as the click handler does, since they still read main_window from the dialog
    // afterwards.
    gtk_window_close(dialog->window);
    return project;
}

}  // namespace

std::weak_ptr<ProjectDialog> show_new_project_dialog(MainWindow* window) {
    const fs::path start = text::absolute_path(active_folder(window));
    // A folder without a plain name, such as "/", proposes "Project".
    const std::string name = plain_name(start).value_or("Project");
    config::Project project = config::project_file_name(start, name);
    TabView* tabs = tab_view_of(window);
    const auto document = tabs ? current_path(tabs) : std::nullopt;
    DialogRef dialog =
        build_dialog(window, std::move(project), config::default_build_commands(start, document), true);
    // The close-request handler already holds the dialog, so the local strong reference may end
    // with this function; the caller gets only a weak one.
    gtk_window_present(dialog->window);
    return dialog;
}

std::weak_ptr<ProjectDialog> show_project_settings_dialog(MainWindow* window) {
    const auto& open = window_project(window);
    if (!open) return {};
    // Edits go to a clone, so cancelling leaves the window's project as it was.
    config::Project project = config::clone_project(*open);
    TabView* tabs = tab_view_of(window);
    const auto document = tabs ? current_path(tabs) : std::nullopt;
    // Worked out before the project is moved into the dialog on the next line.
    auto suggested = config::default_build_commands(config::project_folder(project), document);
    DialogRef dialog = build_dialog(window, std::move(project), suggested, false);
    gtk_window_present(dialog->window);
    return dialog;
}

void choose_project_folder(const DialogRef& dialog) {
    show_folder_dialog(
        dialog->window, "Project Folder",
        [weak = WeakDialog(dialog)](std::optional<fs::path> chosen) {
            // The answer may arrive after the project dialog has closed, or without a folder;
            // either way nothing changes.
            auto d = weak.lock();
            if (d && chosen) apply_chosen_folder(*d, *chosen);
        },
        config::project_folder(dialog->project));
}

void apply_chosen_folder(ProjectDialog& dialog, const fs::path& folder) {
    if (dialog.is_new) {
        const std::string typed(base::trim_space(entry_text(dialog.name_entry)));
        // The name of the folder holding the file now; one that is not UTF-8
        // never equals a typed name.
        const std::string holder = dialog.project.path.parent_path().filename().native();
        const bool automatic =
            typed.empty() ||
            (g_utf8_validate(holder.data(), static_cast<gssize>(holder.size()), nullptr) && typed == holder);
        // With the file in /work/app and the name "app", choosing /work/tool renames the project
        // to "tool", while a typed "Mine" stays. Choosing "/" empties the name, and
        // project_refusal then asks for one unless the user types it.
        const std::string name = automatic ? plain_name(folder).value_or("") : typed;
        // Must come before set_project_folder, which measures the folder against the parent of
        // this path.
        dialog.project.path = config::project_file_name(folder, name).path;
        set_entry_text(dialog.name_entry, name);
    }
    // In Project Settings this is the only change to the project: the file stays where it is and
    // just covers another folder.
    set_project_folder(dialog.project, folder);
    gtk_label_set_text(dialog.folder_label, folder_text(dialog.project).c_str());
}

void set_project_folder(config::Project& project, const fs::path& folder) {
    const fs::path absolute = text::absolute_path(folder);
    const fs::path parent = project.path.parent_path();
    if (parent.empty()) {
        // With no parent in the project's path there is nothing to store the folder relative to.
        project.folder = absolute;
        return;
    }
    const fs::path base = text::absolute_path(parent);
    if (!text::lies_within(absolute, base)) {
        project.folder = absolute;
        return;
    }
    const auto inner = text::path_components(absolute);
    // `absolute` lies within `base`, so its leading components are those of `base` and can be
    // skipped by count. For a file in /work/app, the folder /work/app/src leaves "src", and
    // /work/app itself leaves nothing and is stored as ".".
    const std::size_t skip = text::path_components(base).size();
    fs::path rest;
    for (std::size_t i = skip; i < inner.size(); ++i) rest /= inner[i];
    project.folder = rest.empty() ? fs::path(".") : rest;
}

config::Project project_from_dialog(const ProjectDialog& dialog) {
    // Starting from a clone carries over the fields that have no entry in the dialog.
    config::Project project = config::clone_project(dialog.project);
    project.name = std::string(base::trim_space(entry_text(dialog.name_entry)));
    project.exclude = base::split_comma_list(entry_text(dialog.exclude_entry));
    auto command = [](GtkEntry* entry, const std::string& shown, const std::string& original) {
        const std::string text = entry_text(entry);
        // Compared before trimming, so an untouched command comes back exactly as stored, without
        // a trip through the escapes. A stored "make " left alone keeps its space, while "make "
        // typed over another command becomes "make".
        if (text == shown) return original;
        return restore_hidden_characters(base::trim_space(text));
    };
    project.build = command(dialog.build_entry, dialog.shown_build, dialog.project.build);
    project.run = command(dialog.run_entry, dialog.shown_run, dialog.project.run);
    if (dialog.is_new) {
        // Read before the path is replaced, then stored again relative to the new one. Renaming
        // "app" to "tool" changes the file's name within the same parent, and the project goes on
        // covering the same folder.
        const fs::path covered = config::project_folder(project);
        project.path = config::project_file_name(project.path.parent_path(), project.name).path;
        set_project_folder(project, covered);
    }
    return project;
}

bool save_approves_commands(const ProjectDialog& dialog, const config::Project& project) {
    // Approval at opening covers the whole save: unchanged commands were approved then, and
    // changed ones were written here.
    if (dialog.commands_approved) return true;
    // `before` is the command as opened, which project_from_dialog returns for an untouched entry.
    // A command edited and then typed back the same therefore counts as unchanged.
    auto seen = [](const std::string& command, const std::string& before) {
        return base::trim_space(command).empty() || command != before;
    };
    // Both commands must pass, as the approval covers them together. If an unapproved "make" is
    // left alone and only Run is changed to "./app", the save approves neither.
    return seen(project.build, dialog.project.build) && seen(project.run, dialog.project.run);
}

std::optional<std::string> project_refusal(const config::Project& project, bool is_new) {
    // project_from_dialog has trimmed the name, so one made of spaces alone is refused too.
    if (project.name.empty()) return "Give the project a name.";
    const fs::path folder = config::project_folder(project);
    std::error_code error;
    // With an error code the test does not throw; a path that cannot be examined is refused like
    // one that is missing or is a plain file.
    if (!fs::is_directory(folder, error))
        return fmt::format("There is no folder {}.", base::make_valid_utf8(folder.native()));
    // Asked only for a new project, since saving settings is meant to write over the file that is
    // already there.
    if (is_new && fs::exists(project.path, error))
        return fmt::format("There is a project file already: {}. Open it with Project \u25b8 Open Project.",
                           base::make_valid_utf8(project.path.native()));
    return std::nullopt;
}

void create_project(const DialogRef& dialog) {
    auto project = confirm(dialog);
    if (!project) return;
    auto window = dialog->main_window.lock();
    // The main window may have gone while the dialog was open. The project file is written by then
    // and stays; there is just no window to take the project.
    if (!window) return;
    MainWindow* w = window.get();
    // The documents open now stay open: the session so far belongs to the
    // project being left, and from here on to the new one.
    if (window_project(w)) save_session(w);
    // Copied and not moved, because the status message below still needs the name.
    set_project(w, *project);
    save_session(w);
    show_status_message(w, fmt::format("Created the project \u201c{}\u201d", project->name));
}

void save_project_settings(const DialogRef& dialog) {
    auto project = confirm(dialog);
    if (!project) return;
    // The project keeps its file here, so unlike create_project there is no session to hand over,
    // and the window just takes the new fields.
    if (auto window = dialog->main_window.lock()) set_project(window.get(), std::move(*project));
}

}  // namespace tessarin::ui
