/*
 * Filters lines by a pattern, either rewriting the current document or filling a new one. The
 * dialog collects the choices and apply_process_lines does the work in a fixed order: compile the
 * pattern, compute the complete result from a copy of the text, and then write it. Failures in the
 * first two steps return early with the dialog open and no text changed.
 */
#include "ui/editing/process_lines_dialog.h"

#include <string>
#include <variant>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/bookmarks.h"
#include "editor/editing/line_matcher.h"
#include "editor/view/view_access.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

// Title of both alerts, the one for a pattern that does not compile and the one for a line that is
// too costly to match.
constexpr const char* INVALID_PATTERN = "Invalid pattern";

// The first line of the selection (from 0), or 0 for the whole document.
int32_t first_line_of(GtkTextBuffer* buffer, bool whole_lines) {
    // `whole_lines` must be the value used for the text that was matched, or the reported line
    // could be counted from another start.
    const editor::TransformRange range = editor::transform_range(buffer, whole_lines);
    return gtk_text_iter_get_line(&range.start);
}

}  // namespace

ProcessLinesDialog show_process_lines_dialog(MainWindow* window) {
    const DialogFrame frame =
        new_dialog_frame(GTK_WINDOW(window), "Process Lines Containing", {.width = 430});
    ProcessLinesDialog dialog;
    dialog.window = frame.window;
    GtkWidget* pattern_label = add_dialog_label(frame.box, "Pattern:");
    dialog.pattern = GTK_ENTRY(gtk_entry_new());
    gtk_widget_set_hexpand(GTK_WIDGET(dialog.pattern), TRUE);
    add_labelled(frame.box, pattern_label, GTK_WIDGET(dialog.pattern));
    dialog.regular_expression = GTK_CHECK_BUTTON(gtk_check_button_new_with_label("Regular expression"));
    gtk_box_append(frame.box, GTK_WIDGET(dialog.regular_expression));
    dialog.case_insensitive = GTK_CHECK_BUTTON(gtk_check_button_new_with_label("Case-insensitive"));
    gtk_box_append(frame.box, GTK_WIDGET(dialog.case_insensitive));
    GtkWidget* action_label = add_dialog_label(frame.box, "Action:", 6);
    // The order has to match the values of ProcessLinesAction, because the chosen index is cast to
    // it: the third item is 2, CopyToNewDocument. The null ends the array for GTK.
    const char* actions[] = {"Remove matching lines", "Keep only matching lines",
                             "Copy matching lines to a new document", nullptr};
    dialog.action = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(actions));
    add_labelled(frame.box, action_label, GTK_WIDGET(dialog.action));
    const auto buttons = add_button_row(frame, {"Cancel", "Apply"});
    dialog.cancel = buttons[0];
    dialog.apply = buttons[1];
    base::connect<void(GtkButton*)>(dialog.apply, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog](GtkButton*) {
                                        if (auto w = weak.lock()) apply_process_lines(w.get(), dialog);
                                    });
    gtk_window_present(frame.window);
    return dialog;
}

void apply_process_lines(MainWindow* window, const ProcessLinesDialog& dialog) {
    const std::string pattern = gtk_editable_get_text(GTK_EDITABLE(dialog.pattern));
    if (pattern.empty()) return;
    const bool regular_expression = gtk_check_button_get_active(dialog.regular_expression);
    const bool case_insensitive = gtk_check_button_get_active(dialog.case_insensitive);
    const auto action = ProcessLinesAction(drop_down_choice(dialog.action));
    TessarinEditorView* view = current_view(window);
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    if (!buffer) return;

    // The alerts sit over the dialog, which stays open for a correction.
    auto matcher = editor::LineMatcher::create(pattern, regular_expression, case_insensitive);
    if (!matcher) {
        show_message_dialog(dialog.window, INVALID_PATTERN, matcher.error().message);
        return;
    }
    const bool copy = action == ProcessLinesAction::CopyToNewDocument;
    // Removing or keeping works on whole lines, so a line that is partly selected is judged and
    // replaced in full. Copying takes the selected text as it is.
    const editor::TransformRange range = editor::transform_range(buffer, !copy);
    const std::string text = copy ? editor::selected_or_all_text(view) : editor::range_text(buffer, range);
    // Both functions return either the new text or the line where matching gave up. The last
    // argument of keep_lines chooses the sense: true keeps the matching lines, false removes them.
    const editor::LinesOutcome outcome =
        copy ? editor::copy_matching_lines(text, *matcher)
             : editor::keep_lines(text, *matcher, action == ProcessLinesAction::Keep);
    if (const auto* hit = std::get_if<editor::LimitHitOnLine>(&outcome)) {
        const size_t line = size_t(first_line_of(buffer, !copy)) + hit->line + 1;
        show_message_dialog(dialog.window, INVALID_PATTERN, editor::too_costly_detail(line));
        return;
    }
    // The other alternative has returned above, so this get cannot throw.
    const std::string& result = std::get<std::string>(outcome);
    if (copy) {
        // Without a tab view no document is created, and the dialog still closes.
        if (TabView* tabs = tab_view_of(window)) {
            TessarinEditorView* created = new_untitled_view(tabs);
            editor::set_text(created, result);
        }
    } else {
        // `range` holds text iterators, which an edit to the buffer invalidates, so nothing may
        // change the buffer between computing the range and this call.
        editor::write_back(buffer, editor::bookmarks(view), range, text, result);
    }
    gtk_window_close(dialog.window);
}

}  // namespace tessarin::ui
