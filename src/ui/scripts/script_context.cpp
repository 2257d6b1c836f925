/*
 * Gathers what a script is told about the document and window it runs on. Caret, selection and
 * word come from the view, file and language from its document, and the folder from the window,
 * where an open project goes before the sidebar's root. Nothing is changed in the buffer.
 */
#include "ui/scripts/script_context.h"

#include "base/gobject.h"
#include "config/project.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/sidebar.h"

namespace tessarin::ui {

namespace {

std::optional<std::filesystem::path> project_folder(MainWindow* window) {
    if (const auto& project = window_project(window)) return config::project_folder(*project);
    if (TessarinSidebar* sidebar = sidebar_of(window)) return root_folder(sidebar);
    return std::nullopt;
}

}  // namespace

std::string word_at_caret(GtkTextBuffer* buffer, const GtkTextIter* caret) {
    GtkTextIter start = *caret, end = *caret;
    // An iterator already on a boundary stays put; moving it would take in the neighbouring word.
    // In "foo bar" offsets 0 to 3 give "foo" and offset 4 gives "bar".
    if (!gtk_text_iter_starts_word(&start)) gtk_text_iter_backward_word_start(&start);
    if (!gtk_text_iter_ends_word(&end)) gtk_text_iter_forward_word_end(&end);
    const int at = gtk_text_iter_get_offset(caret);
    if (gtk_text_iter_get_offset(&start) >= gtk_text_iter_get_offset(&end) ||
        at < gtk_text_iter_get_offset(&start) || at > gtk_text_iter_get_offset(&end))
        return {};
    return base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
}

scripts::ScriptContext collect_script_context(MainWindow* window, TessarinEditorView* view) {
    scripts::ScriptContext context;
    const auto [line, column] = editor::cursor_line_column(view);
    context.line = int32_t(line);
    context.column = int32_t(column);
    // A view without a text widget leaves selection and word unset, and so does an absent
    // selection for its own field.
    if (GtkTextBuffer* buffer = editor::text_widget(view) ? editor::text_buffer(view) : nullptr) {
        GtkTextIter start, end;
        if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
            context.selection = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
        GtkTextIter caret;
        gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
        context.word = word_at_caret(buffer, &caret);
    }
    context.file = editor::document(view).file_path;
    context.language = editor::language_id(view);
    context.project = project_folder(window);
    return context;
}

}  // namespace tessarin::ui
