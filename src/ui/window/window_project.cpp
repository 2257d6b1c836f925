/*
 * Keeps an optional project on each window and hands out references to that one value, so a change
 * made through window_project_value shows at once through window_project.
 */
#include "ui/window/window_project.h"

#include "base/gobject.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::optional<config::Project>> PROJECT{"tessarin-window-project"};

}  // namespace

const std::optional<config::Project>& window_project(TessarinMainWindow* window) {
    return PROJECT.get(window);
}

std::optional<config::Project>& window_project_value(TessarinMainWindow* window) {
    return PROJECT.get(window);
}

}  // namespace tessarin::ui
