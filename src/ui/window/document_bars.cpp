#include "ui/window/document_bars.h"

#include "base/gobject.h"

namespace tessarin::ui {

namespace {

// A reference of the window's own: the box is the window's child as well.
const base::ObjectSlot<base::Ref<GtkBox>> DOCUMENT_BARS{"tessarin-document-bars"};

}  // namespace

GtkWidget* add_document_bars(TessarinMainWindow* window) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    DOCUMENT_BARS.get(window) = base::sink_ref(GTK_BOX(box));
    return box;
}

GtkBox* document_bars_of(TessarinMainWindow* window) {
    const base::Ref<GtkBox>* bars = window ? DOCUMENT_BARS.find(window) : nullptr;
    return bars ? bars->get() : nullptr;
}

void add_document_bar(TessarinMainWindow* window, GtkWidget* bar) {
    if (GtkBox* bars = document_bars_of(window)) gtk_box_append(bars, bar);
}

}  // namespace tessarin::ui
