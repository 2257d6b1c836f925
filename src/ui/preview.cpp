/*
 * Keeps a preview width and a shown flag in one record on each main window. Reads fall back to 0
 * and false where there is no record yet.
 */
#include "ui/preview.h"

#include <algorithm>

#include "base/gobject.h"

namespace tessarin::ui {

namespace {
struct Preview {
    int32_t width = 0;
    bool shown = false;
};
const base::ObjectSlot<Preview> PREVIEW{"tessarin-preview"};
}  // namespace

int32_t preview_width(TessarinMainWindow* window) {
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

void toggle_preview(TessarinMainWindow* window) {
    Preview& preview = PREVIEW.get(window);
    // Only the flag flips; the width stays as it was set.
    preview.shown = !preview.shown;
}

}  // namespace tessarin::ui
