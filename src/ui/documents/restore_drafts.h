#pragma once
// Offers back, in the first window of a run, the unsaved changes that an
// abnormal end of the previous run left in the drafts folder.

#include "ui/window/main_window.h"

namespace tessarin::ui {

// A step of building a main window, after its session was restored; does
// nothing unless the window is the application's only window. Then asks
// about the saves an abnormal end cut short (offer_unfinished_saves).
void restore_drafts(MainWindow* window);

}  // namespace tessarin::ui
