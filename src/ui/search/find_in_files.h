#pragma once
// The Find and Replace in Files window: its inputs, the search it runs on a
// "find-in-files" thread whose messages wake the main loop and become rows
// and status texts, Stop, opening a row, and the state
// Replace All (ui/replace_in_files) works on.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "config/leave_out.h"
#include "text/file_search.h"
#include "ui/window/main_window.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

class WindowShell;

// Present while a search runs.
struct RunningFolderSearch {
    base::Cancellable cancel;
    std::shared_ptr<text::SearchPattern> pattern;
    // The watched receiving end of the worker's channel: the search is no
    // longer heard once it goes.
    std::shared_ptr<void> receiver;
    bool regex_mode = false;
};

// The last search that finished with rows: what Replace All changes.
struct CompletedFolderSearch {
    // The files of the rows in row order, each once.
    std::vector<std::filesystem::path> files;
    std::shared_ptr<text::SearchPattern> pattern;
    uint32_t match_count = 0;
    bool regex_mode = false;
};

// The shared record of one window. Widgets are owned by the window.
struct FindInFilesWindow {
    GtkWindow* window = nullptr;
    GtkSearchEntry* pattern_entry = nullptr;
    GtkCheckButton* case_check = nullptr;
    GtkCheckButton* regex_check = nullptr;
    GtkCheckButton* word_check = nullptr;
    GtkEntry* file_pattern_entry = nullptr;
    GtkButton* search_button = nullptr;
    GtkButton* stop_button = nullptr;
    GtkLabel* scope_label = nullptr;
    GtkLabel* status_label = nullptr;
    GtkColumnView* results_view = nullptr;
    GListStore* results = nullptr;
    GtkEntry* replacement_entry = nullptr;
    GtkButton* replace_all_button = nullptr;

    // The folder to search at the moment of asking.
    std::function<std::filesystem::path()> search_folder;
    // The main window's open view of a file, or null (also once it is gone).
    std::function<TessarinEditorView*(const std::filesystem::path&)> open_view_for;
    // Opens a row's file at its line in the main window that opened this
    // one, which takes the keyboard with the document.
    std::function<void(const std::filesystem::path&, uint32_t)> open_at_line;
    // The leave-out rules the worker reads; may be null.
    std::shared_ptr<const config::LeaveOutRegistry> leave_out;

    std::optional<RunningFolderSearch> running;
    uint64_t files_searched = 0;
    uint64_t costly_lines = 0;
    std::optional<CompletedFolderSearch> completed;
    // The watched channel that brings Replace All's report.
    std::shared_ptr<void> replace_report;
};

struct FindInFilesParts {
    GtkWindow* window = nullptr;
    std::shared_ptr<FindInFilesWindow> record;
};

// Builds a new window (not shown) with its own record, transient for
// `main_window`; every call makes another, each with its own search.
FindInFilesParts show_find_in_files_window(MainWindow* main_window);

// Search and Enter in the pattern entry.
void start_folder_search(const std::shared_ptr<FindInFilesWindow>& record);
// Stop: asks the running search to end; its last rows and the outcome
// still arrive.
void stop_folder_search(FindInFilesWindow& record);
// Forgets the finished search and makes Replace All insensitive.
void drop_completed_search(FindInFilesWindow& record);
// The window is closing: the running search is told to stop and no longer
// heard.
void on_find_window_close(FindInFilesWindow& record);
// Opens the row at `position` of the results.
void open_search_result(FindInFilesWindow& record, guint position);

// Binds `win.find-in-files` and `win.replace-in-files`.
void attach_find_in_files_actions(WindowShell& shell);

}  // namespace tessarin::ui
