/*
 * Lets the user put together a chain of step ids, reorder it, store it by name and run it over the
 * text. The chain is one vector shared through a shared_ptr by the copies of TextFactoryDialog
 * that the button handlers hold, and it is the only record of the steps; the list box merely shows
 * it. Each edit changes the vector first and then calls refresh_step_list, which keeps row n equal
 * to chain element n. Saving and loading pass the vector to and from the config functions, and
 * Apply runs it on the current view and closes the window.
 */
#include "ui/editing/text_factory_dialog.h"

#include <utility>

#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/editing/text_factories.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/text_factory.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

constexpr const char* SAVE_TITLE = "Save Text Factory";
constexpr const char* LOAD_FAILED = "Load failed";

GtkButton* add_button(GtkBox* row, const char* label) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_box_append(row, button);
    return GTK_BUTTON(button);
}

GtkBox* add_row(GtkBox* box) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(box, row);
    return GTK_BOX(row);
}

// The saved factories' names as the drop-down's model.
GListModel* saved_names_model() {
    // The caller owns the returned reference. gtk_drop_down_new takes it over, but
    // gtk_drop_down_set_model adds its own, so save_text_factory has to release it there.
    GtkStringList* list = gtk_string_list_new(nullptr);
    for (const std::string& name : config::text_factories_dir()) gtk_string_list_append(list, name.c_str());
    return G_LIST_MODEL(list);
}

// Turns the selected row into an index into the chain, or nothing when no row is selected or the
// index lies outside the chain. With three steps, row 2 gives 2, while an index of 3 or -1 gives
// nothing, so callers may index the vector without a further check.
std::optional<size_t> selected_position(const TextFactoryDialog& dialog) {
    GtkListBoxRow* row = gtk_list_box_get_selected_row(dialog.steps);
    if (!row) return std::nullopt;
    const int index = gtk_list_box_row_get_index(row);
    if (index < 0 || size_t(index) >= dialog.chain->size()) return std::nullopt;
    return size_t(index);
}

// Used after refresh_step_list, which discards the old rows and the selection with them.
void select_position(const TextFactoryDialog& dialog, size_t position) {
    gtk_list_box_select_row(dialog.steps, gtk_list_box_get_row_at_index(dialog.steps, int(position)));
}

// Connects a button to a handler that takes the dialog, holding the main
// window weakly.
template <typename Handler>
void on_click(GtkButton* button, MainWindow* window, const TextFactoryDialog& dialog, Handler handler) {
    // The struct is copied into the closure, but the copy's chain pointer leads to the same
    // vector, so an edit through one button is seen by the others.
    base::connect<void(GtkButton*)>(button, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog, handler](GtkButton*) {
                                        if (auto w = weak.lock()) handler(w.get(), dialog);
                                    });
}

}  // namespace

