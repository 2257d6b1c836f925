/*
 * Shows the native file choosers and passes their answers on. Each show function builds a chooser,
 * picks a start folder, copies the saved show-hidden preference into the toolkit's settings and
 * connects a response handler; that handler turns the answer into local paths or GFiles and
 * releases the dialog. After the answer, a delayed sync reads the show-hidden switch back, so the
 * user's last choice is kept between dialogs. Open results go to the window's opening functions,
 * while the save, folder and single-file choosers report to a callback.
 */
#include "ui/file_dialogs.h"

#include <memory>
#include <system_error>
#include <utility>

#include "ui/actions.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/opening.h"
#include "ui/remote.h"
#include "editor/view.h"
#include "ui/main_window.h"
#include "ui/sidebar.h"
#include "ui/tabs.h"
#include "text/paths.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

auto& log = base::logger("tessarin::ui::file_dialogs");

constexpr const char* SHOW_HIDDEN_KEY = "show-hidden";
// The toolkit's own chooser first, then the older one that desktop portals show.
constexpr const char* CHOOSER_SCHEMAS[] = {"org.gtk.gtk4.Settings.FileChooser",
                                           "org.gtk.Settings.FileChooser"};

// Set by tests; null means the default schema source.
GSettingsSchemaSource* schema_source_override = nullptr;

bool is_folder(const fs::path& path) {
    // The error_code overload makes a missing or unreadable path count as no folder instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void warn_unsaved(const base::Status& saved) {
    if (!saved) log.warn("Could not save the settings: {}", saved.error().message);
}

void set_start_folder(GtkFileChooser* chooser, const std::optional<fs::path>& folder) {
    if (!folder) return;
    auto file = base::adopt_ref(g_file_new_for_path(folder->c_str()));
    base::GErrorHolder error;
    // A folder that cannot be set is only logged; the chooser then opens in a place of its own
    // choosing.
    if (!gtk_file_chooser_set_current_folder(chooser, file, error.out())) {
        log.debug("Could not start the dialog in {}: {}", folder->string(), error.message());
    }
}

// What the response handler needs after the show function has returned. The folder is the one the
// dialog started in, not the one chosen; it decides whether the show-hidden switch is read back.
struct SaveDialogCall {
    SaveChoice on_choice;
    std::optional<fs::path> folder;
};

// Drops the reference a dialog was shown with, at once: the native chooser
// must be finalised while the window it drives still exists, which it no
// longer does once the response emission is over.
void release_after_response(GtkNativeDialog* dialog) {
    g_object_unref(dialog);
}

void on_save_response(GtkNativeDialog* dialog, int response, const SaveDialogCall& call) {
    // Stays empty on cancel and also for an accepted file without a local path, so the callback
    // cannot tell the two apart.
    std::optional<fs::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto file = base::adopt_ref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (file) {
            if (char* path = g_file_get_path(file)) {
                chosen = fs::path(path);
                g_free(path);
            }
        }
    }
    gtk_native_dialog_destroy(dialog);
    schedule_show_hidden_sync(call.folder);
    if (call.on_choice) call.on_choice(std::move(chosen));
    // The release comes last because `call` lives in the handler connected to this dialog, and the
    // callback is still run from it.
    release_after_response(dialog);
}

struct OpenDialogCall {
    // Held weakly, so that a waiting chooser does not keep the main window alive.
    base::WeakRef<MainWindow> window;
    std::optional<fs::path> folder;
    // Opened in a remote folder: the choice goes to that folder's own road.
    bool remote = false;
};

