/*
 * Wraps an empty GtkLabel in a shared page object, which keeps the widget as a plain pointer
 * without taking a reference.
 */
#include "ui/shortcuts_page.h"

namespace tessarin::ui {

struct ShortcutsPage {
    GtkWidget* root = nullptr;
};

std::shared_ptr<ShortcutsPage> build_shortcuts_page(MainWindow*, GtkWindow*) {
    auto page = std::make_shared<ShortcutsPage>();
    page->root = gtk_label_new("");
    return page;
}

GtkWidget* shortcuts_page_widget(const ShortcutsPage& page) {
    return page.root;
}

}  // namespace tessarin::ui
