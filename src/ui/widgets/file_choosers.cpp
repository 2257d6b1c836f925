/*
 * Builds native file choosers and carries each one from creation to a single answer. A show
 * function makes the chooser, the stored setting is written to the toolkit's preferences, the
 * dialog appears, and the call returns while the response handler waits. That handler reads the
 * path, destroys the dialog, schedules the copy back from preference to setting, reports the
 * choice and finally drops the dialog's reference. The settings functions share one optional
 * schema source, which the file holds by its own reference.
 */
#include "ui/widgets/file_choosers.h"

#include <utility>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::widgets::file_choosers");

constexpr const char* SHOW_HIDDEN_KEY = "show-hidden";
// The toolkit's own chooser first, then the older one that desktop portals show.
constexpr const char* CHOOSER_SCHEMAS[] = {"org.gtk.gtk4.Settings.FileChooser",
                                           "org.gtk.Settings.FileChooser"};

// Set by tests; null means the default schema source.
GSettingsSchemaSource* schema_source_override = nullptr;

void warn_unsaved(const base::Status& saved) {
    if (!saved) log().warn("Could not save the settings: {}", saved.error().message);
}

// Kept by the response handler until the answer arrives. `folder` is where the dialog started, not
// what was chosen, because the later sync is decided by the starting place.
struct SaveDialogCall {
    SaveChoice on_choice;
    std::optional<fs::path> folder;
};

void on_save_response(GtkNativeDialog* dialog, int response, const SaveDialogCall& call) {
    std::optional<fs::path> chosen;
    // Any response but accept leaves `chosen` empty, and so does a file whose g_file_get_path is
    // null, such as one on a remote location.
    if (response == GTK_RESPONSE_ACCEPT) {
        auto file = base::adopt_ref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (file) {
            if (char* path = g_file_get_path(file)) {
                chosen = fs::path(path);
                g_free(path);
            }
        }
    }
    // The file is read before this, while the dialog still has its selection. Destroying a native
    // dialog does not give up the reference from its creation, so the release at the end is still
    // needed.
    gtk_native_dialog_destroy(dialog);
    schedule_show_hidden_sync(call.folder);
    if (call.on_choice) call.on_choice(std::move(chosen));
    release_after_response(dialog);
}

}  // namespace

void set_chooser_start_folder(GtkFileChooser* chooser, const std::optional<fs::path>& folder) {
    if (!folder) return;
    auto file = base::adopt_ref(g_file_new_for_path(folder->c_str()));
    base::GErrorHolder error;
    if (!gtk_file_chooser_set_current_folder(chooser, file, error.out())) {
        log().debug("Could not start the dialog in {}: {}", folder->string(), error.message());
    }
}

void release_after_response(GtkNativeDialog* dialog) {
    g_object_unref(dialog);
}

// For "/home/u/.config/app" the parts are "/", "home", "u" and ".config", where it stops with
// true. A trailing slash yields an empty part, hence the empty test; "." and ".." count as hidden
// too.
bool has_hidden_component(const fs::path& path) {
    for (const auto& part : path) {
        const auto& name = part.native();
        if (!name.empty() && name.front() == '.') return true;
    }
    return false;
}

void set_file_chooser_schema_source(GSettingsSchemaSource* source) {
    // The new source is referenced before the old one is dropped, so passing the current source
    // again cannot free it in between.
    if (source) g_settings_schema_source_ref(source);
    if (schema_source_override) g_settings_schema_source_unref(schema_source_override);
    schema_source_override = source;
}

std::vector<base::Ref<GSettings>> file_chooser_settings() {
    std::vector<base::Ref<GSettings>> out;
    GSettingsSchemaSource* source =
        schema_source_override ? schema_source_override : g_settings_schema_source_get_default();
    if (!source) return out;
    for (const char* id : CHOOSER_SCHEMAS) {
        // Looking the schema up first matters because g_settings_new ends the program when a
        // schema is not installed. TRUE also searches the parent sources.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema) continue;
        bool usable = false;
        // Asking for a key the schema lacks is fatal in GLib, so its presence is tested before its
        // type.
        if (g_settings_schema_has_key(schema, SHOW_HIDDEN_KEY)) {
            // Reading a key of another type as a boolean would be a programming error in GLib's eyes.
            GSettingsSchemaKey* key = g_settings_schema_get_key(schema, SHOW_HIDDEN_KEY);
            usable = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
            g_settings_schema_key_unref(key);
        }
        if (usable) out.push_back(base::adopt_ref(g_settings_new_full(schema, nullptr, nullptr)));
        g_settings_schema_unref(schema);
    }
    return out;
}

// Copies from setting to chooser; sync_file_dialog_show_hidden goes the other way. Preferences
// that are locked are passed over.
void apply_file_dialog_show_hidden() {
    bool wanted = config::load_settings().file_dialog_show_hidden;
    for (const auto& chooser : file_chooser_settings()) {
        if (!g_settings_is_writable(chooser, SHOW_HIDDEN_KEY)) continue;
        if (bool(g_settings_get_boolean(chooser, SHOW_HIDDEN_KEY)) != wanted) {
            g_settings_set_boolean(chooser, SHOW_HIDDEN_KEY, wanted);
        }
    }
    // GSettings writes are asynchronous; waiting for them here lets a chooser running in another
    // process read the new value.
    g_settings_sync();
}

void schedule_show_hidden_sync(const std::optional<fs::path>& start_folder) {
    if (start_folder && has_hidden_component(*start_folder)) return;
    base::run_after(SHOW_HIDDEN_SYNC_MS, [] { sync_file_dialog_show_hidden(); });
}

// Writable preferences were made equal to the setting before the dialog showed, so a difference
// now normally means the user toggled it there. With the setting false, the first preference false
// and the second true, the setting becomes true; the next apply then brings the first into line.
void sync_file_dialog_show_hidden() {
    auto settings = config::load_settings();
    for (const auto& chooser : file_chooser_settings()) {
        bool chosen = g_settings_get_boolean(chooser, SHOW_HIDDEN_KEY);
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
    // The caller owns the returned reference, which no widget tree holds; it lasts until
    // on_save_response releases it, so each chooser made here has to go on to show_for_one_path.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    set_chooser_start_folder(chooser, folder);
    return chooser;
}

// Shows the chooser; its answer reaches `on_choice` as one local path or none.
void show_for_one_path(GtkFileChooser* chooser, const std::optional<fs::path>& folder, SaveChoice on_choice) {
    // Has to come before the dialog is shown, or it would open with the old preference.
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
        // Adding puts the filter in the dialog's list and setting makes it the current one. The
        // chooser takes its own reference, so the one from creation is dropped afterwards.
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
        g_object_unref(filter);
    }
    show_for_one_path(chooser, options.folder, std::move(on_choice));
}

}  // namespace tessarin::ui
