/*
 * Shows per-line commit texts in a gutter renderer and keeps them current for a view.
 * refresh_blame copies the document text, then has a pool thread run git and fold the answer into
 * a BlameColumn; blame_task hands that to set_blame_column if the refresh is still the newest one
 * and the column is visible. Drawing, tooltips and clicks read the same column held in the
 * renderer's data, whose layouts vector must keep one slot per commit. The generation counter in
 * the view's Git state is what makes late results harmless, so hiding the column advances it too.
 * install_git_blame makes the renderer and its hooks, and toggle_blame_column calls it first.
 */
#include "editor/git/git_blame.h"

#include <locale.h>
#include <time.h>

#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <unordered_map>

#include "base/executor.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/git/git.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "git/committed_text.h"

namespace {

constexpr const char* NOT_COMMITTED = "Not committed yet";

// The C++ data of one renderer, made in init and destroyed in finalize.
struct BlameRendererData {
    // Never null: it starts as an empty column, and set_blame_column turns a null argument into an
    // empty one, so readers dereference it unchecked.
    std::shared_ptr<const tessarin::editor::BlameColumn> column =
        std::make_shared<const tessarin::editor::BlameColumn>();
    // Each commit's text laid out once, when a line of it is first drawn;
    // dropped with the column or when the font changes.
    std::vector<tessarin::base::Ref<PangoLayout>> layouts;
    // The Pango context serial the layouts were made under. Pango's serials are above zero, so the
    // first draw takes the reset branch in commit_layout.
    guint layouts_serial = 0;
    // Asks for the whole commit of a clicked line (its 40-digit id).
    std::function<void(const std::string&)> on_commit_click;
};

}  // namespace

struct _TessarinGitBlameRenderer {
    // Has to stay the first member: GObject casts between the instance and its parent type rely on
    // both starting at the same address.
    GtkSourceGutterRenderer parent_instance;
    // A pointer, because GObject allocates the instance as raw memory and runs no C++ constructors
    // or destructors on its members.
    BlameRendererData* data;
};

G_DEFINE_FINAL_TYPE(TessarinGitBlameRenderer, tessarin_git_blame_renderer, GTK_SOURCE_TYPE_GUTTER_RENDERER)

