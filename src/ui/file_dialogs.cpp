#include "ui/file_dialogs.h"

#include <memory>
#include <utility>

#include "base/gobject.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

struct SaveDialogCall {
    SaveChoice on_choice;
    std::optional<fs::path> folder;
};

void on_save_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<SaveDialogCall> call(static_cast<SaveDialogCall*>(data));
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
    schedule_show_hidden_sync(call->folder);
    if (call->on_choice) call->on_choice(std::move(chosen));
    // The reference taken when the dialog was shown.
    g_object_unref(dialog);
}

}  // namespace

void apply_file_dialog_show_hidden(GtkFileChooser*) {}

void schedule_show_hidden_sync(const std::optional<fs::path>&) {}

void show_save_dialog(GtkWindow* parent, const std::optional<fs::path>& folder, const std::string& name,
                      SaveChoice on_choice) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save As", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (folder) {
        auto file = base::adopt_ref(g_file_new_for_path(folder->c_str()));
        gtk_file_chooser_set_current_folder(chooser, file, nullptr);
    }
    if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    apply_file_dialog_show_hidden(chooser);
    auto* call = new SaveDialogCall{std::move(on_choice), folder};
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tessarin::ui
