#pragma once
// The gutter renderers that draw a source view's line marks.

#include <gtk/gtk.h>

#include <vector>

namespace tessarin::test {

// The toolkit gives the marks renderer's type no public name; a view has one.
std::vector<GtkWidget*> line_mark_renderers(GtkWidget* source_view);

}  // namespace tessarin::test