namespace tessarin::editor {

namespace fs = std::filesystem;

// An id starting "3f2a9c1b", author "Ada" and a time on 5 March 2024 give "3f2a9c1 Ada
// 2024-03-05". With an empty date the space after the author remains.
std::string blame_line_text(const BlameCommit& commit) {
    if (git::is_uncommitted(commit.id)) return NOT_COMMITTED;
    const std::string_view id = std::string_view(commit.id).substr(0, 7);
    // The parser hands valid UTF-8; 16 characters, not bytes.
    const char* author = commit.author.c_str();
    // The end is needed because g_utf8_next_char advances by what the lead byte announces and
    // knows nothing of the string's length. For "Zoë" the loop stops after three steps, four bytes
    // in; a longer name stops after sixteen.
    const char* author_end = author + commit.author.size();
    const char* cut = author;
    for (int n = 0; n < 16 && cut < author_end; ++n) cut = g_utf8_next_char(cut);
    // A last character cut short could carry the pointer beyond the end; this brings it back
    // before the length is computed.
    cut = std::min(cut, author_end);

    std::string date;
    // The cast can lose bits where time_t is narrower than 64 bits. Comparing the value converted
    // back catches that, and the date then stays empty instead of showing a wrong day.
    const time_t when = time_t(commit.author_time);
    tm local{};
    if (std::int64_t(when) == commit.author_time && localtime_r(&when, &local)) {
        // English digits whatever the user's locale.
        locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        char out[64];
        // The return value is the number of bytes written, or 0 when the result does not fit, in
        // which case the buffer's content must not be read. Assigning exactly that many bytes
        // covers both cases.
        const size_t n = c_locale ? strftime_l(out, sizeof out, "%Y-%m-%d", &local, c_locale)
                                  : strftime(out, sizeof out, "%Y-%m-%d", &local);
        if (c_locale) freelocale(c_locale);
        date.assign(out, n);
    }
    return fmt::format("{} {} {}", id, std::string_view(author, std::size_t(cut - author)), date);
}

std::string blame_tooltip_text(const BlameCommit& commit) {
    if (git::is_uncommitted(commit.id)) return NOT_COMMITTED;
    return fmt::format("{}\n{}\n{}  (click to see the commit)", commit.summary, blame_line_text(commit),
                       commit.id);
}

bool draws_blame_text(const std::vector<BlameCommit>& lines, std::size_t line) {
    if (line >= lines.size()) return false;
    return line == 0 || lines[line - 1].id != lines[line].id;
}

float blame_text_alpha(const BlameCommit& commit) {
    return git::is_uncommitted(commit.id) ? BLAME_UNCOMMITTED_ALPHA : BLAME_COMMITTED_ALPHA;
}

// Lines with ids A, A, B, A become commits {A, B} and line_commit {0, 0, 1, 0}. Commits stand in
// order of first appearance, and texts runs parallel to them.
BlameColumn make_blame_column(std::vector<BlameCommit> lines, const base::TextMeasure& measure) {
    BlameColumn column;
    column.line_commit.reserve(lines.size());
    std::unordered_map<std::string, std::uint32_t> index;
    for (BlameCommit& line : lines) {
        // The size passed here is the index the commit gets if it is new, since it is appended
        // right after. For a known id the map keeps the earlier index and this value is ignored.
        auto [at, added] = index.try_emplace(line.id, std::uint32_t(column.commits.size()));
        // Moving the line out is fine because the map holds its own copy of the id. Later lines
        // with the same id are dropped, so the fields of the first one stand for the whole commit.
        if (added) column.commits.push_back(std::move(line));
        column.line_commit.push_back(at->second);
    }
    column.texts.reserve(column.commits.size());
    for (const BlameCommit& commit : column.commits) column.texts.push_back(blame_line_text(commit));
    column.widest = measure.widest(column.texts);
    return column;
}

const BlameColumn& blame_column(TessarinGitBlameRenderer* renderer) {
    return *renderer->data->column;
}

// Undoes the folding: line_commit {0, 0, 1, 0} gives back A, A, B, A. Repeated lines carry the
// fields of the commit's first line.
std::vector<BlameCommit> blame_lines(TessarinGitBlameRenderer* renderer) {
    const BlameColumn& column = *renderer->data->column;
    std::vector<BlameCommit> lines;
    lines.reserve(column.line_commit.size());
    for (std::uint32_t commit : column.line_commit) lines.push_back(column.commits[commit]);
    return lines;
}

int blame_text_width(TessarinGitBlameRenderer* renderer, const BlameCommit& commit) {
    const std::string text = blame_line_text(commit);
    // The creating call returns a reference the caller owns; adopt_ref takes it over without
    // adding one, so the layout is released when this function ends.
    base::Ref<PangoLayout> layout =
        base::adopt_ref(gtk_widget_create_pango_layout(GTK_WIDGET(renderer), text.c_str()));
    int width = 0;
    pango_layout_get_pixel_size(layout.get(), &width, nullptr);
    return width;
}

// Replaces the column and everything derived from it in one go. References from blame_column and
// pointers from commit_at may dangle afterwards, so callers must not keep them across this call.
void set_blame_column(TessarinGitBlameRenderer* renderer, std::shared_ptr<const BlameColumn> column) {
    if (!column) column = std::make_shared<const BlameColumn>();
    const int xpad = gtk_source_gutter_renderer_get_xpad(GTK_SOURCE_GUTTER_RENDERER(renderer));
    // A widest text of 150 pixels with a padding of 6 requests 162. An empty column requests the
    // padding alone, and -1 leaves the height to the widget's natural size.
    gtk_widget_set_size_request(GTK_WIDGET(renderer), column->widest + 2 * xpad, -1);
    BlameRendererData& data = *renderer->data;
    // From here on the parameter holds the old column, which the end of this function may hand to
    // a worker.
    std::swap(data.column, column);
    // Cleared before resizing, because resize alone would keep existing entries: going from 3
    // commits to 5 would leave three layouts showing the old commits' texts.
    data.layouts.clear();
    data.layouts.resize(data.column->commits.size());
    gtk_widget_queue_resize(GTK_WIDGET(renderer));
    gtk_widget_queue_draw(GTK_WIDGET(renderer));
    // A long history's column is thousands of strings: freed on a worker.
    if (column.use_count() == 1 && !column->commits.empty())
        base::submit_job(base::Pool::Short, [old = std::move(column)]() mutable { old.reset(); });
}

void set_blame_lines(TessarinGitBlameRenderer* renderer, std::vector<BlameCommit> lines) {
    set_blame_column(renderer, std::make_shared<const BlameColumn>(make_blame_column(
                                   std::move(lines), base::TextMeasure::of_widget(GTK_WIDGET(renderer)))));
}

// Takes the height from the renderer's coordinates to the view's, then to buffer coordinates,
// which account for scrolling, and looks up the line there. Without a view, or without a transform
// between the two widgets, there is no answer.
std::optional<int> line_at_point(TessarinGitBlameRenderer* renderer, double y) {
    GtkSourceView* view = gtk_source_gutter_renderer_get_view(GTK_SOURCE_GUTTER_RENDERER(renderer));
    if (!view) return std::nullopt;
    const graphene_point_t point = GRAPHENE_POINT_INIT(0.f, float(y));
    graphene_point_t in_view;
    if (!gtk_widget_compute_point(GTK_WIDGET(renderer), GTK_WIDGET(view), &point, &in_view))
        return std::nullopt;
    // Converting a double outside the range of int is undefined in C++, so the value is limited
    // before the cast below.
    const double clamped = std::clamp(double(in_view.y), double(G_MININT), double(G_MAXINT));
    int buffer_x = 0;
    int buffer_y = 0;
    gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_WIDGET, 0, int(clamped),
                                          &buffer_x, &buffer_y);
    GtkTextIter iter;
    int top = 0;
    gtk_text_view_get_line_at_y(GTK_TEXT_VIEW(view), &iter, buffer_y, &top);
    return std::max(0, gtk_text_iter_get_line(&iter));
}

