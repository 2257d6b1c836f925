/*
 * Keeps each window's preview width, shown flag and hooks in one record attached to the window.
 * The pane installs the hooks; the toggle and width calls go through them, and a closing window's
 * layout step reads the result into the settings.
 */
#include "ui/markup/preview.h"

#include <algorithm>
#include <utility>

#include "base/gobject.h"
#include "config/settings.h"
#include "ui/window/session_parts.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {
struct Preview {
    int32_t width = 0;
    bool shown = false;
    PreviewHooks hooks;
};
const base::ObjectSlot<Preview> PREVIEW{"tessarin-preview"};
}  // namespace

int32_t preview_width(TessarinMainWindow* window) {
    // Only looks the record up: a window without one reads as width 0.
    const Preview* preview = PREVIEW.find(window);
    return preview ? preview->width : 0;
}

void set_preview_width(TessarinMainWindow* window, int32_t width) {
    PREVIEW.get(window).width = std::max(width, 0);
}

bool preview_shown(TessarinMainWindow* window) {
    const Preview* preview = PREVIEW.find(window);
    return preview && preview->shown;
}

void set_preview_shown(TessarinMainWindow* window, bool shown) {
    PREVIEW.get(window).shown = shown;
}

void toggle_preview(TessarinMainWindow* window) {
    Preview& preview = PREVIEW.get(window);
    // An installed hook has to change the flag itself, since it is flipped here only without one.
    if (preview.hooks.toggle)
        preview.hooks.toggle(window);
    else
        preview.shown = !preview.shown;
}

void remember_preview_width(TessarinMainWindow* window) {
    if (Preview* preview = PREVIEW.find(window); preview && preview->hooks.remember_width)
        preview->hooks.remember_width(window);
}

void set_preview_hooks(TessarinMainWindow* window, PreviewHooks hooks) {
    PREVIEW.get(window).hooks = std::move(hooks);
}

void attach_preview_width_keeping(WindowShell& shell) {
    add_layout_part(shell.main_window(), [](TessarinMainWindow* window, config::Settings& settings) {
        // Must come first, so that the width read next is the pane's present one. A width of 0
        // leaves the stored setting alone.
        remember_preview_width(window);
        if (int32_t width = preview_width(window); width > 0) settings.preview_width = width;
    });
}

}  // namespace tessarin::ui
