#include "base/widget.h"

#include "base/signal.h"

namespace tessarin::base {

namespace {

using TickFn = std::function<bool(GtkWidget*)>;

gboolean run_tick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
    try {
        return (*static_cast<TickFn*>(data))(widget) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (...) {
        report_callback_exception("tick callback");
        return G_SOURCE_REMOVE;
    }
}

void free_tick(gpointer data) {
    delete static_cast<TickFn*>(data);
}

}  // namespace

guint add_tick_callback(GtkWidget* widget, std::function<bool(GtkWidget*)> fn) {
    return gtk_widget_add_tick_callback(widget, &run_tick, new TickFn(std::move(fn)), &free_tick);
}

}  // namespace tessarin::base