namespace {

// Null when no line is found or when the line lies past the column, as after lines were added
// since the last blame or while the column is empty. The pointer leads into the current column and
// is valid only until that is replaced.
const BlameCommit* commit_at(TessarinGitBlameRenderer* renderer, double y) {
    const auto line = line_at_point(renderer, y);
    const BlameColumn& column = *renderer->data->column;
    if (!line || std::size_t(*line) >= column.line_commit.size()) return nullptr;
    return &column.commits[column.line_commit[std::size_t(*line)]];
}

}  // namespace

std::optional<std::string> blame_tooltip_at(TessarinGitBlameRenderer* renderer, double y) {
    const BlameCommit* commit = commit_at(renderer, y);
    if (!commit) return std::nullopt;
    return blame_tooltip_text(*commit);
}

// An uncommitted line gives false, so the press stays free for other handlers. A committed line
// gives true even when no click handler is set.
bool press_blame_line(TessarinGitBlameRenderer* renderer, double y) {
    const BlameCommit* commit = commit_at(renderer, y);
    if (!commit || git::is_uncommitted(commit->id)) return false;
    // A copy: the handler may replace the lines.
    const std::string id = commit->id;
    if (renderer->data->on_commit_click) {
        // Called through a copy, so that a handler that assigns a new on_commit_click does not
        // destroy the function object it is running in.
        auto click = renderer->data->on_commit_click;
        click(id);
    }
    return true;
}

}  // namespace tessarin::editor

