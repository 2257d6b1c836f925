#pragma once
// The focus layout of one view: the desktop's interface font at the editor's
// size, word wrap, no gutter, minimap or margin line, and a 70-character
// column centred in the visible width. Turning it off restores the look the
// view had. The layout keeps its state on the view itself.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The look a view had before it entered the focus layout.
struct SavedLook {
    GtkWrapMode wrap_mode = GTK_WRAP_NONE;
    bool highlight_current_line = false;
    bool left_gutter_visible = true;
    bool minimap_visible = false;
    int32_t left_margin = 0;
    int32_t right_margin = 0;
    int32_t top_margin = 0;
    int32_t bottom_margin = 0;
    int32_t pixels_above_lines = 0;
    int32_t pixels_below_lines = 0;
    int32_t pixels_inside_wrap = 0;
};

// Turns the view's focus layout on (saving its look) or off (restoring it).
void set_focus_layout(TessarinEditorView* view, bool on);
bool in_focus_layout(TessarinEditorView* view);
// The look the view will get back when the layout ends; none outside it.
std::optional<SavedLook> saved_look(TessarinEditorView* view);

// Around settings applied to the view: suspending takes the layout off,
// remembering that it was on; resuming puts it back, saving the look the
// settings gave. Either does nothing outside that.
void suspend_focus_layout(TessarinEditorView* view);
void resume_focus_layout(TessarinEditorView* view);

// Lays the view out for prose again, at its present font size; the caller
// knows the view is in the focus layout.
void apply_prose_layout(TessarinEditorView* view);

// The side margin that centres a column `column_width` wide in `width`
// pixels; never below 24.
int32_t centered_margin(int32_t width, int32_t column_width);

}  // namespace tessarin::editor
