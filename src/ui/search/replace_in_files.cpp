/*
 * Carries a completed folder search through to replacement: the user is asked first, then open
 * documents are edited in their buffers and the remaining files go to a pool task. The search
 * result is used up when replacing starts, so one search can be replaced once. Counts from the
 * open documents wait in a shared ReportState until the task's outcomes come back over a channel,
 * and both are merged into one status line.
 */
#include "ui/search/replace_in_files.h"

#include <fmt/format.h>

#include "base/channel.h"
#include "base/text.h"
#include "base/executor.h"
#include "base/signal.h"
#include "editor/view/view_access.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/opening.h"

namespace tessarin::ui {

namespace {

using OutcomeList = std::vector<text::ReplaceOutcome>;

// Filled by replace_in_files before the task is submitted and read when its report arrives; the
// two watch callbacks share it, so it outlives the function that filled it.
struct ReportState {
    uint64_t document_matches = 0;
    uint64_t changed_documents = 0;
    // Open documents that were not changed, with the reason.
    OutcomeList documents_left_alone = {};
};

// The reason for an open document whose text is not all in its buffer yet:
// replacing in part of it would report matches it never looked at.
constexpr std::string_view STILL_LOADING =
    "it is still loading in the editor; search again once it has loaded";

// The worker's report (none when it ended without one).
void show_replace_report(const std::weak_ptr<FindInFilesWindow>& weak, const ReportState& state,
                         OutcomeList outcomes) {
    // A closed window or an already shown report ends here. Writing the report resets
    // replace_report, so a later end-of-channel call cannot put a second, emptier report over it.
    auto record = weak.lock();
    if (!record || !record->replace_report) return;
    outcomes.insert(outcomes.begin(), state.documents_left_alone.begin(), state.documents_left_alone.end());
    const ReplaceReport report = replace_report(state.document_matches, state.changed_documents, outcomes);
    g_list_store_remove_all(record->results);
    // Only Search comes back; Replace All stays insensitive here because the completed search was
    // used up.
    gtk_widget_set_sensitive(GTK_WIDGET(record->search_button), TRUE);
    gtk_label_set_text(record->status_label, report.status.c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(record->status_label),
                                report.tooltip.empty() ? nullptr : report.tooltip.c_str());
    // Ends the watch whose callback this is.
    record->replace_report.reset();
}

}  // namespace

ReplaceConfirmation replace_confirmation(uint64_t lines, uint64_t files, uint64_t open) {
    ReplaceConfirmation texts;
    texts.message = fmt::format("Replace the matches on {} in {}?", base::counted(lines, "line", "lines"),
                                base::counted(files, "file", "files"));
    // Capped so that the unsigned subtraction cannot wrap: 5 files with 2 open leave 3, and 2
    // files with 5 open leave 0.
    const uint64_t on_disk = files - std::min(open, files);
    if (on_disk > 0)
        texts.detail = fmt::format("{} that {} not open will be changed on disk. This cannot be undone.",
                                   base::counted(on_disk, "file", "files"), on_disk == 1 ? "is" : "are");
    if (open > 0) {
        if (!texts.detail.empty()) texts.detail += "\n\n";
        texts.detail +=
            fmt::format("{} will be changed in the editor, where Undo reverses it; save {} as usual.",
                        base::counted(open, "open document", "open documents"), open == 1 ? "it" : "them");
    }
    return texts;
}

// Adds the per-file outcomes to the counts of the open documents. With 4 matches in 1 document and
// outcomes of 3, 0 and an error text, the total is 7 matches in 2 files, with 1 left alone: a
// count of zero is neither a change nor a refusal.
ReplaceReport replace_report(uint64_t document_matches, uint64_t changed_documents,
                             const std::vector<text::ReplaceOutcome>& outcomes) {
    uint64_t total = document_matches;
    uint64_t changed = changed_documents;
    std::vector<const text::ReplaceOutcome*> left_alone;
    for (const auto& outcome : outcomes) {
        if (const size_t* replaced = std::get_if<size_t>(&outcome.result)) {
            total += *replaced;
            if (*replaced > 0) ++changed;
        } else {
            left_alone.push_back(&outcome);
        }
    }
    ReplaceReport report;
    report.status = fmt::format("Replaced {} in {}.", base::counted(total, "match", "matches"),
                                base::counted(changed, "file", "files"));
    if (!left_alone.empty()) {
        std::string names;
        for (const auto* outcome : left_alone) {
            if (!names.empty()) names += ", ";
            names += base::make_valid_utf8(outcome->path.filename().string());
            if (!report.tooltip.empty()) report.tooltip += "\n";
            report.tooltip += fmt::format("{}: {}", base::make_valid_utf8(outcome->path.string()),
                                          std::get<std::string>(outcome->result));
        }
        report.status +=
            fmt::format(" Left {} alone: {}.", base::counted(left_alone.size(), "file", "files"), names);
    }
    return report;
}

void confirm_replace_in_files(const std::shared_ptr<FindInFilesWindow>& record) {
    if (!record->completed) return;
    const CompletedFolderSearch& completed = *record->completed;
    uint64_t open = 0;
    for (const auto& path : completed.files)
        if (record->open_view_for && record->open_view_for(path)) ++open;
    const ReplaceConfirmation texts =
        replace_confirmation(completed.match_count, completed.files.size(), open);
    Alert alert;
    alert.message = texts.message;
    alert.detail = texts.detail;
    alert.buttons = {"Cancel", "Replace All"};
    // Both point at Cancel, so replacing takes a deliberate choice of button 1.
    alert.cancel_button = 0;
    alert.default_button = 0;
    std::weak_ptr<FindInFilesWindow> weak = record;
    show_alert(window_of(GTK_WIDGET(record->replace_all_button)), alert, [weak](int answer) {
        if (auto r = weak.lock()) replace_in_files(r, answer);
    });
}

// Matches are found in a copy of the text, as lines with byte offsets; these are turned into
// character offsets before the first edit, then applied to the buffer. The text must have finished
// loading, which replace_in_files tests first.
size_t replace_in_document(TessarinEditorView* view, text::Regex& regex, const std::string& replacement,
                           bool regex_mode) {
    const std::string text = editor::document_text(view);
    const auto lines = text::collect_matches(text, regex, replacement, regex_mode);
    if (lines.empty()) return 0;
    // Each line is changed at its character offsets: the buffer also starts
    // lines at U+2029 and at a lone CR, so its line numbers are not the
    // text's LF lines.
    std::vector<std::pair<int, int>> spans;
    spans.reserve(lines.size());
    size_t at = 0;
    int chars = 0;
    // Counts the bytes that start a character and skips UTF-8 continuation bytes (10xxxxxx): "é=1"
    // is 4 bytes but 3 characters. The position only moves forward, so the lines must come in
    // ascending order, and one walk over the text serves all spans.
    auto count_to = [&](size_t end) {
        for (; at < end; ++at)
            if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++chars;
    };
    for (const auto& line : lines) {
        count_to(line.offset);
        const int start = chars;
        count_to(line.offset + line.length);
        spans.emplace_back(start, chars);
    }
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(editor::source_buffer(view).get());
    size_t count = 0;
    gtk_text_buffer_begin_user_action(buffer);
    // From the last line to the first, since a replacement of another length shifts everything
    // behind it, while the spans computed for earlier lines stay right.
    for (size_t i = lines.size(); i-- > 0;) {
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_offset(buffer, &start, spans[i].first);
        gtk_text_buffer_get_iter_at_offset(buffer, &end, spans[i].second);
        gtk_text_buffer_delete(buffer, &start, &end);
        // gtk_text_buffer_delete leaves start at the place of the deleted text, so it can be used
        // for the insert.
        gtk_text_buffer_insert(buffer, &start, lines[i].text.data(), int(lines[i].text.size()));
        count += lines[i].count;
    }
    gtk_text_buffer_end_user_action(buffer);
    return count;
}

void replace_in_files(const std::shared_ptr<FindInFilesWindow>& record, int answer) {
    if (answer != 1) return;
    if (!record->completed) return;
    // Taken out of the record so that a second answer finds nothing to replace. The local object
    // also keeps the pattern alive, from which the regex reference below comes.
    CompletedFolderSearch completed = std::move(*record->completed);
    record->completed.reset();
    const std::string replacement = gtk_editable_get_text(GTK_EDITABLE(record->replacement_entry));
    gtk_widget_set_sensitive(GTK_WIDGET(record->replace_all_button), FALSE);
    gtk_widget_set_sensitive(GTK_WIDGET(record->search_button), FALSE);
    gtk_label_set_text(record->status_label, "Replacing…");

    auto [sender, receiver] = base::make_channel<OutcomeList>();
    auto state = std::make_shared<ReportState>();
    std::vector<std::filesystem::path> on_disk;
    text::Regex& regex = completed.pattern->regex();
    for (const auto& path : completed.files) {
        // Asked again for each file, as documents may have been opened or closed while the
        // confirmation was up.
        TessarinEditorView* view = record->open_view_for ? record->open_view_for(path) : nullptr;
        if (!view) {
            on_disk.push_back(path);
            continue;
        }
        if (is_loading(view)) {
            state->documents_left_alone.push_back(text::ReplaceOutcome{path, std::string(STILL_LOADING)});
            continue;
        }
        const size_t replaced = replace_in_document(view, regex, replacement, completed.regex_mode);
        state->document_matches += replaced;
        if (replaced > 0) ++state->changed_documents;
    }
    auto job = std::make_shared<std::tuple<base::Sender<OutcomeList>, std::vector<std::filesystem::path>,
                                           text::Regex, std::string, bool>>(
        std::move(sender), std::move(on_disk), regex.share(), replacement, completed.regex_mode);
    auto shared_receiver = std::make_shared<base::Receiver<OutcomeList>>(std::move(receiver));
    std::weak_ptr<FindInFilesWindow> weak = record;
    record->replace_report = shared_receiver;
    // The second callback covers a task that ended without sending: the empty list still lets the
    // open documents be reported and Search be enabled again.
    shared_receiver->watch(
        [weak, state](OutcomeList outcomes) { show_replace_report(weak, *state, outcomes); },
        [weak, state]() { show_replace_report(weak, *state, {}); });
    // Submitted even when no file is left for it, because the report comes only through this
    // channel.
    base::submit_job(base::Pool::Long, [job]() mutable {
        auto& [out, files, worker_regex, text, regex_mode] = *job;
        try {
            out.send(text::replace_in_files_worker(files, worker_regex, text, regex_mode));
        } catch (...) {
            base::report_callback_exception("replace in files");
        }
        // The sender goes with the job: the window hears the end.
        job.reset();
    });
}

}  // namespace tessarin::ui