TextFactoryDialog show_text_factory_dialog(MainWindow* window) {
    const DialogFrame frame =
        new_dialog_frame(GTK_WINDOW(window), "Text Factory", {.width = 470, .height = 430, .spacing = 8});
    TextFactoryDialog dialog;
    dialog.window = frame.window;
    // The vector must exist before the first on_click below; a copy taken earlier would hold a
    // null chain.
    dialog.chain = std::make_shared<std::vector<std::string>>();

    GtkWidget* intro = gtk_label_new(
        "Build an ordered chain of transformations, then apply it to the selection or document.");
    gtk_label_set_wrap(GTK_LABEL(intro), TRUE);
    gtk_label_set_xalign(GTK_LABEL(intro), 0.0f);
    gtk_widget_set_halign(intro, GTK_ALIGN_START);
    gtk_box_append(frame.box, intro);

    GtkBox* step_row = add_row(frame.box);
    GtkStringList* labels = gtk_string_list_new(nullptr);
    // The entries are added in the order of text_factory_steps(), because add_factory_step uses
    // the chosen position as an index into that same list.
    for (const editor::FactoryStep& step : editor::text_factory_steps())
        gtk_string_list_append(labels, std::string(step.label).c_str());
    dialog.step = GTK_DROP_DOWN(gtk_drop_down_new(G_LIST_MODEL(labels), nullptr));
    gtk_widget_set_hexpand(GTK_WIDGET(dialog.step), TRUE);
    // The drop-down has no visible caption, so screen readers get this name. The -1 ends the
    // variable argument list and must stay last.
    gtk_accessible_update_property(GTK_ACCESSIBLE(dialog.step), GTK_ACCESSIBLE_PROPERTY_LABEL, "Step", -1);
    gtk_box_append(step_row, GTK_WIDGET(dialog.step));
    dialog.add = add_button(step_row, "Add Step");

    GtkWidget* scroller = gtk_scrolled_window_new();
    // Long chains scroll vertically only; the scroller also takes the spare height, so the button
    // rows keep their natural size.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    dialog.steps = GTK_LIST_BOX(gtk_list_box_new());
    gtk_accessible_update_property(GTK_ACCESSIBLE(dialog.steps), GTK_ACCESSIBLE_PROPERTY_LABEL, "Chain", -1);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(dialog.steps));
    gtk_box_append(frame.box, scroller);

    GtkBox* order_row = add_row(frame.box);
    dialog.move_up = add_button(order_row, "Move Up");
    dialog.move_down = add_button(order_row, "Move Down");
    dialog.remove = add_button(order_row, "Remove");

    GtkBox* file_row = add_row(frame.box);
    dialog.name = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_placeholder_text(dialog.name, "Factory name");
    gtk_accessible_update_property(GTK_ACCESSIBLE(dialog.name), GTK_ACCESSIBLE_PROPERTY_LABEL, "Factory name",
                                   -1);
    gtk_widget_set_hexpand(GTK_WIDGET(dialog.name), TRUE);
    gtk_box_append(file_row, GTK_WIDGET(dialog.name));
    dialog.save = add_button(file_row, "Save");
    dialog.saved = GTK_DROP_DOWN(gtk_drop_down_new(saved_names_model(), nullptr));
    gtk_accessible_update_property(GTK_ACCESSIBLE(dialog.saved), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Saved factories", -1);
    gtk_box_append(file_row, GTK_WIDGET(dialog.saved));
    dialog.load = add_button(file_row, "Load");

    const auto buttons = add_button_row(frame, {"Close", "Apply"}, 8, 0);
    dialog.close = buttons[0];
    dialog.apply = buttons[1];

    // on_click copies the struct as it is at that moment, so the fields the handlers use must be
    // filled in above this point. The four edit functions take only the dialog and are wrapped in
    // lambdas; save, load and apply already have the handler's signature.
    on_click(dialog.add, window, dialog,
             [](MainWindow*, const TextFactoryDialog& d) { add_factory_step(d); });
    on_click(dialog.remove, window, dialog,
             [](MainWindow*, const TextFactoryDialog& d) { remove_factory_step(d); });
    on_click(dialog.move_up, window, dialog,
             [](MainWindow*, const TextFactoryDialog& d) { move_factory_step_up(d); });
    on_click(dialog.move_down, window, dialog,
             [](MainWindow*, const TextFactoryDialog& d) { move_factory_step_down(d); });
    on_click(dialog.save, window, dialog, save_text_factory);
    on_click(dialog.load, window, dialog, load_text_factory);
    on_click(dialog.apply, window, dialog, apply_text_factory);
    gtk_window_present(frame.window);
    return dialog;
}

void refresh_step_list(const TextFactoryDialog& dialog) {
    // Removing the first child until none is left avoids walking a list that changes underneath.
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(dialog.steps)))
        gtk_list_box_remove(dialog.steps, child);
    // The list box wraps each label in a row of its own, so rows come out in chain order and their
    // indexes match those that selected_position reads.
    for (const std::string& id : *dialog.chain) {
        const std::string label(editor::factory_step_label(id));
        GtkWidget* row = gtk_label_new(label.c_str());
        gtk_label_set_xalign(GTK_LABEL(row), 0.0f);
        gtk_widget_set_halign(row, GTK_ALIGN_START);
        gtk_widget_set_margin_top(row, 4);
        gtk_widget_set_margin_bottom(row, 4);
        gtk_widget_set_margin_start(row, 6);
        gtk_list_box_append(dialog.steps, row);
    }
}

