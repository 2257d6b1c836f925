#include "ui/window/banners.h"

#include "base/gobject.h"

namespace tessarin::ui {

namespace {

// A reference of the window's own: the box is the window's child as well.
const base::ObjectSlot<base::Ref<GtkBox>> BANNERS{"tessarin-banners"};

}  // namespace

GtkWidget* add_banner_place(TessarinMainWindow* window) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    BANNERS.get(window) = base::sink_ref(GTK_BOX(box));
    return box;
}

void add_banner(TessarinMainWindow* window, GtkWidget* banner) {
    const base::Ref<GtkBox>* place = window ? BANNERS.find(window) : nullptr;
    if (place && place->get()) gtk_box_append(place->get(), banner);
}

}  // namespace tessarin::ui
