#pragma once
// What each view gets from its language server while the user reads and
// types: the hover and the signature hint (editor/lsp/hover.h,
// editor/lsp/signature_hint.h), attached to every view of a window, and the
// Show Signature Hints command.

#include "ui/window/features.h"

namespace tessarin::ui {

class WindowShell;

// win.signature-help: asks the current view's server for a hint at once,
// or says why there is none.
void show_signature_hint(WindowShell& shell);

Feature language_server_popups_feature();

}  // namespace tessarin::ui
