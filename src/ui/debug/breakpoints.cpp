/*
 * Keeps one table of breakpoint lines by file path for each window, and carries it between the
 * editor gutters and a running debug session. A change in a view is read back from its gutter into
 * the table, then sent to the session if that has not ended. In the other direction, the table's
 * lines are put back as marks on a view given with its path. Where open files are passed in, what
 * their gutters show wins over the table.
 */
#include "ui/debug/breakpoints.h"

#include "base/gobject.h"
#include "editor/debug/breakpoints.h"
#include "editor/view/document.h"
#include "text/paths.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<BreakpointLines> BREAKPOINTS{"tessarin-breakpoints"};

// One file after another, each answer awaited before the next request, so
// the adapter hears them in path order.
void send_each(std::shared_ptr<debug::DebugSession> session, std::vector<std::filesystem::path> paths,
               size_t index) {
    if (index >= paths.size()) return;
    // A copy, since the callback below takes the whole vector by move while this path is still
    // being passed to the same call.
    const std::filesystem::path path = paths[index];
    debug::send_breakpoints(session, path, {}, [session, paths = std::move(paths), index]() mutable {
        send_each(std::move(session), std::move(paths), index + 1);
    });
}

}  // namespace

BreakpointLines& breakpoints(TessarinMainWindow* window) {
    return BREAKPOINTS.get(window);
}

void mark_breakpoints(TessarinMainWindow* window, TessarinEditorView* view,
                      const std::filesystem::path& path) {
    const BreakpointLines* all = BREAKPOINTS.find(window);
    if (!all) return;
    for (const auto& [file, lines] : *all) {
        if (text::same_components(file, path)) {
            editor::set_breakpoint_marks(view, lines);
            return;
        }
    }
}

void on_breakpoints_changed(TessarinMainWindow* window, TessarinEditorView* view,
                            const std::shared_ptr<debug::DebugSession>& session,
                            const std::function<void(std::string_view)>& show_status) {
    if (!window || !view) return;
    const editor::Document* document = editor::document_of(view);
    if (!document || !document->file_path) {
        if (show_status) show_status("Save the document first: a breakpoint needs its file");
        return;
    }
    const std::filesystem::path path = *document->file_path;
    auto lines = editor::breakpoint_lines(view);
    auto& record = breakpoints(window);
    if (lines.empty())
        record.erase(path);
    else
        record[path] = lines;
    // An empty list is sent too: when the last breakpoint of a file goes, the session must still
    // hear of it.
    if (session && !session->ended()) debug::send_breakpoints(session, path, lines, [session] {});
}

BreakpointLines all_breakpoints(TessarinMainWindow* window, const std::vector<OpenFile>& open_files) {
    BreakpointLines table;
    if (const BreakpointLines* record = BREAKPOINTS.find(window)) table = *record;
    for (const OpenFile& open : open_files) {
        auto lines = editor::breakpoint_lines(open.view);
        if (lines.empty())
            table.erase(open.path);
        else
            table[open.path] = std::move(lines);
    }
    return table;
}

void clear_breakpoints(TessarinMainWindow* window, const std::vector<OpenFile>& open_files,
                       const std::shared_ptr<debug::DebugSession>& session) {
    // Taken before anything is cleared, because afterwards neither the table nor the gutters could
    // tell which files the session must be told about.
    const BreakpointLines had = all_breakpoints(window, open_files);
    breakpoints(window).clear();
    for (const OpenFile& open : open_files) editor::set_breakpoint_marks(open.view, {});
    if (!session || session->ended() || had.empty()) return;
    std::vector<std::filesystem::path> paths;
    for (const auto& [path, lines] : had) paths.push_back(path);
    send_each(session, std::move(paths), 0);
}

void clear_execution_marks(const std::vector<OpenFile>& open_files) {
    for (const OpenFile& open : open_files) editor::set_execution_mark(open.view, std::nullopt);
}

}  // namespace tessarin::ui
