#pragma once
// Go to File (Project ▸ Go to File…): a picker over the files of the open
// project's folder, or of the window's active folder. It shows the recent
// files first, lists the folder on a task thread, ranks the listing by a
// fuzzy score for paths on every keystroke, and opens the chosen file.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable.h"
#include "git/file_listing.h"
#include "text/ranking.h"
#include "ui/window/main_window.h"
#include "ui/widgets/picker.h"

namespace tessarin::ui {

class WindowShell;

// The most rows Go to File shows.
inline constexpr size_t GO_TO_FILE_ROWS = 200;

// One open Go to File window. The window's close-request slot holds it; the
// picker's handlers, the listing task and the ranking hold it weakly.
struct GoToFileState : std::enable_shared_from_this<GoToFileState> {
    // Absolute.
    std::filesystem::path folder;
    // The recent files inside `folder`, relative to it: the most recent
    // first, the current document last. Read on a worker when the window
    // opens, and fixed once they arrive (`recent_read`).
    std::vector<std::filesystem::path> recent;
    bool recent_read = false;
    Picker picker;
    // Opens an absolute path in the window (held weakly).
    std::function<void(const std::filesystem::path&)> open;
    // The folder's files, once listed, with the ranker prepared over their
    // shown paths. The ranker is shared with the ranking job running on it,
    // which may outlive the window; never null.
    git::FileListing listing;
    std::shared_ptr<text::PathRanker> ranker = std::make_shared<text::PathRanker>();
    bool listed = false;
    // A query is ranked on a worker, one at a time: whether a ranking runs,
    // the newest query typed meanwhile (ranked next, the others skipped),
    // and a count of the rows asked for, so that a ranking overtaken by
    // later rows (an emptied query, a new listing) is dropped.
    bool ranking = false;
    std::optional<std::string> queued_query;
    uint64_t asked = 0;
    // The rows shown now, in order: the shown text, and the relative path
    // that names the file.
    std::vector<std::string> rows;
    std::vector<std::filesystem::path> row_paths;
    // Stops the listing and the ranking once the window is gone.
    base::Cancellable listing_token;
    GoToFileState() = default;
    GoToFileState(const GoToFileState&) = delete;
    GoToFileState& operator=(const GoToFileState&) = delete;
    ~GoToFileState() { listing_token.cancel(); }
};

// The handler of `win.go-to-file`: opens the picker and starts the listing.
std::shared_ptr<GoToFileState> show_go_to_file(MainWindow* window);

// The listing of `folder` (git on the main loop, the disk on a worker), with
// the ranker prepared on a worker; when it arrives and the state
// still exists, it becomes the state's listing and the rows are shown for
// the entry's text.
void list_files_task(const std::filesystem::path& folder, std::weak_ptr<GoToFileState> state,
                     std::shared_ptr<const config::LeaveOutRegistry> leave_out);

// Takes an arrived listing: prepares the ranker, marks the state listed and
// shows the rows for the entry's current text.
void take_file_listing(GoToFileState& state, git::FileListing listing);

// The rows and the status line for a query, then refills the picker. A
// query to rank over an arrived listing is ranked on a worker and shown when
// its ranking comes back (`ranking` is set meanwhile); the other rows are
// shown at once.
void show_go_to_file_results(GoToFileState& state, std::string_view query);

// The picker's choice: closes the picker, then opens folder / row. While
// the newest query is ranked, its rows are pending in the picker, where
// Enter waits for them.
void choose_file_row(const std::weak_ptr<GoToFileState>& state, size_t index);

// Binds `win.go-to-file`.
void attach_go_to_file_actions(WindowShell& shell);

}  // namespace tessarin::ui
