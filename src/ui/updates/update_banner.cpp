/*
 * Builds the row that offers a newer version and keeps pointers to its widgets on the window,
 * where other code finds them again. For a main window the row is also registered as a chrome
 * piece, with one function that reports whether it is shown and one that shows or hides it; both
 * look the banner up on the window at each call. The style sheet is assembled separately and
 * installed per display. Texts and button handlers are left to the caller.
 */
#include "ui/updates/update_banner.h"

#include <optional>

#include "base/css.h"
#include "base/gobject.h"
#include "ui/window/chrome_pieces.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

namespace {

// The optional tells a window whose banner was built from one that merely has an empty slot;
// update_banner answers null for both.
const base::ObjectSlot<std::optional<UpdateBanner>> BANNER{"tessarin-update-banner"};

constexpr const char* BANNER_CSS =
    ".tessarin-update { padding: 8px 12px; background-color: alpha(@accent_bg_color, 0.15); "
    "border-bottom: 1px solid alpha(currentColor, 0.12); }";

// The returned struct holds plain pointers. The children belong to the bar, and the bar itself is
// floating until a container takes it.
UpdateBanner build_update_banner() {
    UpdateBanner banner;
    banner.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(banner.bar, "tessarin-update");
    gtk_widget_set_visible(banner.bar, FALSE);

    GtkWidget* icon = gtk_image_new_from_icon_name("software-update-available-symbolic");
    gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(banner.bar), icon);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    // The texts take the spare width, which pushes the buttons to the far end of the row.
    gtk_widget_set_hexpand(texts, TRUE);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    banner.title = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(banner.title), 0);
    gtk_label_set_wrap(GTK_LABEL(banner.title), TRUE);
    gtk_widget_add_css_class(banner.title, "heading");
    banner.notes = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(banner.notes), 0);
    gtk_label_set_wrap(GTK_LABEL(banner.notes), TRUE);
    // The line limit works only together with wrapping and ellipsizing: longer notes end in an
    // ellipsis on the third line.
    gtk_label_set_lines(GTK_LABEL(banner.notes), 3);
    gtk_label_set_ellipsize(GTK_LABEL(banner.notes), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(texts), banner.title);
    gtk_box_append(GTK_BOX(texts), banner.notes);
    gtk_box_append(GTK_BOX(banner.bar), texts);

    banner.download = gtk_button_new_with_label("Download");
    gtk_widget_add_css_class(banner.download, "suggested-action");
    banner.skip = gtk_button_new_with_label("Skip This Version");
    banner.close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_widget_add_css_class(banner.close, "flat");
    gtk_widget_set_tooltip_text(banner.close, "Not now");
    gtk_accessible_update_property(GTK_ACCESSIBLE(banner.close), GTK_ACCESSIBLE_PROPERTY_LABEL, "Not now",
                                   -1);
    for (GtkWidget* button : {banner.download, banner.skip, banner.close}) {
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(banner.bar), button);
    }
    return banner;
}

}  // namespace

GtkWidget* add_update_banner(GtkWindow* window) {
    auto& banner = BANNER.get(window);
    // Stored before the piece is registered, because the callbacks below reach the banner through
    // this slot.
    banner = build_update_banner();
    if (TESSARIN_IS_MAIN_WINDOW(window)) {
        add_chrome_piece(TESSARIN_MAIN_WINDOW(window),
                         {std::string(UPDATE_BANNER_PIECE),
                          [](MainWindow* w) {
                              const UpdateBanner* b = update_banner(GTK_WINDOW(w));
                              if (!b) return false;
                              // Before the window is shown, the bar's own flag counts.
                              return gtk_widget_get_root(b->bar) ? bool(gtk_widget_is_visible(b->bar))
                                                                 : bool(gtk_widget_get_visible(b->bar));
                          },
                          [](MainWindow* w, bool shown) {
                              if (const UpdateBanner* b = update_banner(GTK_WINDOW(w)))
                                  gtk_widget_set_visible(b->bar, shown);
                          }});
    }
    return banner->bar;
}

const UpdateBanner* update_banner(GtkWindow* window) {
    const auto* banner = BANNER.find(window);
    return banner && *banner ? &**banner : nullptr;
}

// The GTK version is tested at compile time, against the headers of the build and not the library
// found at run time.
std::string update_banner_css() {
    std::string css;
#if !GTK_CHECK_VERSION(4, 10, 0)
    // This toolkit's theme names no accent colour; without one the banner
    // would lose its tint.
    css += "@define-color accent_bg_color @theme_selected_bg_color;\n";
#endif
    css += BANNER_CSS;
    return css;
}

void install_update_banner_css() {
    const std::string css = update_banner_css();
    base::install_display_css(gdk_display_get_default(), "tessarin-update-css", css.c_str());
}

}  // namespace tessarin::ui
