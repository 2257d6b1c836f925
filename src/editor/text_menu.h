#pragma once
// The context menu of a view's text: its `textmenu` action group, whose
// actions run the text widget's own editing actions, and the section of
// language commands GTK adds to the menu.

#include <gtk/gtk.h>

#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One row of the text context menu.
struct TextMenuEntry {
    enum class Accel { WindowAction, Fixed, None };
    Accel accel_kind;
    const char* accel;  // the window action ("win.undo") or the fixed accelerator
    const char* name;   // the action's name in the `textmenu` group
    const char* label;
    const char* target;  // the GtkTextView action it activates
};

// The three sections of the text context menu.
const std::vector<std::vector<TextMenuEntry>>& text_menu_sections();

// Gives the text widget its `textmenu` action group and the extra menu
// section; the widget holds both.
void install_text_menu(GtkTextView* text);

// The right click on the text widget at widget coordinates: the cursor goes
// to the click unless it lies in the selection, then the menu opens there.
void on_secondary_click(TessarinEditorView* view, double x, double y);

// The Menu key without modifiers, or Shift+F10: opens the menu under the
// cursor. True when the key was taken.
bool on_text_menu_key(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Adds the right-click gesture (capture phase) to the view's text widget.
void install_text_menu_click(TessarinEditorView* view);

}  // namespace tessarin::editor
