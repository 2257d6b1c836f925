/*
 * Builds the common parts of a small dialog: the window with its margin-framed box, then labels,
 * labelled widgets and the button row, each appended to the box in call order. The button row
 * therefore has to be added last to stand at the bottom. Nothing here presents the window, which
 * is left to the caller.
 */
#include "ui/widgets/small_dialog.h"

#include "ui/widgets/dialogs.h"

namespace tessarin::ui {

DialogFrame new_dialog_frame(GtkWindow* parent, const char* title, const DialogLayout& layout) {
    DialogFrame frame;
    frame.window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(frame.window, title);
    gtk_window_set_modal(frame.window, TRUE);
    gtk_window_set_transient_for(frame.window, parent);
    gtk_window_set_destroy_with_parent(frame.window, TRUE);
    // A height of -1, the layout's default, lets the content decide the height.
    gtk_window_set_default_size(frame.window, layout.width, layout.height);
    frame.box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, layout.spacing));
    GtkWidget* box = GTK_WIDGET(frame.box);
    gtk_widget_set_margin_start(box, layout.margin);
    gtk_widget_set_margin_end(box, layout.margin);
    gtk_widget_set_margin_top(box, layout.margin);
    gtk_widget_set_margin_bottom(box, layout.margin);
    gtk_window_set_child(frame.window, box);
    close_on_escape(frame.window);
    return frame;
}

GtkWidget* add_dialog_label(GtkBox* box, const char* text, int top_margin) {
    GtkWidget* label = gtk_label_new(text);
    // xalign places the text inside the label, halign places the label inside the box; wrapped or
    // widened labels need both to stay at the start edge.
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    if (top_margin > 0) gtk_widget_set_margin_top(label, top_margin);
    gtk_box_append(box, label);
    return label;
}

// Only `widget` is appended; the caller puts `label` in place itself. The null ends the list of
// labelling widgets and the -1 ends the list of relations, so both are needed.
void add_labelled(GtkBox* box, GtkWidget* label, GtkWidget* widget) {
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label,
                                   nullptr, -1);
    gtk_box_append(box, widget);
}

// For {"Cancel", "Replace"} the first button closes the window and the second is highlighted. The
// returned pointers are borrowed from the row and come in label order, so callers can connect
// their handlers by index.
std::vector<GtkButton*> add_button_row(const DialogFrame& frame, std::initializer_list<const char*> labels,
                                       int spacing, int top_margin) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    if (top_margin > 0) gtk_widget_set_margin_top(row, top_margin);
    std::vector<GtkButton*> buttons;
    for (const char* label : labels) {
        GtkWidget* button = gtk_button_new_with_label(label);
        gtk_box_append(GTK_BOX(row), button);
        buttons.push_back(GTK_BUTTON(button));
    }
    if (!buttons.empty()) {
        gtk_widget_add_css_class(GTK_WIDGET(buttons.back()), "suggested-action");
        // A lone button is first and last at once; it counts as the suggested action and gets no
        // closing handler here.
        if (buttons.size() > 1) close_window_on_click(buttons.front(), frame.window);
    }
    gtk_box_append(frame.box, row);
    return buttons;
}

// No selection and the first entry both give 0, and so does an empty list, so check that there are
// entries before indexing with the result.
size_t drop_down_choice(GtkDropDown* drop_down) {
    const guint selected = gtk_drop_down_get_selected(drop_down);
    return selected == GTK_INVALID_LIST_POSITION ? 0 : size_t(selected);
}

}  // namespace tessarin::ui