void on_open_response(GtkNativeDialog* dialog, int response, const OpenDialogCall& call) {
    // The result starts as an error and is replaced only on accept, so each other response, such
    // as closing the chooser, counts as a dismissal.
    OpenChoice chosen = base::fail(base::ErrorKind::Cancelled, "Dismissed by user");
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<base::Ref<GFile>> files;
        auto list = base::adopt_ref(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
        guint n = list ? g_list_model_get_n_items(list) : 0;
        for (guint i = 0; i < n; ++i) {
            // g_list_model_get_item returns an owned reference, which is adopted here so that it
            // is released at the end of each pass.
            auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(list, i)));
            if (G_IS_FILE(item.get())) files.push_back(base::take_ref(G_FILE(item.get())));
        }
        chosen = std::move(files);
    }
    gtk_native_dialog_destroy(dialog);
    // Opening needs the window; when it is gone the choice is dropped, but
    // the show-hidden preference is still taken over.
    if (auto window = call.window.lock()) {
        // Both functions schedule the show-hidden sync themselves, which is why only the branch
        // without a window does it here.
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
    // Only an existing regular file counts, so a mistyped or vanished path does not change the
    // remembered folder.
    if (!fs::is_regular_file(file, ec) || !file.has_parent_path()) return;
    fs::path folder = file.parent_path();
    auto settings = config::load_settings();
    // An unchanged folder returns early and spares a write of the settings file.
    if (settings.last_open_folder && *settings.last_open_folder == folder) return;
    settings.last_open_folder = folder;
    warn_unsaved(config::save_settings(settings));
}

}  // namespace

// True when any part of the path, not just the last, begins with a dot: /home/a/.config/app is
// hidden, /srv/conf.d is not. The parts "." and ".." begin with a dot as well, so a relative path
// such as ../docs also counts as hidden.
bool has_hidden_component(const fs::path& path) {
    for (const auto& part : path) {
        const auto& name = part.native();
        if (!name.empty() && name.front() == '.') return true;
    }
    return false;
}

std::optional<fs::path> dialog_start_folder(MainWindow* window) {
    auto settings = config::load_settings();
    // The remembered folder wins even when it is hidden, since the user opened a file there; the
    // hidden check below applies only to guessed folders.
    if (settings.last_open_folder && is_folder(*settings.last_open_folder)) return settings.last_open_folder;

    std::vector<fs::path> candidates;
    auto& state = window_state(window);
    if (TabView* tabs = state.tab_view.get()) {
        if (TessarinEditorView* view = ui::current_view(tabs)) {
            const auto& path = editor::document(view).file_path;
            if (path && path->has_parent_path()) candidates.push_back(path->parent_path());
        }
    }
    if (TessarinSidebar* sidebar = state.sidebar.get()) {
        if (auto root = root_folder(sidebar)) candidates.push_back(*root);
    }
    // The document's folder is tried before the sidebar's root. With a document in
    // /home/a/.config/app and the sidebar at /home/a/src, the first is passed over as hidden and
    // the dialog starts in /home/a/src. With neither usable, the home folder is the answer.
    for (const auto& candidate : candidates) {
        if (is_folder(candidate) && !has_hidden_component(candidate)) return candidate;
    }
    return text::home_dir();
}

void install_dialog_folder_hook(MainWindow* window) {
    TabView* tabs = window_state(window).tab_view.get();
    // Without a tab view no hook is set, so this has to run after the window's tab view has been
    // made.
    if (!tabs) return;
    // The tab view keeps this function, so it holds the window weakly and gives no folder once the
    // window is gone.
    set_dialog_folder_hook(tabs, [weak = base::WeakRef<MainWindow>(window)]() -> std::optional<fs::path> {
        auto w = weak.lock();
        if (!w) return std::nullopt;
        return dialog_start_folder(w.get());
    });
}

void set_file_chooser_schema_source(GSettingsSchemaSource* source) {
    // The new source is referenced before the old one is released, so setting the same source
    // twice cannot free it in between. Null returns to the default source.
    if (source) g_settings_schema_source_ref(source);
    if (schema_source_override) g_settings_schema_source_unref(schema_source_override);
    schema_source_override = source;
}

