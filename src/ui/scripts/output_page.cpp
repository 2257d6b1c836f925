/*
 * Keeps one text page per window and fills it with a command's output. The widgets are built on
 * the first show_output and stored on the window, so later calls reuse them and only replace the
 * text. The text is set before the panel is looked up, so a window without a panel still has it
 * for output_text_view.
 */
#include "ui/scripts/output_page.h"

#include <fmt/format.h>

#include "base/gobject.h"
#include "base/text.h"
#include "ui/window/main_window.h"
#include "ui/window/terminal.h"

namespace tessarin::ui {

namespace {

// The scroller is owned here, so the page survives being closed in the panel. The text view is a
// plain pointer, valid because the scroller holds it as its child.
struct OutputPage {
    base::Ref<GtkWidget> scroller;
    GtkTextView* text = nullptr;
};

const base::ObjectSlot<OutputPage> OUTPUT_PAGE{"tessarin-output-page"};

constexpr const char* OUTPUT_PAGE_ID = "output";
// After the terminals and the build's pages, which a user looks at more.
constexpr int OUTPUT_PAGE_ORDER = 50;

OutputPage& output_page(MainWindow* window) {
    OutputPage& page = OUTPUT_PAGE.get(window);
    if (page.scroller) return page;
    GtkWidget* text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(text), TRUE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(text), 6);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
    gtk_accessible_update_property(GTK_ACCESSIBLE(text), GTK_ACCESSIBLE_PROPERTY_LABEL, "Output", -1);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), text);
    page.scroller = base::sink_ref(scroller);
    page.text = GTK_TEXT_VIEW(text);
    return page;
}

}  // namespace

void show_output(MainWindow* window, std::string_view title, std::string_view text) {
    OutputPage& page = output_page(window);
    const std::string shown = base::make_valid_utf8(fmt::format("{}\n\n{}", title, text));
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(page.text), shown.data(), int(shown.size()));
    if (TessarinTerminalPanel* panel = terminal_panel_of(window)) {
        // A page the user closed comes back with the next output.
        add_page(panel, OUTPUT_PAGE_ID, "Output", page.scroller.get(), true, OUTPUT_PAGE_ORDER);
        show_page(panel, OUTPUT_PAGE_ID);
    }
}

GtkTextView* output_text_view(MainWindow* window) {
    // Unlike get in output_page, a lookup here must cope with a window that has no page yet.
    OutputPage* page = OUTPUT_PAGE.find(window);
    return page ? page->text : nullptr;
}

}  // namespace tessarin::ui
