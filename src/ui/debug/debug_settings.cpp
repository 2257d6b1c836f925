/*
 * Builds the modal window that edits how a folder's program runs under the debugger, stores the
 * result, and can go straight on to a debug run. The widgets and the context they were opened with
 * sit in one record attached to the window, and the button handlers look that record up again at
 * each click. show_debug_settings fills the record before it connects the handlers. Saving reads
 * the widgets back into a launch entry, writes it under the folder's key, closes the window and
 * only then calls the start callback. Choosing a file just rewrites the program entry, so nothing
 * is stored until the main button is pressed.
 */
#include "ui/debug/debug_settings.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/build_commands.h"
#include "debug/adapters.h"
#include "debug/launch_settings.h"
#include "ui/build/build_setup.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/file_dialogs.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// Ties a dialog record to its GtkWindow, so code that holds just the window can reach the record.
// A failed find gives null, which callers check.
const base::ObjectSlot<DebugSettingsDialog> DIALOG{"tessarin-debug-settings"};

// GLib may replace bytes that are not valid UTF-8 here, so the result is for labels and
// placeholders and must not be used to open a file.
std::string display_path(const fs::path& path) {
    base::GCharPtr name(g_filename_display_name(path.c_str()));
    return name.get();
}

// Aligned to the right, so each caption ends next to the entry in the grid's second column.
GtkWidget* row_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    return label;
}

// Runs `fn` on the dialog's record while the dialog is open.
void on_click(GtkButton* button, GtkWindow* window, void (*fn)(DebugSettingsDialog&)) {
    // The handler holds the window weakly: a strong reference kept by a button inside that same
    // window would form a cycle and keep it alive. The record is looked up per click, not
    // captured, because it goes away with the window.
    base::WeakRef<GtkWindow> weak(window);
    base::connect<void(GtkButton*)>(button, "clicked", [weak, fn](GtkButton*) {
        auto w = weak.lock();
        if (!w) return;
        if (DebugSettingsDialog* dialog = DIALOG.find(w.get())) fn(*dialog);
    });
}

}  // namespace

GtkWindow* show_debug_settings(TessarinMainWindow* main_window, const std::optional<std::string>& message,
                               StartDebugging start) {
    const config::BuildSetup setup = resolve_build_commands(main_window);
    // The fields start from this launch, worked out from the folder, the file and the run command
    // of the current build setup.
    const debug::Launch launch = debug::guess_debug_program(setup.folder, setup.file, setup.run);
    const std::string folder_text = display_path(setup.folder);

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    DebugSettingsDialog& dialog = DIALOG.get(window);
    dialog.window = window;
    dialog.folder = setup.folder;
    // A message does two jobs: it replaces the default heading, and it turns the main button into
    // "Save and Debug". Without one the dialog only saves.
    dialog.and_debug = message.has_value();
    // Held weakly, so an open dialog does not keep the main window alive; apply_debug_settings
    // copes with it being gone.
    dialog.main_window = base::WeakRef<TessarinMainWindow>(main_window);
    dialog.start = std::move(start);

    gtk_window_set_title(window, "Debug Settings");
    gtk_window_set_modal(window, TRUE);
    if (main_window) gtk_window_set_transient_for(window, GTK_WINDOW(main_window));
    gtk_window_set_default_size(window, 560, -1);
    gtk_window_set_resizable(window, FALSE);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);

    GtkWidget* heading =
        gtk_label_new(message ? message->c_str() : "How to run the program under the debugger");
    gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_widget_add_css_class(heading, "heading");
    dialog.heading = GTK_LABEL(heading);
    gtk_box_append(GTK_BOX(box), heading);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);

    GtkWidget* program_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* program = gtk_entry_new();
    gtk_widget_set_hexpand(program, TRUE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(program),
                                   "target/debug/app, build/app, script.py, a Go package\u2019s folder");
    gtk_editable_set_text(GTK_EDITABLE(program), launch.program.c_str());
    GtkWidget* choose = gtk_button_new_with_label("Choose\u2026");
    gtk_box_append(GTK_BOX(program_box), program);
    gtk_box_append(GTK_BOX(program_box), choose);
    gtk_grid_attach(GTK_GRID(grid), row_label("Program"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), program_box, 1, 0, 1, 1);

    GtkWidget* arguments = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(arguments), launch.arguments.c_str());
    gtk_grid_attach(GTK_GRID(grid), row_label("Arguments"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), arguments, 1, 1, 1, 1);

    GtkWidget* run_in = gtk_entry_new();
    // The placeholder shows only while the entry is empty; the folder's path is a hint there and
    // is not read back as the value.
    gtk_entry_set_placeholder_text(GTK_ENTRY(run_in), folder_text.c_str());
    gtk_editable_set_text(GTK_EDITABLE(run_in), launch.folder.c_str());
    gtk_grid_attach(GTK_GRID(grid), row_label("Run in"), 0, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), run_in, 1, 2, 1, 1);

    GtkWidget* build_first =
        gtk_check_button_new_with_label("Build first (and debug only if the build succeeds)");
    gtk_check_button_set_active(GTK_CHECK_BUTTON(build_first), launch.build_first);
    gtk_grid_attach(GTK_GRID(grid), build_first, 1, 3, 1, 1);
    GtkWidget* stop_at_start = gtk_check_button_new_with_label("Stop at the start of the program");
    gtk_check_button_set_active(GTK_CHECK_BUTTON(stop_at_start), launch.stop_at_start);
    gtk_grid_attach(GTK_GRID(grid), stop_at_start, 1, 4, 1, 1);
    gtk_box_append(GTK_BOX(box), grid);

    const std::string note_text = fmt::format(
        "Paths are from {}. Programs built for this computer are debugged with GDB (or LLDB), Python with "
        "debugpy, Go with Delve.",
        folder_text);
    GtkWidget* note = gtk_label_new(note_text.c_str());
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_width_chars(GTK_LABEL(note), 60);
    gtk_label_set_max_width_chars(GTK_LABEL(note), 60);
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_box_append(GTK_BOX(box), note);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* main_button = gtk_button_new_with_label(dialog.and_debug ? "Save and Debug" : "Save");
    gtk_widget_add_css_class(main_button, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), main_button);
    gtk_box_append(GTK_BOX(box), buttons);

    gtk_window_set_child(window, box);
    // With the main button as default widget and the three entries activating it, Enter in any of
    // them does the same as clicking that button.
    gtk_window_set_default_widget(window, main_button);
    gtk_entry_set_activates_default(GTK_ENTRY(program), TRUE);
    gtk_entry_set_activates_default(GTK_ENTRY(arguments), TRUE);
    gtk_entry_set_activates_default(GTK_ENTRY(run_in), TRUE);

    // These are borrowed pointers: the window's widget tree owns the widgets, so they are valid
    // only while the window exists.
    dialog.program = GTK_ENTRY(program);
    dialog.arguments = GTK_ENTRY(arguments);
    dialog.folder_entry = GTK_ENTRY(run_in);
    dialog.build_first = GTK_CHECK_BUTTON(build_first);
    dialog.stop_at_start = GTK_CHECK_BUTTON(stop_at_start);
    dialog.choose = GTK_BUTTON(choose);
    dialog.cancel = GTK_BUTTON(cancel);
    dialog.main_button = GTK_BUTTON(main_button);

    close_window_on_click(GTK_BUTTON(cancel), window);
    close_on_escape(window);
    on_click(GTK_BUTTON(main_button), window, apply_debug_settings);
    on_click(GTK_BUTTON(choose), window, choose_debug_program);

    gtk_window_present(window);
    return window;
}

