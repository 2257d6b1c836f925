/*
 * Builds the Feature whose attach step gives a window its location opener: open_path opens the
 * file, go_to_line_when_loaded places the cursor.
 */
#include "ui/search/jump.h"

#include "ui/documents/opening.h"
#include "ui/window/go_back.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

Feature location_opener_feature() {
    auto attach = [](WindowShell& shell) {
        // Neither callback captures anything; window and view arrive as arguments with each call.
        set_location_opener(
            shell.main_window(),
            LocationOpener{
                [](MainWindow* window, const std::filesystem::path& path) { open_path(window, path); },
                [](TessarinEditorView* view, int32_t line, uint32_t column) {
                    go_to_line_when_loaded(view, line, column);
                },
            });
    };
    return Feature{"location-opener", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
