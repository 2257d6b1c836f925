#pragma once
// What nearly every feature reaches of a view: its text widget, where the
// document is shown and typed, the hook its status messages go to, and the
// size of its font. Kept
// apart from the view's own header, so that a feature needs no more of the
// view than this and the view needs none of its features.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <functional>
#include <string>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The view's text widget; null for no view, for a view built without one
// and once the view is disposed.
GtkSourceView* text_widget(TessarinEditorView* view);
// For the view alone: records its text widget, or forgets it (null).
void set_text_widget(TessarinEditorView* view, GtkSourceView* text);

// Where the view's status messages go; installing a hook replaces the
// previous one, and an empty one drops them.
using StatusHook = std::function<void(const std::string&)>;
void set_status_hook(TessarinEditorView* view, StatusHook hook);
const StatusHook& status_hook(TessarinEditorView* view);
// Hands a message to the hook, if one is installed.
void report_status(TessarinEditorView* view, const std::string& message);

// The size of the view's editor font, in points.
uint32_t view_font_size(TessarinEditorView* view);

}  // namespace tessarin::editor