namespace {

using namespace tessarin;

// The layout of a commit's text, made the first time a line of it is drawn.
PangoLayout* commit_layout(TessarinGitBlameRenderer* renderer, std::uint32_t commit) {
    BlameRendererData& data = *renderer->data;
    // Pango raises this number when the context changes, for example its font or resolution, so
    // comparing it finds stale layouts without listening for style signals.
    const guint serial = pango_context_get_serial(gtk_widget_get_pango_context(GTK_WIDGET(renderer)));
    if (serial != data.layouts_serial) {
        // Another font or size: every text is laid out anew.
        data.layouts.assign(data.column->commits.size(), {});
        data.layouts_serial = serial;
    }
    // Relies on one slot per commit, which set_blame_column and the reset above both establish;
    // the index must come from the current column's line_commit.
    base::Ref<PangoLayout>& layout = data.layouts[commit];
    if (!layout) {
        const std::string& text = data.column->texts[commit];
        layout = base::adopt_ref(gtk_widget_create_pango_layout(GTK_WIDGET(renderer), nullptr));
        pango_layout_set_text(layout.get(), text.data(), int(text.size()));
    }
    // Borrowed: the vector keeps the reference, so the caller must neither free the layout nor
    // hold it past the next column or font change.
    return layout.get();
}

// Called for the visible lines only: each draws from its commit's layout.
void snapshot_blame_line(GtkSourceGutterRenderer* renderer, GtkSnapshot* snapshot,
                         GtkSourceGutterLines* lines, guint line) {
    auto* self = TESSARIN_GIT_BLAME_RENDERER(renderer);
    const editor::BlameColumn& column = *self->data->column;
    // The document can have more lines than the blamed text had; those draw nothing until the next
    // result.
    if (line >= column.line_commit.size()) return;
    const std::uint32_t commit = column.line_commit[line];
    // Looks at the document line above, not the last one drawn, so a run that began above the
    // visible area shows no text on its first visible line. Comparing indexes equals comparing
    // ids, since folding gives each id one index.
    if (line > 0 && column.line_commit[line - 1] == commit) return;
    PangoLayout* layout = commit_layout(self, commit);
    int y = 0;
    int height = 0;
    // FIRST asks for the first row of a wrapped line, which puts the text beside the line's start.
    // The call also fills in the height, though only y is needed.
    gtk_source_gutter_lines_get_line_yrange(lines, line, GTK_SOURCE_GUTTER_RENDERER_ALIGNMENT_MODE_FIRST, &y,
                                            &height);
    GdkRGBA color;
    // The style context calls are deprecated in GTK 4, hence the guards. They supply the theme's
    // text colour, whose alpha is then replaced, not multiplied.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(renderer)), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    color.alpha = editor::blame_text_alpha(column.commits[commit]);
    const float xpad = float(gtk_source_gutter_renderer_get_xpad(renderer));
    // Saved and restored around the translation because the same snapshot serves the following
    // lines, which would otherwise be shifted by this line's offset as well.
    gtk_snapshot_save(snapshot);
    const graphene_point_t at = GRAPHENE_POINT_INIT(xpad, float(y));
    gtk_snapshot_translate(snapshot, &at);
    gtk_snapshot_append_layout(snapshot, layout, &color);
    gtk_snapshot_restore(snapshot);
}

// Returning FALSE tells GTK to show no tooltip at this position.
gboolean blame_tooltip(GtkWidget* widget, int, int y, gboolean, GtkTooltip* tooltip, gpointer) {
    const auto text = editor::blame_tooltip_at(TESSARIN_GIT_BLAME_RENDERER(widget), y);
    if (!text) return FALSE;
    // Plain text: a summary or an author name is never read as markup.
    gtk_tooltip_set_text(tooltip, text->c_str());
    return TRUE;
}

}  // namespace

static void tessarin_git_blame_renderer_finalize(GObject* object) {
    delete TESSARIN_GIT_BLAME_RENDERER(object)->data;
    // The parent's finalize has to be called, and last, so that the base classes release what they
    // hold.
    G_OBJECT_CLASS(tessarin_git_blame_renderer_parent_class)->finalize(object);
}

static void tessarin_git_blame_renderer_class_init(TessarinGitBlameRendererClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_git_blame_renderer_finalize;
    GTK_SOURCE_GUTTER_RENDERER_CLASS(klass)->snapshot_line = snapshot_blame_line;
}

static void tessarin_git_blame_renderer_init(TessarinGitBlameRenderer* self) {
    // Runs inside g_object_new, so data is set before the caller gets the renderer; finalize
    // deletes it.
    self->data = new BlameRendererData();
}

