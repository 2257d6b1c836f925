#include "editor/view/mark_tooltips.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/gobject.h"

namespace tessarin::editor {

namespace {

constexpr int ICON_SIZE = 16;

// The line (from 0) shown at the height `y` of `widget`, a widget inside the
// text view; none past the last line.
std::optional<int> text_line_at(GtkTextView* text, GtkWidget* widget, double y) {
    const graphene_point_t point = GRAPHENE_POINT_INIT(0.f, float(y));
    graphene_point_t in_view;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(text), &point, &in_view)) return std::nullopt;
    const double clamped = std::clamp(double(in_view.y), double(G_MININT), double(G_MAXINT));
    int buffer_x = 0;
    int buffer_y = 0;
    gtk_text_view_window_to_buffer_coords(text, GTK_TEXT_WINDOW_WIDGET, 0, int(clamped), &buffer_x,
                                          &buffer_y);
    GtkTextIter iter;
    int top = 0;
    gtk_text_view_get_line_at_y(text, &iter, buffer_y, &top);
    int height = 0;
    gtk_text_view_get_line_yrange(text, &iter, &top, &height);
    if (buffer_y < top || buffer_y >= top + height) return std::nullopt;
    return gtk_text_iter_get_line(&iter);
}

struct Shown {
    GtkSourceMarkAttributes* attributes;
    int priority;
    base::GCharPtr text;
    bool markup;
};

// What the marks of `line` say, the most important first. Every mark on the
// line counts, not only one at its very start: an edit may have carried a
// mark into the line.
std::vector<Shown> shown_marks(GtkSourceView* view, int line) {
    auto* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
    std::vector<Shown> shown;
    GSList* marks = gtk_source_buffer_get_source_marks_at_line(buffer, line, nullptr);
    for (GSList* it = marks; it; it = it->next) {
        auto* mark = GTK_SOURCE_MARK(it->data);
        int priority = 0;
        GtkSourceMarkAttributes* attributes =
            gtk_source_view_get_mark_attributes(view, gtk_source_mark_get_category(mark), &priority);
        if (!attributes) continue;
        bool markup = true;
        base::GCharPtr text(gtk_source_mark_attributes_get_tooltip_markup(attributes, mark));
        if (!text) {
            markup = false;
            text.reset(gtk_source_mark_attributes_get_tooltip_text(attributes, mark));
        }
        if (!text || !*text) continue;
        shown.push_back({attributes, priority, std::move(text), markup});
    }
    g_slist_free(marks);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown& a, const Shown& b) { return a.priority > b.priority; });
    return shown;
}

// One row per mark, its icon beside its text, rows parted by a line.
GtkWidget* tooltip_grid(GtkSourceView* view, const std::vector<Shown>& shown) {
    GtkGrid* grid = GTK_GRID(gtk_grid_new());
    gtk_grid_set_column_spacing(grid, 4);
    int row = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        GtkWidget* label = gtk_label_new(nullptr);
        if (shown[i].markup)
            gtk_label_set_markup(GTK_LABEL(label), shown[i].text.get());
        else
            gtk_label_set_text(GTK_LABEL(label), shown[i].text.get());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_widget_set_valign(label, GTK_ALIGN_START);
        GdkPaintable* icon =
            gtk_source_mark_attributes_render_icon(shown[i].attributes, GTK_WIDGET(view), ICON_SIZE);
        if (icon) {
            GtkWidget* image = gtk_image_new_from_paintable(icon);
            gtk_widget_set_halign(image, GTK_ALIGN_START);
            gtk_widget_set_valign(image, GTK_ALIGN_START);
            gtk_grid_attach(grid, image, 0, row, 1, 1);
            gtk_grid_attach(grid, label, 1, row, 1, 1);
        } else {
            gtk_grid_attach(grid, label, 0, row, 2, 1);
        }
        ++row;
        if (i + 1 < shown.size())
            gtk_grid_attach(grid, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, row++, 2, 1);
    }
    return GTK_WIDGET(grid);
}

gboolean on_query_tooltip(GtkWidget* renderer, int, int y, gboolean, GtkTooltip* tooltip, gpointer data) {
    // The column's own answer would come next and read another line.
    g_signal_stop_emission_by_name(renderer, "query-tooltip");
    auto* view = GTK_SOURCE_VIEW(data);
    const auto line = text_line_at(GTK_TEXT_VIEW(view), renderer, y);
    if (!line) return FALSE;
    const std::vector<Shown> shown = shown_marks(view, *line);
    if (shown.empty()) return FALSE;
    gtk_tooltip_set_custom(tooltip, tooltip_grid(view, shown));
    return TRUE;
}

}  // namespace

void install_mark_tooltips(GtkSourceView* text, GtkWidget* renderer) {
    gtk_widget_set_has_tooltip(renderer, TRUE);
    // The renderer lives inside the text view's gutter and goes with it.
    g_signal_connect(renderer, "query-tooltip", G_CALLBACK(on_query_tooltip), text);
}

}  // namespace tessarin::editor
