/*
 * Offers one piece of text to the clipboard in two formats. The text and its language id are read
 * from the view first, so the conversion on the worker works from its own copy and touches no
 * widget. Its result goes to a callback that looks the window up again before it sets the
 * clipboard.
 */
#include "ui/markup/rich_text_copy.h"

#include <gtk/gtk.h>

#include <memory>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "editor/markup/markup.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

// Without a selection the bounds call returns false and the iterators are set again to span the
// whole buffer. The last TRUE keeps text that a tag hides, so folded or invisible parts are copied
// too.
std::string source_text(TessarinEditorView* view) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        gtk_text_buffer_get_bounds(buffer, &start, &end);
    return base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

struct Copied {
    std::string html;
    std::string text;
};

// The content providers hold their own reference or copy of the data, so the value and the bytes
// are let go before the clipboard is set.
void put_on_clipboard(MainWindow* window, const Copied& copied) {
    GBytes* bytes = g_bytes_new(copied.html.data(), copied.html.size());
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, copied.text.c_str());
    // HTML first: a program that takes it prefers it to the plain text.
    GdkContentProvider* providers[] = {gdk_content_provider_new_for_bytes("text/html", bytes),
                                       gdk_content_provider_new_for_value(&value)};
    g_value_unset(&value);
    g_bytes_unref(bytes);
    // The union takes over both references in the array, so they are not released here; the
    // clipboard takes its own reference to the union.
    base::Ref<GdkContentProvider> both = base::adopt_ref(gdk_content_provider_new_union(providers, 2));
    if (gdk_clipboard_set_content(gtk_widget_get_clipboard(GTK_WIDGET(window)), both.get()))
        show_status_message(window, "Copied as rich text");
}

}  // namespace

// A document without a language id equals none of the names, so it becomes paragraphs like any
// other plain text.
std::string rich_text_html(std::string_view text, const std::optional<std::string>& language_id) {
    std::string body;
    if (language_id == "markdown")
        body = editor::markdown_to_html(text);
    else if (language_id == "html" || language_id == "xml")
        body = text;
    else
        body = editor::paragraphs_to_html(text);
    return "<meta charset=\"utf-8\">" + body;
}

void copy_rich_text(TessarinMainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view || !editor::text_buffer(view)) return;
    auto text = std::make_shared<std::string>(source_text(view));
    const std::optional<std::string> language = editor::language_id(view);
    base::run_in_thread<Copied>(
        [text, language] {
            return Copied{rich_text_html(*text, language), *text};
        },
        [weak = base::WeakRef<MainWindow>(window)](base::Result<Copied> copied) {
            // The window may have closed while the worker ran. In that case, or when the
            // conversion failed, the clipboard keeps what it had.
            auto w = weak.lock();
            if (w && copied) put_on_clipboard(w.get(), *copied);
        },
        base::Pool::Short);
}

Feature rich_text_copy_feature() {
    return Feature{"rich-text-copy",
                   [](WindowShell& shell) {
                       shell.add_action(document_action("copy-rich-text"),
                                        [](WindowShell& s, GVariant*) { copy_rich_text(s.main_window()); });
                       add_menu_items(shell.main_window(), "Edit.rich-text",
                                      {{"Copy as Rich Text", "win.copy-rich-text"}});
                   },
                   nullptr, nullptr};
}

}  // namespace tessarin::ui
