/*
 * Copies four settings into a slot on the view and hands them back by value, so a caller's changes
 * stay its own.
 */
#include "editor/auto_close.h"

#include "base/gobject.h"
#include "config/settings.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<AutoCloseOptions> AUTO_CLOSE{"tessarin-auto-close"};
}  // namespace

AutoCloseOptions auto_close_options(TessarinEditorView* view) {
    const AutoCloseOptions* options = AUTO_CLOSE.find(view);
    // With nothing stored, the defaults are returned but not saved on the view.
    return options ? *options : AutoCloseOptions{};
}

void set_auto_close_options(TessarinEditorView* view, const config::Settings& settings) {
    // A reference, so the assignments below write into the slot itself.
    AutoCloseOptions& options = AUTO_CLOSE.get(view);
    options.pairs = settings.auto_close_pairs;
    options.brackets = settings.auto_close_brackets;
    options.quotes_in_prose = settings.auto_close_quotes_in_prose;
    options.surround = settings.auto_close_surround;
}

}  // namespace tessarin::editor