std::vector<base::Ref<GSettings>> file_chooser_settings() {
    std::vector<base::Ref<GSettings>> out;
    GSettingsSchemaSource* source =
        schema_source_override ? schema_source_override : g_settings_schema_source_get_default();
    // GLib has no default source when no schemas are installed; the result is then empty and the
    // show-hidden functions have nothing to do.
    if (!source) return out;
    for (const char* id : CHOOSER_SCHEMAS) {
        // Looked up by hand because g_settings_new ends the program when a schema is missing. TRUE
        // searches the parent sources too.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema) continue;
        bool usable = false;
        if (g_settings_schema_has_key(schema, SHOW_HIDDEN_KEY)) {
            // Reading a key of another type as a boolean would be a programming error in GLib's eyes.
            GSettingsSchemaKey* key = g_settings_schema_get_key(schema, SHOW_HIDDEN_KEY);
            usable = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
            g_settings_schema_key_unref(key);
        }
        // The settings object keeps its own reference to the schema, so the one from the lookup
        // can be released right after.
        if (usable) out.push_back(base::adopt_ref(g_settings_new_full(schema, nullptr, nullptr)));
        g_settings_schema_unref(schema);
    }
    return out;
}

// Runs before a chooser is shown, so that it opens with the saved preference. Locked keys are
// skipped and equal values are not written again.
void apply_file_dialog_show_hidden() {
    bool wanted = config::load_settings().file_dialog_show_hidden;
    for (const auto& chooser : file_chooser_settings()) {
        if (!g_settings_is_writable(chooser, SHOW_HIDDEN_KEY)) continue;
        if (bool(g_settings_get_boolean(chooser, SHOW_HIDDEN_KEY)) != wanted) {
            g_settings_set_boolean(chooser, SHOW_HIDDEN_KEY, wanted);
        }
    }
    // GSettings writes are asynchronous; this waits until they are done, so a chooser in another
    // process can read the new value.
    g_settings_sync();
}

void schedule_show_hidden_sync(const std::optional<fs::path>& start_folder) {
    // After a start in a hidden folder the switch is not read back, so its state there does not
    // become the saved preference.
    if (start_folder && has_hidden_component(*start_folder)) return;
    base::run_after(SHOW_HIDDEN_SYNC_MS, [] { sync_file_dialog_show_hidden(); });
}

void sync_file_dialog_show_hidden() {
    auto settings = config::load_settings();
    for (const auto& chooser : file_chooser_settings()) {
        bool chosen = g_settings_get_boolean(chooser, SHOW_HIDDEN_KEY);
        // apply_file_dialog_show_hidden made the writable choosers equal to the saved value, so a
        // difference points to a switch changed since. The first one found wins. With false saved
        // and only the second schema now true, true is saved, and the next dialog writes it to the
        // first schema as well.
        if (chosen == settings.file_dialog_show_hidden) continue;
        settings.file_dialog_show_hidden = chosen;
        warn_unsaved(config::save_settings(settings));
        return;
    }
}

