#include "ui/widgets/divider.h"

#include "base/css.h"

namespace tessarin::ui {

namespace {

constexpr const char* DIVIDER_CSS = R"(
paned.tessarin-divider > separator.wide {
    min-width: 5px;
    min-height: 5px;
    background-color: transparent;
    background-image: image(alpha(currentColor, 0.15));
    background-repeat: no-repeat;
    background-position: center;
}
paned.tessarin-divider.horizontal > separator.wide { background-size: 1px 100%; }
paned.tessarin-divider.vertical > separator.wide { background-size: 100% 1px; }
)";

}  // namespace

void use_thin_divider(GtkPaned* paned) {
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(paned)), "tessarin-divider-css", DIVIDER_CSS);
    gtk_paned_set_wide_handle(paned, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(paned), "tessarin-divider");
}

}  // namespace tessarin::ui
