#pragma once
// The blame column of a view: a gutter column left of the change marks
// that shows, on the first line of every run of lines from one commit, the
// commit's short id, author and date ("Not committed yet", fainter, for
// lines edited since). Hovering a line tells the commit's summary; clicking
// a committed line asks the window (GitViewState::show_commit) to show the
// whole commit. While shown, the column is blamed again after each pause in
// typing and after every newly fetched committed text; one git runs per
// view at a time, and a newer refresh, hiding the column or closing the
// view ends the one still running.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "base/text_measure.h"
#include "git/blame.h"

typedef struct _TessarinEditorView TessarinEditorView;

G_BEGIN_DECLS
#define TESSARIN_TYPE_GIT_BLAME_RENDERER (tessarin_git_blame_renderer_get_type())
G_DECLARE_FINAL_TYPE(TessarinGitBlameRenderer, tessarin_git_blame_renderer, TESSARIN, GIT_BLAME_RENDERER,
                     GtkSourceGutterRenderer)
G_END_DECLS

namespace tessarin::editor {

using git::BlameCommit;

inline constexpr int BLAME_XPAD = 6;
// The alpha of the foreground colour the text is drawn in.
inline constexpr float BLAME_COMMITTED_ALPHA = 0.65f;
inline constexpr float BLAME_UNCOMMITTED_ALPHA = 0.4f;

// The text shown for a line: "{7-digit id} {author, at most 16 characters}
// {YYYY-MM-DD in the local zone}", or "Not committed yet". A time the local
// calendar cannot hold gives an empty date.
std::string blame_line_text(const BlameCommit& commit);
// The text of the line's tooltip.
std::string blame_tooltip_text(const BlameCommit& commit);
// Whether `line` starts a run of one commit and so carries the text.
bool draws_blame_text(const std::vector<BlameCommit>& lines, std::size_t line);
float blame_text_alpha(const BlameCommit& commit);

// What the column shows, made off the main thread from a blame so that
// applying it is a swap: each commit once, the commit of every line, each
// commit's text and the width of the widest.
struct BlameColumn {
    std::vector<BlameCommit> commits;
    // Per document line, an index into `commits`.
    std::vector<std::uint32_t> line_commit;
    // Per commit, blame_line_text.
    std::vector<std::string> texts;
    int widest = 0;
};

// Folds a blame's lines into a column, measuring the texts with `measure`
// on the calling thread.
BlameColumn make_blame_column(std::vector<BlameCommit> lines, const base::TextMeasure& measure);

// The blame state of one view, in a slot of its own.
struct BlameViewState {
    base::WeakRef<TessarinGitBlameRenderer> renderer;
    // The running blame, cancelled by the next refresh, hiding or closing.
    base::Cancellable running;
    // How many blames were started, came back and were applied (for tests).
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    std::uint64_t applied = 0;
    std::vector<base::Connection> connections;
    ~BlameViewState() { running.cancel(); }
};

BlameViewState& blame_state(TessarinEditorView* view);

// Adds the hidden, empty blame column to the view's gutter and hooks it to
// the view's Git state. Once per view.
void install_git_blame(TessarinEditorView* view);

// Blames the view's document again on a task thread; without a file path
// nothing runs. The result replaces the column's lines unless a newer
// refresh started or the column was hidden meanwhile.
void refresh_blame(TessarinEditorView* view);

enum class BlameToggle { Shown, Hidden, Untitled };
// Hides a shown column (emptying and narrowing it, and ending a blame still
// running); shows and blames a hidden one; an untitled document cannot be
// blamed and stays as it is.
BlameToggle toggle_blame_column(TessarinEditorView* view);

bool blame_shown(TessarinEditorView* view);

// The column's lines, in document order (a copy).
std::vector<BlameCommit> blame_lines(TessarinGitBlameRenderer* renderer);
const BlameColumn& blame_column(TessarinGitBlameRenderer* renderer);
// Shows a column made beforehand and sizes the column to its widest text
// plus twice the padding. Costs the same however long the document: texts
// are laid out when their lines are drawn.
void set_blame_column(TessarinGitBlameRenderer* renderer, std::shared_ptr<const BlameColumn> column);
// make_blame_column in the column's own font on this thread, then
// set_blame_column.
void set_blame_lines(TessarinGitBlameRenderer* renderer, std::vector<BlameCommit> lines);
// The width of a line's text in the column's font, in pixels.
int blame_text_width(TessarinGitBlameRenderer* renderer, const BlameCommit& commit);
// The document line at height `y` of the column; none when it cannot tell.
std::optional<int> line_at_point(TessarinGitBlameRenderer* renderer, double y);
// The tooltip of the line at height `y`: every line within the column's
// lines has one, also those that draw no text; none elsewhere.
std::optional<std::string> blame_tooltip_at(TessarinGitBlameRenderer* renderer, double y);
// What a press of button 1 at height `y` does: asks for the commit of a
// committed line and gives true (the press is claimed), else false.
bool press_blame_line(TessarinGitBlameRenderer* renderer, double y);

}  // namespace tessarin::editor
