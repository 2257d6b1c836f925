/*
 * Does nothing when called: the window passed in stays untouched.
 */
#include "ui/restore_drafts.h"

namespace tessarin::ui {

void restore_drafts(MainWindow*) {}

}  // namespace tessarin::ui
