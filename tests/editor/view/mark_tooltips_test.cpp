// The gutter's mark tooltips as the user gets them: the pointer moved over
// the marks column through the X server, in a long document scrolled far
// down, and the tooltip the toolkit then shows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/build/build_marks.h"
#include "editor/lsp/diagnostics.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"

using namespace tessarin;

namespace {

lsp::Diagnostic error_at(uint32_t line, uint32_t column, std::string message) {
    lsp::Diagnostic d;
    d.range = {{line, column}, {line, column + 1}};
    d.severity = lsp::DiagnosticSeverity::Error;
    d.message = std::move(message);
    return d;
}

void label_texts(GtkWidget* widget, std::string& out) {
    if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)))
        out += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        label_texts(c, out);
}

// The text of the tooltip shown over the window, "" when none is.
std::string shown_tooltip(GtkWindow* window) {
    std::string out;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(window)); c; c = gtk_widget_get_next_sibling(c))
        if (std::string_view(G_OBJECT_TYPE_NAME(c)) == "GtkTooltipWindow" && gtk_widget_get_mapped(c))
            label_texts(c, out);
    return out;
}

GtkWidget* marks_column(GtkSourceView* text) {
    GtkWidget* gutter = GTK_WIDGET(gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT));
    for (GtkWidget* c = gtk_widget_get_first_child(gutter); c; c = gtk_widget_get_next_sibling(c))
        if (std::string_view(G_OBJECT_TYPE_NAME(c)) == "GtkSourceGutterRendererMarks") return c;
    return nullptr;
}

// The height of the middle of `line` in `widget`'s coordinates.
double line_middle(GtkTextView* text, GtkWidget* widget, int line) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(text), &iter, line);
    int y = 0;
    int height = 0;
    gtk_text_view_get_line_yrange(text, &iter, &y, &height);
    int wx = 0;
    int wy = 0;
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, 0, y + height / 2, &wx, &wy);
    graphene_point_t point = GRAPHENE_POINT_INIT(0.f, float(wy)), out;
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(text), widget, &point, &out));
    return out.y;
}

class MarkTooltips : public test::HomeTest {
protected:
    void SetUp() override { TESSARIN_REQUIRE_DISPLAY(); }
    void TearDown() override {
        if (window_) gtk_window_destroy(window_);
    }
    GtkWindow* window_ = nullptr;
};

}  // namespace

TEST_F(MarkTooltips, PointingAtAMarkedLineOfAScrolledViewShowsItsMarks) {
    std::string text;
    for (int i = 0; i < 7204; ++i)
        text += "int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    auto view = base::adopt_ref(editor::new_editor_view(config::default_settings()));
    g_object_ref_sink(view.get());
    editor::install_diagnostic_categories(view.get());
    editor::install_build_mark_categories(view.get());
    editor::set_text(view.get(), text);
    // Two errors on one line share its mark; the second begins mid-line.
    editor::show_diagnostics(view.get(),
                             {error_at(7000, 0, "first error"), error_at(7000, 6, "second error")},
                             lsp::PositionEncoding::Utf16);
    editor::set_build_marks(view.get(), {{7004, editor::BuildSeverity::Warning, "a build warning"}});
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view.get()).size() == 2; }));

    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window_, 800, 500);
    gtk_window_set_child(window_, GTK_WIDGET(view.get()));
    gtk_window_present(window_);
    GtkSourceView* source = editor::text_widget(view.get());
    GtkTextView* text_view = GTK_TEXT_VIEW(source);
    GtkWidget* column = marks_column(source);
    ASSERT_TRUE(column);
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text_view));
    const auto line_range = [&](int line) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(text_view), &iter, line);
        int y = 0, height = 0;
        gtk_text_view_get_line_yrange(text_view, &iter, &y, &height);
        return std::pair{y, height};
    };
    const auto on_screen = [&](int line) {
        const double middle = line_middle(text_view, column, line);
        return line_range(line).second > 0 && middle > 0 && middle < gtk_widget_get_height(column);
    };
    // The lines are measured in the background; until the ones above the
    // marked lines are, those have no place of their own. Then the view is
    // scrolled down by its scroll bar to show them.
    ASSERT_TRUE(test::run_until([&] {
        const auto [y, height] = line_range(7003);
        if (height <= 0 || y < 0.95 * 7003 * height) return false;
        if (!on_screen(7000) || !on_screen(7003)) gtk_adjustment_set_value(scroll, y - 200);
        return on_screen(7000) && on_screen(7003);
    }));
    ASSERT_TRUE(test::wait_for_paint(column));

    struct Case {
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {7000, "first error\nsecond error\n"},
        {7003, "a build warning\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const double y = line_middle(text_view, column, c.line);
        ASSERT_GT(y, 0.0);
        ASSERT_LT(y, double(gtk_widget_get_height(column)));
        // Over the line, then a step within it: the toolkit looks for a
        // tooltip once the pointer rests after moving.
        const double x = gtk_widget_get_width(column) / 2.0;
        ASSERT_TRUE(test::move_pointer_to(column, x, y - 1));
        ASSERT_TRUE(test::move_pointer_to(column, x, y));
        EXPECT_TRUE(test::run_until([&] { return shown_tooltip(window_) == c.expected; }))
            << "\"" << shown_tooltip(window_) << "\"";
    }
}
