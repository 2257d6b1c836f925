#pragma once
// The status bar follows the window's active view: the caret's line and
// column, the lines selected, the carets and the counts of words and
// characters. It hears every document's caret and edits; a view in the
// other pane or in the background never overwrites what the bar shows.

#include "ui/features.h"

namespace tessarin::ui {

Feature status_follow_feature();

}  // namespace tessarin::ui
