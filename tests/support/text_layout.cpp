#include "support/text_layout.h"

#include <chrono>
#include <vector>

#include "support/app.h"
#include "support/home.h"

namespace tessarin::test {

namespace {

// What a settled layout keeps: the view's size, its scroll ranges and
// positions, and the place of its last line.
std::vector<double> shape_of(GtkTextView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    std::vector<double> out{double(gtk_widget_get_width(widget)), double(gtk_widget_get_height(widget))};
    for (GtkAdjustment* adjustment : {gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)),
                                      gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view))}) {
        if (!adjustment) continue;
        out.push_back(gtk_adjustment_get_upper(adjustment));
        out.push_back(gtk_adjustment_get_value(adjustment));
        out.push_back(gtk_adjustment_get_page_size(adjustment));
    }
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(view), &end);
    int y = 0;
    int height = 0;
    gtk_text_view_get_line_yrange(view, &end, &y, &height);
    out.push_back(y);
    out.push_back(height);
    return out;
}

}  // namespace

bool wait_for_text_layout(GtkTextView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget));
    if (!window) return false;
    // The window gets the size asked of it when the display server answers.
    int wanted_width = 0;
    int wanted_height = 0;
    gtk_widget_get_size_request(window, &wanted_width, &wanted_height);
    if (!run_until([&] {
            return gtk_widget_get_mapped(widget) && gtk_widget_get_width(window) >= wanted_width &&
                   gtk_widget_get_height(window) >= wanted_height;
        }))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto before = shape_of(view);
        if (!wait_for_paint(widget)) return false;
        // The view measures lines in idle work of a higher priority than
        // this one's: when this runs, it has measured all it had to.
        bool idle = false;
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &idle, nullptr);
        if (!run_until([&] { return idle; })) return false;
        if (shape_of(view) == before) return true;
    }
    return false;
}

}  // namespace tessarin::test
