/*
 * Keeps an optional project on each main window and hands out a reference that callers change in
 * place.
 */
#include "ui/project.h"

#include "base/gobject.h"

namespace tessarin::ui {

namespace {
const base::ObjectSlot<std::optional<WindowProject>> PROJECT{"tessarin-window-project"};
}  // namespace

std::optional<WindowProject>& window_project(TessarinMainWindow* window) {
    return PROJECT.get(window);
}

}  // namespace tessarin::ui
