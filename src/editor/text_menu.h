#pragma once
// The context menu of a view's text: its `textmenu` action group, whose
// actions run the text widget's own editing actions, the popover that shows
// it, and a last section of commands that the window layer hands down.

#include <gtk/gtk.h>

#include <string>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One editing row of the text context menu.
struct TextMenuEntry {
    const char* name;  // the action's name in the `textmenu` group
    const char* label;
    const char* target;       // the GtkTextView action it activates
    const char* fixed_accel;  // the accelerator the text widget itself answers to, or null
};

// A command of the menu's last section: its label and its detailed action
// name, which the widget's ancestors resolve.
struct TextMenuCommand {
    std::string label;
    std::string action;
};

// The three sections of the text context menu.
const std::vector<std::vector<TextMenuEntry>>& text_menu_sections();

// Gives the text widget its `textmenu` action group and an empty section of
// handed-down commands; the widget holds both.
void install_text_menu(GtkTextView* text);

// Makes `commands` the menu's last section, in their order, replacing those
// given before; an empty list leaves the section out.
void set_text_menu_commands(GtkTextView* text, const std::vector<TextMenuCommand>& commands);

// Pops the text context menu up at (x, y), widget coordinates of the text
// widget: the editing rows, then the handed-down commands.
void show_text_menu(TessarinEditorView* view, double x, double y);

// The right click on the text widget at widget coordinates: the cursor goes
// to the click unless it lies in the selection, then the menu opens there.
void on_secondary_click(TessarinEditorView* view, double x, double y);

// The Menu key without modifiers, or Shift+F10: opens the menu under the
// cursor. True when the key was taken.
bool on_text_menu_key(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Adds the right-click gesture (capture phase) to the view's text widget.
void install_text_menu_click(TessarinEditorView* view);

}  // namespace tessarin::editor