namespace tessarin::editor {

namespace {

const base::ObjectSlot<BlameViewState> BLAME_STATE{"tessarin-git-blame-state"};

// Null when blame failed: the column is then emptied.
using BlameResult = std::shared_ptr<const BlameColumn>;

// Counts the result as finished as soon as the view is still there, before deciding whether to use
// it, so finished minus applied is the number dropped here.
void blame_task(const base::WeakRef<TessarinEditorView>& weak, std::uint64_t generation,
                base::Result<BlameResult> result) {
    auto view = weak.lock();
    if (!view) return;
    BlameViewState& blame = blame_state(view.get());
    ++blame.finished;
    auto renderer = blame.renderer.lock();
    // If refresh 5 starts while 4 is running, the result carrying 4 no longer matches and is
    // dropped. The visibility test also covers a column hidden by other means than the toggle.
    if (!renderer || git_state(view.get()).blame_generation != generation ||
        !gtk_widget_get_visible(GTK_WIDGET(renderer.get())))
        return;
    ++blame.applied;
    set_blame_column(renderer.get(), result ? std::move(*result) : nullptr);
}

// The file a commit of the blame belongs to: links resolved, as blame
// resolved them.
std::optional<fs::path> commit_folder(const base::WeakRef<TessarinEditorView>& view) {
    const auto path = view_file_path(view);
    if (!path) return std::nullopt;
    const fs::path real = git::real_file_path(*path);
    if (!real.has_parent_path()) return std::nullopt;
    return real.parent_path();
}

}  // namespace

BlameViewState& blame_state(TessarinEditorView* view) {
    return BLAME_STATE.get(view);
}

// Calling it again is harmless: a renderer that is still alive ends the call before a second
// column or second set of hooks is made.
void install_git_blame(TessarinEditorView* view) {
    BlameViewState& blame = blame_state(view);
    if (blame.renderer.lock()) return;
    GtkSourceView* text = text_widget(view);
    if (!text) return;

    auto* renderer = TESSARIN_GIT_BLAME_RENDERER(g_object_new(TESSARIN_TYPE_GIT_BLAME_RENDERER, nullptr));
    GtkWidget* widget = GTK_WIDGET(renderer);
    gtk_source_gutter_renderer_set_xpad(GTK_SOURCE_GUTTER_RENDERER(renderer), BLAME_XPAD);
    gtk_widget_set_size_request(widget, 2 * BLAME_XPAD, -1);
    gtk_widget_set_has_tooltip(widget, TRUE);
    g_signal_connect(widget, "query-tooltip", G_CALLBACK(blame_tooltip), nullptr);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    // The renderer owns this gesture, so the handler holds it weakly; a strong reference would
    // form a cycle and keep the renderer alive.
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed",
        [weak = base::WeakRef<TessarinGitBlameRenderer>(renderer)](GtkGestureClick* gesture, int, double,
                                                                   double y) {
            auto r = weak.lock();
            // Claiming the sequence withholds the press from other gestures. It is done only for a
            // press that was handled.
            if (r && press_blame_line(r.get(), y))
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        });
    // The widget takes ownership of the gesture here, so nothing else has to release it.
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    gtk_widget_set_cursor_from_name(widget, "pointer");
    gtk_widget_set_visible(widget, FALSE);
    GtkSourceGutter* gutter = gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT);
    gtk_source_gutter_insert(gutter, GTK_SOURCE_GUTTER_RENDERER(renderer), -40);
    blame.renderer.set(renderer);

    base::WeakRef<TessarinEditorView> weak(view);
    // The handler is stored in a renderer belonging to the view, so it captures the view weakly to
    // avoid a reference cycle. It does nothing once the view is gone or when the document has no
    // file.
    renderer->data->on_commit_click = [weak](const std::string& id) {
        auto v = weak.lock();
        if (!v) return;
        const auto folder = commit_folder(weak);
        if (!folder) return;
        // The hook may replace itself while it runs.
        auto show = git_state(v.get()).show_commit;
        if (show) show(*folder, id);
    };
    git_state(view).refresh_blame = [weak] {
        if (auto v = weak.lock()) refresh_blame(v.get());
    };
    if (Document* doc = document_of(view)) {
        // On closing, the running blame is cancelled and the timer stopped, so that a pending
        // pause in typing does not start another. The state is looked up when the signal fires,
        // which reaches the blame running at that moment.
        blame.connections.push_back(doc->closing.connect([weak] {
            if (auto v = weak.lock()) {
                blame_state(v.get()).running.cancel();
                git_state(v.get()).blame_timer.stop();
            }
        }));
    }
}

