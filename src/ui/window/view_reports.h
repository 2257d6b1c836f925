#pragma once
// What a view reports to the window it is in: its status messages show in
// the window's status bar. (The format actions follow the active view's
// document from the feature that installs them.)

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// Points the view's reports at the window, in place of any window before;
// both are held weakly.
void direct_view_reports(TessarinMainWindow* window, TessarinEditorView* view);

}  // namespace tessarin::ui
