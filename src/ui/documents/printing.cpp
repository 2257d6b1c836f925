/*
 * Turns the current editor tab into a print job and runs it. The text, language and title are
 * gathered first and laid out by a compositor over a separate buffer, so light colours and print
 * settings never touch the editor's own buffer. Running the operation then makes GTK call back
 * into the paginate and draw handlers, which share that one compositor: pagination has to finish
 * before a page can be drawn. Missing tabs or views end the path quietly, while a failed run is
 * logged and shown in a dialog.
 */
#include "ui/documents/printing.h"

#include <fmt/format.h>

#include <utility>

#include "ui/window/actions.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::documents::printing");

// Used on all four sides, so a page 210 mm wide leaves 180 mm across for the text and any line
// numbers.
constexpr double MARGIN_MM = 15.0;

// Printing always uses a light scheme, whatever the editor shows.
GtkSourceStyleScheme* light_scheme() {
    GtkSourceStyleSchemeManager* manager = gtk_source_style_scheme_manager_get_default();
    // The first installed scheme wins. With neither installed the caller sets none, and the print
    // buffer keeps its default scheme.
    for (const char* id : {"Adwaita", "classic"}) {
        if (GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(manager, id))
            return scheme;
    }
    return nullptr;
}

}  // namespace

std::string header_title_format(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        // The extra "%" goes in before the character itself, so "50% done" becomes "50%% done" and
        // prints as "50% done".
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

gboolean paginate_print(GtkPrintOperation* operation, GtkPrintContext* context,
                        GtkSourcePrintCompositor* compositor) {
    // Does one chunk of work per call. GTK emits "paginate" again for as long as the handler
    // returns FALSE, which keeps the main loop responsive on long texts.
    gboolean done = gtk_source_print_compositor_paginate(compositor, context);
    // The total is known only after the last chunk, and GTK needs it before it can ask for pages.
    if (done) gtk_print_operation_set_n_pages(operation, gtk_source_print_compositor_get_n_pages(compositor));
    return done;
}

void draw_print_page(GtkPrintOperation*, GtkPrintContext* context, int page,
                     GtkSourcePrintCompositor* compositor) {
    gtk_source_print_compositor_draw_page(compositor, context, page);
}

std::optional<PrintJob> prepare_print_job(MainWindow* window, const config::Settings& settings) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return std::nullopt;
    TessarinEditorView* view = ui::current_view(tabs);
    if (!view) return std::nullopt;
    std::string title = title_of(tabs, GTK_WIDGET(view));

    PrintJob job;
    job.buffer = base::adopt_ref(gtk_source_buffer_new(nullptr));
    std::string text = editor::document_text(view);
    gtk_text_buffer_set_text(GTK_TEXT_BUFFER(job.buffer.get()), text.data(), int(text.size()));
    if (auto own = editor::source_buffer(view)) {
        if (GtkSourceLanguage* language = gtk_source_buffer_get_language(own)) {
            // A document without a language prints as plain text, even though highlighting is
            // switched on below.
            gtk_source_buffer_set_language(job.buffer, language);
        }
    }
    gtk_source_buffer_set_highlight_syntax(job.buffer, TRUE);
    if (GtkSourceStyleScheme* scheme = light_scheme()) gtk_source_buffer_set_style_scheme(job.buffer, scheme);

    job.compositor = base::adopt_ref(gtk_source_print_compositor_new(job.buffer));
    GtkSourcePrintCompositor* compositor = job.compositor.get();
    // A Pango font description: family "Monospace" and size 12 give "Monospace 12".
    std::string font = fmt::format("{} {}", settings.font_family, settings.font_size);
    gtk_source_print_compositor_set_body_font_name(compositor, font.c_str());
    GtkSourceView* text_view = editor::text_widget(view);
    // The compositor's layout settings must all be made before the first paginate call, since it
    // refuses changes after that.
    gtk_source_print_compositor_set_tab_width(compositor,
                                              text_view ? gtk_source_view_get_tab_width(text_view) : 4);
    gtk_source_print_compositor_set_wrap_mode(compositor, GTK_WRAP_WORD_CHAR);
    gtk_source_print_compositor_set_highlight_syntax(compositor, TRUE);
    // The value is an interval, not a flag: 1 numbers every line, 0 none.
    gtk_source_print_compositor_set_print_line_numbers(compositor, settings.show_line_numbers ? 1 : 0);
    gtk_source_print_compositor_set_top_margin(compositor, MARGIN_MM, GTK_UNIT_MM);
    gtk_source_print_compositor_set_bottom_margin(compositor, MARGIN_MM, GTK_UNIT_MM);
    gtk_source_print_compositor_set_left_margin(compositor, MARGIN_MM, GTK_UNIT_MM);
    gtk_source_print_compositor_set_right_margin(compositor, MARGIN_MM, GTK_UNIT_MM);
    gtk_source_print_compositor_set_print_header(compositor, TRUE);
    std::string header = header_title_format(title);
    // Only the left slot is filled, with a separator line beneath it. The title is escaped here
    // but goes unescaped into the job name, which is not a format.
    gtk_source_print_compositor_set_header_format(compositor, TRUE, header.c_str(), nullptr, nullptr);
    gtk_source_print_compositor_set_print_footer(compositor, TRUE);
    // The compositor replaces %N with the page number and %Q with the page count, centred.
    gtk_source_print_compositor_set_footer_format(compositor, FALSE, nullptr, "Page %N of %Q", nullptr);

    job.operation = base::adopt_ref(gtk_print_operation_new());
    gtk_print_operation_set_job_name(job.operation, title.c_str());
    base::connect<gboolean(GtkPrintOperation*, GtkPrintContext*)>(
        job.operation.get(), "paginate",
        [compositor = job.compositor](GtkPrintOperation* operation, GtkPrintContext* context) -> gboolean {
            return paginate_print(operation, context, compositor.get());
        });
    base::connect<void(GtkPrintOperation*, GtkPrintContext*, int)>(
        job.operation.get(), "draw-page",
        [compositor = job.compositor](GtkPrintOperation* operation, GtkPrintContext* context, int page) {
            draw_print_page(operation, context, page, compositor.get());
        });
    return job;
}

base::Status run_print_job(MainWindow* window, const PrintJob& job, GtkPrintOperationAction action) {
    base::GErrorHolder error;
    GtkPrintOperationResult result =
        gtk_print_operation_run(job.operation, action, window ? GTK_WINDOW(window) : nullptr, error.out());
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR || error) {
        return base::fail(base::error_from_gerror(error.get()));
    }
    return {};
}

void print_document(MainWindow* window) {
    auto job = prepare_print_job(window, config::load_settings());
    if (!job) return;
    auto printed = run_print_job(window, *job, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG);
    if (!printed) {
        log().error("Could Not Print: {}", printed.error().message);
        show_message_dialog(GTK_WINDOW(window), "Could Not Print", printed.error().message);
    }
}

void attach_printing_actions(WindowShell& shell) {
    shell.add_action(plain_action("print"),
                     [](WindowShell& s, GVariant*) { print_document(s.main_window()); });
    // "win.print" must match the "print" action added above, or the menu item stays insensitive.
    add_menu_items(shell.main_window(), "File.print", {{"Print...", "win.print"}});
}

}  // namespace tessarin::ui
