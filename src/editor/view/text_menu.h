#pragma once
// The context menu of a view's text: its `textmenu` action group, whose
// actions run the text widget's own editing actions, the popover that shows
// it, and a last section of commands that the window layer hands down.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// When an editing row of the text context menu is enabled.
enum class TextMenuRule {
    CanUndo,            // editable and the buffer can undo
    CanRedo,            // editable and the buffer can redo
    EditableSelection,  // a selection in an editable view
    Selection,          // a selection
    Editable,           // an editable view
    Always,
};

// One editing row of the text context menu.
struct TextMenuEntry {
    const char* name;  // the action's name in the `textmenu` group
    const char* label;
    const char* target;       // the GtkTextView action it activates
    const char* fixed_accel;  // the accelerator the text widget itself answers to, or null
    // The window command whose first accelerator the row shows, or null.
    const char* accel_action;
    TextMenuRule rule;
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

// Sections a feature puts before the editing rows: called each time the
// menu opens with the new menu and the point (widget coordinates), it
// appends its sections. One per text widget; installing one replaces the
// previous one.
using TextMenuLeadingSections = std::function<void(GMenu* menu, double x, double y)>;
void set_text_menu_leading_sections(GtkTextView* text, TextMenuLeadingSections sections);

// Whether the text widget's context menu is on screen.
bool text_menu_open(GtkTextView* text);

// Runs `then` once the context menu is mapped, at once when it is already
// (or when there is no menu). A menu's rows changed before it has a surface
// of its own make the toolkit look for the pointer on a surface it lacks,
// which a slow machine shows: a feature filling rows in late waits for this.
void when_text_menu_mapped(GtkTextView* text, std::function<void()> then);

// The accelerator of a window command by its name ("undo"), which the
// window layer knows; without it the rows show none.
using TextMenuCommandAccel = std::function<std::optional<std::string>(const char* command)>;
void set_text_menu_command_accel(GtkTextView* text, TextMenuCommandAccel lookup);

// The text widget's `textmenu` action group; null before install_text_menu.
GActionGroup* text_menu_actions(GtkTextView* text);

// The enabled state of each editing row from the buffer's selection, undo
// and redo state and the view's editable flag; the menu sets it on opening.
void update_text_menu_actions(GtkTextView* text);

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
