#pragma once
// Printing the current document: a copy of its text laid out by a source
// print compositor (light colour scheme, the editor font and tab width,
// wrapped lines, optional line numbers, the title in the header and the page
// count in the footer), sent through the toolkit's print dialog.

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/gobject.h"
#include "base/result.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

class WindowShell;

// One print run: a private copy of the text, its compositor, and the print
// operation whose handlers hold the compositor.
struct PrintJob {
    base::Ref<GtkSourceBuffer> buffer;
    base::Ref<GtkSourcePrintCompositor> compositor;
    base::Ref<GtkPrintOperation> operation;
};

// The compositor's header text for a title: every "%" doubled, since the
// compositor reads the header as a format.
std::string header_title_format(std::string_view title);

// Sets up the job for the window's current document with the given
// settings (font, line numbers); none when there is no current document.
std::optional<PrintJob> prepare_print_job(TessarinMainWindow* window, const config::Settings& settings);

// Runs the job's operation with `action` over the window and returns its
// error, if any. A cancelled dialog is not an error.
base::Status run_print_job(TessarinMainWindow* window, const PrintJob& job, GtkPrintOperationAction action);

// `win.print`: the print dialog for the current document; nothing without
// one. A failure shows "Could Not Print" with the error's text.
void print_document(TessarinMainWindow* window);
// Binds `win.print` to print_document.
void attach_printing_actions(WindowShell& shell);

// The operation's "paginate" handler: paginates a step further; once the
// whole text is paginated, tells the operation the page count. Returns
// whether pagination is complete.
gboolean paginate_print(GtkPrintOperation* operation, GtkPrintContext* context,
                        GtkSourcePrintCompositor* compositor);

// The operation's "draw-page" handler.
void draw_print_page(GtkPrintOperation* operation, GtkPrintContext* context, int page,
                     GtkSourcePrintCompositor* compositor);

}  // namespace tessarin::ui
