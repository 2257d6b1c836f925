#pragma once
// The frame every small dialog of the editing commands shares: a plain
// modal window over the main window, built anew at each opening, holding a
// vertical box of option widgets that ends in a right-aligned row of
// buttons, the last one the suggested action.

#include <gtk/gtk.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace tessarin::ui {

struct DialogFrame {
    GtkWindow* window = nullptr;
    GtkBox* box = nullptr;
};

struct DialogLayout {
    int width = 360;
    int height = -1;
    int spacing = 6;
    int margin = 12;
};

// The window (modal, transient for `parent` and closed with it, and by
// Escape) and its box.
// GTK owns the window until it is closed.
DialogFrame new_dialog_frame(GtkWindow* parent, const char* title, const DialogLayout& layout);

// Appends a start-aligned label with `top_margin` above it.
GtkWidget* add_dialog_label(GtkBox* box, const char* text, int top_margin = 0);

// Appends `widget` named for assistive technology by `label`.
void add_labelled(GtkBox* box, GtkWidget* label, GtkWidget* widget);

// Appends the button row (spacing `spacing`, `top_margin` above it) with the
// buttons in order and returns them; the last carries "suggested-action".
// The first one closes the dialog (holding it weakly).
std::vector<GtkButton*> add_button_row(const DialogFrame& frame, std::initializer_list<const char*> labels,
                                       int spacing = 8, int top_margin = 12);

// The selected position of a drop-down, 0 when none.
size_t drop_down_choice(GtkDropDown* drop_down);

}  // namespace tessarin::ui