namespace {

// A modal chooser over `parent`, starting in `folder`.
GtkFileChooser* new_chooser(const char* title, GtkWindow* parent, GtkFileChooserAction action,
                            const char* accept, const std::optional<fs::path>& folder) {
    // A native chooser is not owned by GTK, unlike a window. The reference made here stays with
    // the dialog until release_after_response drops it, so each chooser needs a response handler
    // that ends there.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    set_start_folder(chooser, folder);
    return chooser;
}

// Shows the chooser; its answer reaches `on_choice` as one local path or none.
void show_for_one_path(GtkFileChooser* chooser, const std::optional<fs::path>& folder, SaveChoice on_choice) {
    // Must come before the show call, as the chooser may read its settings when it opens.
    apply_file_dialog_show_hidden();
    base::connect<void(GtkNativeDialog*, int)>(
        chooser, "response",
        [call = SaveDialogCall{std::move(on_choice), folder}](GtkNativeDialog* d, int response) {
            on_save_response(d, response, call);
        });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const std::optional<fs::path>& folder, const std::string& name,
                      SaveChoice on_choice) {
    GtkFileChooser* chooser = new_chooser("Save As", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", folder);
    // An empty name leaves the entry as the chooser sets it up.
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    show_for_one_path(chooser, folder, std::move(on_choice));
}

void show_folder_dialog(GtkWindow* parent, const std::string& title, SaveChoice on_choice,
                        const std::optional<fs::path>& folder) {
    GtkFileChooser* chooser =
        new_chooser(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", folder);
    show_for_one_path(chooser, folder, std::move(on_choice));
}

void show_open_file_dialog(GtkWindow* parent, const FileDialogOptions& options, SaveChoice on_choice) {
    GtkFileChooser* chooser =
        new_chooser(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", options.folder);
    if (options.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter->name.c_str());
        gtk_file_filter_add_suffix(filter, options.filter->suffix.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        // Adding the filter only offers it; setting it makes it the active one. The chooser holds
        // its own reference, so the local one is released.
        gtk_file_chooser_set_filter(chooser, filter);
        g_object_unref(filter);
    }
    show_for_one_path(chooser, options.folder, std::move(on_choice));
}

void show_open_dialog(MainWindow* window, GFile* remote_folder) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Open File", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    // Stays empty for a remote folder without a local path; the show-hidden sync then runs as for
    // a visible folder.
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
        set_start_folder(chooser, folder);
    }
    apply_file_dialog_show_hidden();
    base::connect<void(GtkNativeDialog*, int)>(
        dialog, "response",
        [call = OpenDialogCall{base::WeakRef<MainWindow>(window), folder, remote_folder != nullptr}](
            GtkNativeDialog* d, int response) { on_open_response(d, response, call); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_open_dialog_finished(MainWindow* window, const std::optional<fs::path>& start_folder,
                             const OpenChoice& chosen) {
    // Scheduled before the dismissal check, so a switch flipped in a dialog that was then
    // cancelled is still taken over.
    schedule_show_hidden_sync(start_folder);
    if (!chosen) {
        static auto& window_log = base::logger("tessarin::ui::main_window");
        window_log.debug("Open dialog dismissed: {}", chosen.error().message);
        return;
    }
    bool first = true;
    for (const auto& file : *chosen) {
        if (!file) continue;
        if (char* raw = g_file_get_path(file)) {
            fs::path path(raw);
            g_free(raw);
            // Only the first non-null entry can set the remembered folder. If it has no local
            // path, nothing is remembered, even when a local file follows it.
            if (first) remember_open_folder(path);
            ui::open_path(window, path);
        } else {
            // Files without a local path, for example on a remote share, are opened by their URI.
            ui::open_location(window, base::take_string(g_file_get_uri(file)));
        }
        first = false;
    }
}

void on_remote_folder_files_chosen(MainWindow* window, const std::optional<fs::path>& start_folder,
                                   const OpenChoice& chosen) {
    schedule_show_hidden_sync(start_folder);
    if (!chosen) return;
    // Opened by URI even when the mount offers a local path, and the remembered folder is left
    // alone, so the next ordinary open dialog does not start on the remote mount because of this
    // choice.
    for (const auto& file : *chosen)
        if (file) ui::open_location(window, base::take_string(g_file_get_uri(file)));
}

namespace {

const ActionEntry FILE_DIALOG_ACTIONS[] = {
    plain_action("open-file"),
};

}  // namespace

void bind_file_dialog_actions(MainWindow* window) {
    add_action_entries(window, FILE_DIALOG_ACTIONS);
    // Called without a remote folder, so the action takes the local branch and starts in
    // dialog_start_folder.
    bind_action(window, "open-file", [](MainWindow* w) { show_open_dialog(w); });
}

}  // namespace tessarin::ui
