/*
 * Takes one Open File dialog from its start folder to the opened documents. show_open_dialog
 * settles the folder, builds the native chooser and packs what the response will need into an
 * OpenDialogCall; on_open_response turns the answer into an OpenChoice and hands it to the local
 * or the remote completion. The start folder travels along to the end, because the show-hidden
 * sync is given it after the chooser is gone. The window is held weakly meanwhile, so an open
 * dialog does not keep it alive.
 */
#include "ui/documents/file_dialogs.h"

#include <memory>
#include <system_error>
#include <utility>

#include "ui/window/actions.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/window/openers.h"
#include "editor/view/view.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "text/paths.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::documents::file_dialogs");
TESSARIN_LOGGER(window_log, "tessarin::ui::main_window");

// The error-code overload answers false for a missing or unreadable path instead of throwing, so a
// remembered folder that has since been deleted is simply passed over.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// What the response handler needs, as it runs after show_open_dialog has returned. `folder` is
// none for a remote location without a local path.
struct OpenDialogCall {
    base::WeakRef<MainWindow> window;
    std::optional<fs::path> folder;
    // Opened in a remote folder: the choice goes to that folder's own road.
    bool remote = false;
};

void on_open_response(GtkNativeDialog* dialog, int response, const OpenDialogCall& call) {
    // A response other than accept leaves this error in place, and both completions then open
    // nothing.
    OpenChoice chosen = base::fail(base::ErrorKind::Cancelled, "Dismissed by user");
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<base::Ref<GFile>> files;
        auto list = base::adopt_ref(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
        guint n = list ? g_list_model_get_n_items(list) : 0;
        for (guint i = 0; i < n; ++i) {
            // The list model hands out a new reference with each item, which ends with this round
            // of the loop; the vector therefore needs one of its own for the file it keeps.
            auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(list, i)));
            if (G_IS_FILE(item.get())) files.push_back(base::take_ref(G_FILE(item.get())));
        }
        chosen = std::move(files);
    }
    // The files had to be read before this, while the chooser still existed.
    gtk_native_dialog_destroy(dialog);
    // Opening needs the window; when it is gone the choice is dropped, but
    // the show-hidden preference is still taken over.
    if (auto window = call.window.lock()) {
        if (call.remote) {
            on_remote_folder_files_chosen(window.get(), call.folder, chosen);
        } else {
            on_open_dialog_finished(window.get(), call.folder, chosen);
        }
    } else {
        schedule_show_hidden_sync(call.folder);
    }
    release_after_response(dialog);
}

// Remembers the folder of the first chosen file for the next dialog.
void remember_open_folder(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !file.has_parent_path()) return;
    fs::path folder = file.parent_path();
    // Loaded afresh, so that saving changes the folder alone and writes the other settings back as
    // they are now. When the folder is the same, nothing is written.
    auto settings = config::load_settings();
    if (settings.last_open_folder && *settings.last_open_folder == folder) return;
    settings.last_open_folder = folder;
    if (auto saved = config::save_settings(settings); !saved)
        log().warn("Could not save the settings: {}", saved.error().message);
}

}  // namespace

std::optional<fs::path> dialog_start_folder(MainWindow* window) {
    // The remembered folder is taken even when it has a hidden component; just the candidates
    // below are held to that rule.
    auto settings = config::load_settings();
    if (settings.last_open_folder && is_folder(*settings.last_open_folder)) return settings.last_open_folder;

    std::vector<fs::path> candidates;
    if (TabView* tabs = tab_view_of(window)) {
        if (TessarinEditorView* view = ui::current_view(tabs)) {
            const auto& path = editor::document(view).file_path;
            if (path && path->has_parent_path()) candidates.push_back(path->parent_path());
        }
    }
    if (TessarinSidebar* sidebar = sidebar_of(window)) {
        if (auto root = root_folder(sidebar)) candidates.push_back(*root);
    }
    // The document's folder was added before the sidebar's root, so it wins when both qualify.
    for (const auto& candidate : candidates) {
        if (is_folder(candidate) && !has_hidden_component(candidate)) return candidate;
    }
    return text::home_dir();
}

void install_dialog_folder_hook(MainWindow* window) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    set_dialog_folder_hook(tabs, [weak = base::WeakRef<MainWindow>(window)]() -> std::optional<fs::path> {
        auto w = weak.lock();
        if (!w) return std::nullopt;
        return dialog_start_folder(w.get());
    });
}

void show_open_dialog(MainWindow* window, GFile* remote_folder) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Open File", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    std::optional<fs::path> folder;
    if (remote_folder) {
        // The chooser browses the location itself; its mount's local path,
        // when it has one, is what the show-hidden rule looks at.
        if (char* local = g_file_get_path(remote_folder)) {
            folder = fs::path(local);
            g_free(local);
        }
        gtk_file_chooser_set_current_folder(chooser, remote_folder, nullptr);
    } else {
        folder = dialog_start_folder(window);
        set_chooser_start_folder(chooser, folder);
    }
    apply_file_dialog_show_hidden();
    // The handler keeps a copy of the folder and merely whether a remote one was given, so it does
    // not depend on the caller's GFile living until the response.
    base::connect<void(GtkNativeDialog*, int)>(
        dialog, "response",
        [call = OpenDialogCall{base::WeakRef<MainWindow>(window), folder, remote_folder != nullptr}](
            GtkNativeDialog* d, int response) { on_open_response(d, response, call); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_open_dialog_finished(MainWindow* window, const std::optional<fs::path>& start_folder,
                             const OpenChoice& chosen) {
    // Comes before the outcome is looked at, so that a dismissed dialog syncs the preference too.
    schedule_show_hidden_sync(start_folder);
    if (!chosen) {
        window_log().debug("Open dialog dismissed: {}", chosen.error().message);
        return;
    }
    // Null entries leave this true; the first real file clears it, even one without a local path.
    // Choosing /tmp/a.txt first remembers /tmp, but choosing a remote file first and /tmp/a.txt
    // second remembers nothing.
    bool first = true;
    for (const auto& file : *chosen) {
        if (!file) continue;
        if (char* raw = g_file_get_path(file)) {
            fs::path path(raw);
            g_free(raw);
            if (first) remember_open_folder(path);
            ui::open_path(window, path);
        } else {
            ui::open_uri(window, base::take_string(g_file_get_uri(file)));
        }
        first = false;
    }
}

void on_remote_folder_files_chosen(MainWindow* window, const std::optional<fs::path>& start_folder,
                                   const OpenChoice& chosen) {
    schedule_show_hidden_sync(start_folder);
    if (!chosen) return;
    // The URI is used even for a file that has a local path, unlike in on_open_dialog_finished.
    for (const auto& file : *chosen)
        if (file) ui::open_uri(window, base::take_string(g_file_get_uri(file)));
}

void attach_file_dialog_actions(WindowShell& shell) {
    // The window's tab view has to exist by now: without one the hook is silently left out.
    install_dialog_folder_hook(shell.main_window());
    shell.add_action(plain_action("open-file"),
                     [](WindowShell& s, GVariant*) { show_open_dialog(s.main_window()); });
    add_menu_items(shell.main_window(), "File.open", {{"Open...", "win.open-file"}});
}

}  // namespace tessarin::ui