// Null for a null window as well as for a window that carries no such record.
DebugSettingsDialog* debug_settings_dialog(GtkWindow* window) {
    return window ? DIALOG.find(window) : nullptr;
}

// Program and folder are trimmed, while the arguments are kept exactly as typed.
void apply_debug_settings(DebugSettingsDialog& dialog) {
    debug::Launch launch;
    launch.program = std::string(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(dialog.program))));
    launch.arguments = gtk_editable_get_text(GTK_EDITABLE(dialog.arguments));
    launch.folder = std::string(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(dialog.folder_entry))));
    launch.stop_at_start = gtk_check_button_get_active(dialog.stop_at_start);
    launch.build_first = gtk_check_button_get_active(dialog.build_first);

    // The stored settings are read again and one project's entry is replaced, so the entries of
    // other folders are written back along with it. The key comes from the folder resolved when
    // the dialog opened, not from the "Run in" entry.
    debug::LaunchSettings settings = debug::read_launch_settings();
    settings.projects[debug::folder_key(dialog.folder)] = launch;
    auto main_window = dialog.main_window.lock();
    if (auto written = debug::write_launch_settings(settings); !written) {
        const std::string text = fmt::format("Failed to save debug settings: {}", written.error().message);
        log().warn("{}", text);
        if (main_window) show_status_message(main_window.get(), text);
    }
    // Both are copied out of the record because they are needed after the window is destroyed.
    const bool and_debug = dialog.and_debug;
    StartDebugging start = dialog.start;
    // Closing destroys the dialog's record: nothing of it is used after.
    gtk_window_destroy(dialog.window);
    // An empty program is saved but starts nothing: a program entry holding only spaces trims to
    // "" and ends here, even under "Save and Debug".
    if (and_debug && main_window && !launch.program.empty() && start) start(main_window.get());
}

void choose_debug_program(DebugSettingsDialog& dialog) {
    FileDialogOptions options;
    options.title = "Program to Debug";
    options.folder = dialog.folder;
    // The file dialog answers later, when this window may already be closed, so the callback keeps
    // a weak reference and finds the record anew instead of capturing `dialog`.
    base::WeakRef<GtkWindow> weak(dialog.window);
    show_open_file_dialog(dialog.window, options, [weak](std::optional<fs::path> chosen) {
        auto w = weak.lock();
        if (!w) return;
        if (DebugSettingsDialog* d = DIALOG.find(w.get())) on_debug_program_chosen(*d, chosen);
    });
}

void on_debug_program_chosen(DebugSettingsDialog& dialog, const std::optional<fs::path>& chosen) {
    // No file was chosen, so the text already in the entry stays.
    if (!chosen) return;
    // The path is expressed against the dialog's folder, in line with the note that paths are from
    // there.
    const std::string text = debug::relative_to_folder(dialog.folder, *chosen);
    gtk_editable_set_text(GTK_EDITABLE(dialog.program), text.c_str());
}

}  // namespace tessarin::ui
