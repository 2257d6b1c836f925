#pragma once
// Text ▸ Text Factory…: builds an ordered chain of text transforms, applies
// it to the whole lines of the selection (or the document) in one step, and
// saves and loads chains by name.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct TextFactoryDialog {
    GtkWindow* window = nullptr;
    GtkDropDown* step = nullptr;
    GtkButton* add = nullptr;
    GtkListBox* steps = nullptr;
    GtkButton* move_up = nullptr;
    GtkButton* move_down = nullptr;
    GtkButton* remove = nullptr;
    GtkEntry* name = nullptr;
    GtkButton* save = nullptr;
    GtkDropDown* saved = nullptr;
    GtkButton* load = nullptr;
    GtkButton* close = nullptr;
    GtkButton* apply = nullptr;
    // The chain's step ids, shared by the window's handlers; it lives as
    // long as the window does.
    std::shared_ptr<std::vector<std::string>> chain;
};

// `win.text-factory`: an empty chain, the saved factories listed, presented.
TextFactoryDialog show_text_factory_dialog(TessarinMainWindow* window);

// The chain's rows again, one per step (its label, or the id itself), none
// selected.
void refresh_step_list(const TextFactoryDialog& dialog);

// "Add Step", "Remove", "Move Up", "Move Down".
void add_factory_step(const TextFactoryDialog& dialog);
void remove_factory_step(const TextFactoryDialog& dialog);
void move_factory_step_up(const TextFactoryDialog& dialog);
void move_factory_step_down(const TextFactoryDialog& dialog);

// "Save": under the trimmed name, refusing names unfit for a file; the saved
// list is read again afterwards. "Load": the chosen factory's chain, or
// "Load failed" with the reason, the chain unchanged.
void save_text_factory(TessarinMainWindow* window, const TextFactoryDialog& dialog);
void load_text_factory(TessarinMainWindow* window, const TextFactoryDialog& dialog);

// "Apply": the chain over the line range as one undo step; the window closes.
void apply_text_factory(TessarinMainWindow* window, const TextFactoryDialog& dialog);

}  // namespace tessarin::ui
