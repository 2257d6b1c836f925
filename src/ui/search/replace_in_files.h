#pragma once
// Replace All of the Find and Replace in Files window: the confirmation,
// the change of open documents in one Undo step each, the "replace-in-files"
// thread that rewrites the other files, and the report in the status line.

#include <memory>
#include <string>
#include <vector>

#include "text/search/replace_in_files.h"
#include "ui/search/find_in_files.h"

namespace tessarin::ui {

struct ReplaceConfirmation {
    std::string message;
    std::string detail;
};

// The texts of the confirmation for `lines` matching lines in `files`
// files, `open` of which are open documents.
ReplaceConfirmation replace_confirmation(uint64_t lines, uint64_t files, uint64_t open);

// The status text and tooltip (empty for none) of the report.
struct ReplaceReport {
    std::string status;
    std::string tooltip;
};
ReplaceReport replace_report(uint64_t document_matches, uint64_t changed_documents,
                             const std::vector<text::ReplaceOutcome>& outcomes);

// Replace All's "clicked": asks before anything changes (Cancel is the
// default answer).
void confirm_replace_in_files(const std::shared_ptr<FindInFilesWindow>& record);

// The confirmation's answer: button 1 ("Replace All") replaces, anything
// else changes nothing.
void replace_in_files(const std::shared_ptr<FindInFilesWindow>& record, int answer);

// Changes the open document's matching lines in one user action; returns
// the matches replaced.
size_t replace_in_document(TessarinEditorView* view, text::Regex& regex, const std::string& replacement,
                           bool regex_mode);

}  // namespace tessarin::ui
