#pragma once
// Completion from language servers in a window: every view gets the
// language-server provider beside its snippet and word providers, and
// Code ▸ Show Completions (Ctrl+Space) opens the list at the cursor. The
// list closes when the keyboard leaves its text or the bottom panel takes
// over (shown, or showing another page).

#include "ui/window/features.h"

namespace tessarin::ui {

class WindowShell;

Feature completion_feature();

// `win.show-completions`: opens the completion list in the current view;
// every provider of the view is asked.
void show_completions(WindowShell& shell);

}  // namespace tessarin::ui
