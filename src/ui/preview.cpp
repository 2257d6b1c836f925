#include "ui/preview.h"

#include <algorithm>

#include "base/gobject.h"

namespace tessarin::ui {

namespace {
struct Preview {
    int32_t width = 0;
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

}  // namespace tessarin::ui
