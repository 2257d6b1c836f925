#pragma once
// The status bar follows the window's active view: the caret's line and
// column, the lines selected, the carets and the counts of words and
// characters. It hears every document's caret and edits; a view in the
// other pane or in the background never overwrites what the bar shows.

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Refreshes every status-bar field of the window's current document; with
// none the fields keep what they showed last.
void refresh_status_bar(TessarinMainWindow* window);

Feature status_follow_feature();

}  // namespace tessarin::ui
