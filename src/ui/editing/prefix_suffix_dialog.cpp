/*
 * Asks for a prefix and a suffix and adds them to the lines of the current document. Enter in
 * either entry is turned into a click on "Apply", so both ways lead through the one handler to
 * apply_prefix_suffix, which reads the entries, transforms the lines and closes the dialog.
 */
#include "ui/editing/prefix_suffix_dialog.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/transforms.h"
#include "ui/window/main_window.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

GtkEntry* add_entry(GtkBox* box, GtkWidget* label) {
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_hexpand(entry, TRUE);
    add_labelled(box, label, entry);
    return GTK_ENTRY(entry);
}

// Enter in an entry does what a click on "Apply" does.
void on_prefix_suffix_entry_activate(GtkEntry* entry, GtkButton* apply) {
    // The button is held weakly because it sits in the same dialog as the entry; a strong
    // reference would let one widget's handler prolong the other's life.
    base::connect<void(GtkEntry*)>(entry, "activate", [weak = base::WeakRef<GtkButton>(apply)](GtkEntry*) {
        if (auto button = weak.lock()) g_signal_emit_by_name(button.get(), "clicked");
    });
}

}  // namespace

PrefixSuffixDialog show_prefix_suffix_dialog(MainWindow* window) {
    const DialogFrame frame = new_dialog_frame(GTK_WINDOW(window), "Prefix/Suffix Lines", {.width = 380});
    PrefixSuffixDialog dialog;
    dialog.window = frame.window;
    dialog.prefix =
        add_entry(frame.box, add_dialog_label(frame.box, "Prefix (added to the start of each line):"));
    dialog.suffix =
        add_entry(frame.box, add_dialog_label(frame.box, "Suffix (added to the end of each line):", 6));
    const auto buttons = add_button_row(frame, {"Cancel", "Apply"});
    dialog.cancel = buttons[0];
    dialog.apply = buttons[1];
    on_prefix_suffix_entry_activate(dialog.prefix, dialog.apply);
    on_prefix_suffix_entry_activate(dialog.suffix, dialog.apply);
    // Connecting this after the entries is fine, since they emit "clicked" by name when Enter is
    // pressed.
    base::connect<void(GtkButton*)>(dialog.apply, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog](GtkButton*) {
                                        if (auto w = weak.lock()) apply_prefix_suffix(w.get(), dialog);
                                    });
    gtk_window_present(frame.window);
    return dialog;
}

void apply_prefix_suffix(MainWindow* window, const PrefixSuffixDialog& dialog) {
    // Copied before the window closes, and not trimmed: a prefix of "- " keeps its space, and a
    // single space counts as text to add.
    const std::string prefix = gtk_editable_get_text(GTK_EDITABLE(dialog.prefix));
    const std::string suffix = gtk_editable_get_text(GTK_EDITABLE(dialog.suffix));
    if (!prefix.empty() || !suffix.empty())
        if (TessarinEditorView* view = current_view(window))
            editor::apply_line_transform(view, [&](std::string_view text) {
                return editor::prefix_suffix_lines(text, prefix, suffix);
            });
    gtk_window_close(dialog.window);
}

}  // namespace tessarin::ui
