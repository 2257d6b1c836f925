#pragma once
// The Git state of one view: the committed text of its file, the change
// hunks against it, the gutter column that draws them (green for added
// lines, blue for modified ones, a red tick where committed lines were
// deleted) and the timers that recompute them while the user types. The
// committed text is fetched on a task thread only when the file is loaded
// or saved, the setting changes or the window becomes active; typing only
// restarts a short timer that recomputes against the cached text.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "git/committed_text.h"
#include "text/git/changed_spans.h"
#include "text/encodings.h"
#include "text/git/line_diff.h"

typedef struct _TessarinEditorView TessarinEditorView;

G_BEGIN_DECLS
#define TESSARIN_TYPE_GIT_CHANGES_RENDERER (tessarin_git_changes_renderer_get_type())
G_DECLARE_FINAL_TYPE(TessarinGitChangesRenderer, tessarin_git_changes_renderer, TESSARIN,
                     GIT_CHANGES_RENDERER, GtkSourceGutterRenderer)
G_END_DECLS

namespace tessarin::editor {

using text::ChangeHunk;
using text::LineChange;

// How long after the last edit the marks are recomputed, unless the view
// is told otherwise (set_git_marks_delay).
inline constexpr guint GIT_MARKS_DELAY_MS = 250;
// How long after the last edit a shown blame column is refreshed.
inline constexpr guint BLAME_DELAY_MS = 1200;

struct GitViewState {
    base::WeakRef<TessarinEditorView> view;
    base::WeakRef<GtkSourceView> text_view;
    // Owned by the view's gutter; null until the marks are installed.
    base::WeakRef<TessarinGitChangesRenderer> changes_renderer;
    // The committed text of the document's file, decoded as the document
    // is; none without one (no file, outside a checkout, not in HEAD, marks
    // off, undecodable). Shared with the worker that compares against it.
    std::shared_ptr<const std::string> base;
    // Why there is no `base`, as far as the last fetch could tell: the file
    // lies outside every repository, or git refused the repository (in its
    // own words, `git_refusal`). NotCommitted for every other reason.
    git::NoCommittedText base_missing = git::NoCommittedText::NotCommitted;
    std::string git_refusal;
    // The hunks of the last computation, in document order.
    std::vector<ChangeHunk> hunks;
    // The pending recomputation after an edit, and the pending blame refresh.
    base::Timeout marks_timer;
    base::Timeout blame_timer;
    guint marks_delay_ms = GIT_MARKS_DELAY_MS;
    guint blame_delay_ms = BLAME_DELAY_MS;
    // Bumped by every refresh_git_marks: a fetch answered after a newer one
    // started is dropped.
    std::uint64_t marks_generation = 0;
    // Bumped by every blame refresh of the blame column.
    std::uint64_t blame_generation = 0;
    // Installed by the window: shows a commit (work-tree folder, commit id).
    std::function<void(const std::filesystem::path&, const std::string&)> show_commit;
    // The change marks are on (the setting `git_changes`).
    bool enabled = true;
    // Whether the blame column is shown, and how it is refreshed.
    bool blame_visible = false;
    std::function<void()> refresh_blame;
    // Installed as the view joins a window: called after the marks were
    // recomputed from a newly fetched committed text.
    std::function<void()> marks_recomputed;

    // Recomputation bookkeeping: each one is stamped, so a worker's result
    // for a superseded one is dropped; one worker per view at a time, whose
    // comparison is cancelled when an edit supersedes it.
    std::uint64_t compute_generation = 0;
    bool worker_running = false;
    bool worker_again = false;
    base::Cancellable worker_cancel;
    // The document's text as the last worker saw it, and what changed in
    // the buffer since: the main thread reads only the changed parts out of
    // the buffer, since reading a large document whole takes far longer
    // than a frame.
    std::shared_ptr<const std::string> text_copy;
    text::ChangedSpans changed_since_copy;
    // The file the buffer's text was decoded from by the last load, while
    // no copy was taken since: the first worker reads and decodes it again
    // itself, and counts the edits since the load against it, so not even
    // the first comparison reads the whole buffer. The content hash tells
    // whether the file still holds the bytes the load decoded.
    struct LoadedFile {
        std::filesystem::path path;
        std::uint64_t hash = 0;
        std::optional<text::Encoding> forced_encoding;
        std::uint64_t chars = 0;
    };
    std::optional<LoadedFile> loaded_file;
    // Bumped by every load: a worker that started before the buffer was
    // loaded again brings back a copy of a text the buffer no longer holds.
    std::uint64_t load_generation = 0;
    // How many characters the main thread read out of the buffer for the
    // comparisons.
    std::uint64_t chars_read = 0;
    // How many fetches were started, came back, and were applied.
    std::uint64_t fetches_started = 0;
    std::uint64_t fetches_finished = 0;
    std::uint64_t fetches_applied = 0;
    // How many recomputations ran on a worker and were applied.
    std::uint64_t worker_results = 0;

    std::vector<base::Connection> connections;

    GitViewState() = default;
    GitViewState(const GitViewState&) = delete;
    GitViewState& operator=(const GitViewState&) = delete;
    ~GitViewState() { worker_cancel.cancel(); }
};

// The view's Git state.
GitViewState& git_state(TessarinEditorView* view);

// Adds the change-marks column to the view's gutter (hidden until a
// committed text arrives) and recomputes the marks after edits. Once per view.
void install_git_marks(TessarinEditorView* view);

// Fetches the committed text again on a task thread and recomputes; with
// the marks off or no file, clears the marks at once.
void refresh_git_marks(TessarinEditorView* view);

// The handler of every edit: restarts the recomputation timer (when a
// committed text is cached) and the blame timer (when blame shows).
void schedule_git_marks_update(GitViewState& state);

// Recomputes the hunks and the marks from the cached committed text and the
// current text on a worker, and shows the column exactly when a committed
// text exists. The main thread only reads what changed since the last
// comparison (or since the load, whose file the worker reads) and, once the
// worker answers, swaps the new marks in. A comparison still running when a
// newer one starts or the view goes is cancelled and stops.
void compute_change_marks(GitViewState& state);

// The same, always at once on the calling thread; a pending or running
// recomputation is superseded.
void compute_change_marks_now(GitViewState& state);

// Whether a recomputation is waiting on its timer or running on a worker.
bool git_marks_pending(const GitViewState& state);

// The view's file path; none when it is gone or untitled.
std::optional<std::filesystem::path> view_file_path(const base::WeakRef<TessarinEditorView>& view);

void set_git_marks_delay(TessarinEditorView* view, guint ms);

// What the column holds now.
const text::ChangeMarks& changes_renderer_marks(TessarinGitChangesRenderer* renderer);

// The colours of the marks (red, green, blue, alpha).
struct MarkColor {
    float red, green, blue, alpha;
    bool operator==(const MarkColor&) const = default;
};
inline constexpr MarkColor ADDED_COLOR{0.18f, 0.76f, 0.49f, 1.0f};
inline constexpr MarkColor MODIFIED_COLOR{0.21f, 0.52f, 0.89f, 1.0f};
inline constexpr MarkColor DELETION_COLOR{0.88f, 0.11f, 0.14f, 1.0f};

// One rectangle the column draws for a line, in drawing order.
struct MarkRect {
    float x, y, width, height;
    MarkColor color;
    bool operator==(const MarkRect&) const = default;
};
// The rectangles of one line whose cell is at `y` with `height`, in a
// column `width` wide: the bar of its kind, then a deletion tick across
// its top edge.
std::vector<MarkRect> mark_rects(LineChange kind, bool tick, float y, float height, float width);

}  // namespace tessarin::editor