void refresh_blame(TessarinEditorView* view) {
    if (!view) return;
    GitViewState& git = git_state(view);
    BlameViewState& blame = blame_state(view);
    // Advanced before the path is checked, so an older result is dropped even if the document has
    // no path and no new blame starts.
    const std::uint64_t generation = ++git.blame_generation;
    // Its result would be dropped: end its git now.
    blame.running.cancel();
    base::WeakRef<TessarinEditorView> weak(view);
    const std::optional<fs::path> path = view_file_path(weak);
    if (!path) return;
    // A fresh token is needed: the old one has been cancelled and would end the new run as well.
    blame.running = base::Cancellable();
    const Document* doc = document_of(view);
    const text::TextFormat format = doc ? doc->text_format : text::TextFormat{};
    // The thread works on this copy and never touches the text widget, which belongs to the main
    // thread. Typing during the blame therefore does not alter its input.
    auto text = std::make_shared<const std::string>(document_text(view));
    auto renderer = blame.renderer.lock();
    base::TextMeasure measure =
        renderer ? base::TextMeasure::of_widget(GTK_WIDGET(renderer.get())) : base::TextMeasure();
    ++blame.started;
    // The job captures values only and reaches the view through a weak reference in the completion
    // callback, so a long git run does not keep a closed view alive.
    base::run_in_thread<BlameResult>(
        [path = *path, text, format, measure = std::move(measure), token = blame.running]() -> BlameResult {
            // Fed as the file would be saved, so that lines equal to the
            // committed ones are recognised as such.
            const std::string input = git::blame_input(*text, format);
            auto lines = git::run_git_blame(path, input, token);
            if (!lines) return nullptr;
            // Folded and measured here, so that the main thread only swaps.
            return std::make_shared<const BlameColumn>(make_blame_column(std::move(*lines), measure));
        },
        [weak, generation](base::Result<BlameResult> result) {
            blame_task(weak, generation, std::move(result));
        },
        base::Pool::Long, blame.running);
}

bool blame_shown(TessarinEditorView* view) {
    auto renderer = blame_state(view).renderer.lock();
    return renderer && gtk_widget_get_visible(GTK_WIDGET(renderer.get()));
}

BlameToggle toggle_blame_column(TessarinEditorView* view) {
    install_git_blame(view);
    BlameViewState& blame = blame_state(view);
    auto renderer = blame.renderer.lock();
    GitViewState& git = git_state(view);
    if (renderer && gtk_widget_get_visible(GTK_WIDGET(renderer.get()))) {
        gtk_widget_set_visible(GTK_WIDGET(renderer.get()), FALSE);
        // Makes blame_task drop a result that is already on its way, which cancelling alone may be
        // too late to stop. Otherwise hiding and quickly showing again could let the older result
        // in.
        ++git.blame_generation;
        git.blame_visible = false;
        git.blame_timer.stop();
        blame.running.cancel();
        set_blame_column(renderer.get(), nullptr);
        return BlameToggle::Hidden;
    }
    // Checked before anything is shown, so a document without a path leaves both the column and
    // blame_visible unchanged.
    if (!renderer || !view_file_path(base::WeakRef<TessarinEditorView>(view))) return BlameToggle::Untitled;
    // The column has to be visible by the time the result arrives, because blame_task drops
    // results for a hidden one. It stays empty until then.
    gtk_widget_set_visible(GTK_WIDGET(renderer.get()), TRUE);
    git.blame_visible = true;
    refresh_blame(view);
    return BlameToggle::Shown;
}

}  // namespace tessarin::editor