void add_factory_step(const TextFactoryDialog& dialog) {
    const guint chosen = gtk_drop_down_get_selected(dialog.step);
    const auto steps = editor::text_factory_steps();
    // An empty drop-down reports GTK_INVALID_LIST_POSITION. The same step may be added more than
    // once, since the chain is not searched for it.
    if (chosen == GTK_INVALID_LIST_POSITION || chosen >= steps.size()) return;
    dialog.chain->emplace_back(steps[chosen].id);
    refresh_step_list(dialog);
}

void remove_factory_step(const TextFactoryDialog& dialog) {
    const auto at = selected_position(dialog);
    if (!at) return;
    // The refresh leaves no row selected, so another click on "Remove" does nothing until a step
    // is chosen again.
    dialog.chain->erase(dialog.chain->begin() + std::ptrdiff_t(*at));
    refresh_step_list(dialog);
}

void move_factory_step_up(const TextFactoryDialog& dialog) {
    const auto at = selected_position(dialog);
    // The first step cannot go up, and *at - 1 would wrap round for an unsigned 0.
    if (!at || *at == 0) return;
    std::swap((*dialog.chain)[*at], (*dialog.chain)[*at - 1]);
    refresh_step_list(dialog);
    // Selecting the new position lets repeated clicks carry the same step along: in a, b, c with c
    // selected, one click gives a, c, b with row 1 selected, the next c, a, b with row 0.
    select_position(dialog, *at - 1);
}

void move_factory_step_down(const TextFactoryDialog& dialog) {
    const auto at = selected_position(dialog);
    // Stops at the last step: with three steps and position 2, 2 + 1 >= 3 holds. Adding to the
    // position, not subtracting from the size, also avoids unsigned wrap-around.
    if (!at || *at + 1 >= dialog.chain->size()) return;
    std::swap((*dialog.chain)[*at], (*dialog.chain)[*at + 1]);
    refresh_step_list(dialog);
    select_position(dialog, *at + 1);
}

void save_text_factory(MainWindow*, const TextFactoryDialog& dialog) {
    const std::string name(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(dialog.name))));
    // The name is checked before the folder is asked for, so a refused name writes nothing.
    if (auto refusal = config::factory_name_refusal(name)) {
        show_message_dialog(dialog.window, SAVE_TITLE, *refusal);
        return;
    }
    auto folder = config::text_factories_folder();
    // Either the result of saving or the folder's error ends up in one Status, so a single check
    // reports both.
    base::Status saved = folder ? config::save_text_factory(*folder, name, *dialog.chain)
                                : base::Status(base::fail(folder.error()));
    if (!saved) {
        show_message_dialog(dialog.window, SAVE_TITLE, saved.error().message);
        return;
    }
    GListModel* names = saved_names_model();
    gtk_drop_down_set_model(dialog.saved, names);
    g_object_unref(names);
}

// The new chain is moved into the shared vector instead of replacing the pointer, because the
// other handlers hold copies of that pointer. A failure returns before the move.
void load_text_factory(MainWindow*, const TextFactoryDialog& dialog) {
    auto* item = GTK_STRING_OBJECT(gtk_drop_down_get_selected_item(dialog.saved));
    // There is no selected item when no factory has been saved.
    if (!item) return;
    const std::string name = gtk_string_object_get_string(item);
    auto folder = config::text_factories_folder();
    base::Result<std::vector<std::string>> chain =
        folder ? config::load_text_factory(*folder, name) : base::fail(folder.error());
    if (!chain) {
        show_message_dialog(dialog.window, LOAD_FAILED, chain.error().message);
        return;
    }
    *dialog.chain = std::move(*chain);
    refresh_step_list(dialog);
}

void apply_text_factory(MainWindow* window, const TextFactoryDialog& dialog) {
    // An empty chain changes no text, but the window still closes.
    if (!dialog.chain->empty())
        if (TessarinEditorView* view = current_view(window)) {
            // The run works on a copy, so it does not depend on the shared vector staying
            // unchanged. The lambda refers to this local, so it is valid only until the block
            // ends.
            const std::vector<std::string> chain = *dialog.chain;
            editor::apply_line_transform(
                view, [&chain](std::string_view text) { return editor::run_factory_chain(chain, text); });
        }
    gtk_window_close(dialog.window);
}

}  // namespace tessarin::ui
