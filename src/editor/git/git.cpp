#include "editor/git/git.h"

#include <memory>
#include <utility>

#include "editor/view/document.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "git/committed_text.h"
#include "base/file_io.h"
#include "text/codec.h"
#include "text/disk_state.h"

namespace {

// The C++ data of one renderer, made in init and destroyed in finalize.
struct RendererData {
    tessarin::text::ChangeMarks marks;
};

}  // namespace

struct _TessarinGitChangesRenderer {
    GtkSourceGutterRenderer parent_instance;
    RendererData* data;
};

G_DEFINE_FINAL_TYPE(TessarinGitChangesRenderer, tessarin_git_changes_renderer,
                    GTK_SOURCE_TYPE_GUTTER_RENDERER)

namespace tessarin::editor {

std::vector<MarkRect> mark_rects(LineChange kind, bool tick, float y, float height, float width) {
    std::vector<MarkRect> rects;
    if (kind == LineChange::Added) rects.push_back({0, y, width, height, ADDED_COLOR});
    if (kind == LineChange::Modified) rects.push_back({0, y, width, height, MODIFIED_COLOR});
    // Four pixels centred on the line's top edge: where the deleted lines were.
    if (tick) rects.push_back({0, y - 2, width, 4, DELETION_COLOR});
    return rects;
}

}  // namespace tessarin::editor

namespace {

using namespace tessarin;

void snapshot_changes_line(GtkSourceGutterRenderer* renderer, GtkSnapshot* snapshot,
                           GtkSourceGutterLines* lines, guint line) {
    const text::ChangeMarks& marks = TESSARIN_GIT_CHANGES_RENDERER(renderer)->data->marks;
    const text::LineChange kind = line < marks.kinds.size() ? marks.kinds[line] : text::LineChange::Unchanged;
    const bool tick = !marks.ticks.empty() && marks.ticks.count(line);
    if (kind == text::LineChange::Unchanged && !tick) return;
    int y = 0;
    int height = 0;
    gtk_source_gutter_lines_get_line_yrange(lines, line, GTK_SOURCE_GUTTER_RENDERER_ALIGNMENT_MODE_CELL, &y,
                                            &height);
    const float width = float(gtk_widget_get_width(GTK_WIDGET(renderer)));
    for (const editor::MarkRect& r : editor::mark_rects(kind, tick, float(y), float(height), width)) {
        const GdkRGBA color{r.color.red, r.color.green, r.color.blue, r.color.alpha};
        const graphene_rect_t area = GRAPHENE_RECT_INIT(r.x, r.y, r.width, r.height);
        gtk_snapshot_append_color(snapshot, &color, &area);
    }
}

}  // namespace

static void tessarin_git_changes_renderer_finalize(GObject* object) {
    delete TESSARIN_GIT_CHANGES_RENDERER(object)->data;
    G_OBJECT_CLASS(tessarin_git_changes_renderer_parent_class)->finalize(object);
}

static void tessarin_git_changes_renderer_class_init(TessarinGitChangesRendererClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_git_changes_renderer_finalize;
    GTK_SOURCE_GUTTER_RENDERER_CLASS(klass)->snapshot_line = snapshot_changes_line;
}

static void tessarin_git_changes_renderer_init(TessarinGitChangesRenderer* self) {
    self->data = new RendererData();
}

namespace tessarin::editor {

namespace fs = std::filesystem;

namespace {

const base::ObjectSlot<GitViewState> GIT_STATE{"tessarin-git-state"};

void show_marks(GitViewState& state, text::ChangeMarks marks) {
    auto renderer = state.changes_renderer.lock();
    if (!renderer) return;
    renderer->data->marks = std::move(marks);
    gtk_widget_set_visible(GTK_WIDGET(renderer.get()), state.base != nullptr);
    gtk_widget_queue_draw(GTK_WIDGET(renderer.get()));
}

std::int64_t buffer_line_count(TessarinEditorView* view) {
    GtkTextBuffer* buffer = view ? text_buffer(view) : nullptr;
    return buffer ? gtk_text_buffer_get_line_count(buffer) : 0;
}

void apply_hunks(GitViewState& state, std::vector<ChangeHunk> hunks) {
    state.hunks = std::move(hunks);
    auto view = state.view.lock();
    show_marks(state, text::change_marks(state.hunks, buffer_line_count(view.get())));
}

// The buffer's text of the changed spans, in order: all the main thread
// reads for a comparison.
std::vector<std::string> read_changed_spans(GtkTextBuffer* buffer, const text::ChangedSpans& spans,
                                            std::uint64_t& chars_read) {
    std::vector<std::string> texts;
    std::uint64_t at = 0;
    for (const text::ChangedSpans::Span& span : spans.spans()) {
        if (!span.kept) {
            GtkTextIter from, to;
            gtk_text_buffer_get_iter_at_offset(buffer, &from, int(at));
            gtk_text_buffer_get_iter_at_offset(buffer, &to, int(at + span.length));
            char* part = gtk_text_buffer_get_text(buffer, &from, &to, TRUE);
            texts.emplace_back(part);
            g_free(part);
            chars_read += span.length;
        }
        at += span.length;
    }
    return texts;
}

// The text the load put into the buffer, decoded again from its file on a
// worker; none when the file no longer holds the bytes the load decoded.
std::shared_ptr<const std::string> read_loaded_file(const GitViewState::LoadedFile& file) {
    auto bytes = base::read_file(file.path);
    if (!bytes || text::content_hash(*bytes) != file.hash) return nullptr;
    // Decoded as the load decoded it: the same bytes give the same text.
    auto decoded = text::decode_text(*bytes, file.forced_encoding);
    if (!decoded) return nullptr;
    if (std::uint64_t(g_utf8_strlen(decoded->text.data(), gssize(decoded->text.size()))) != file.chars)
        return nullptr;
    return std::make_shared<const std::string>(std::move(decoded->text));
}

void compute_on_worker(GitViewState& state, TessarinEditorView* view) {
    // One worker per view: an edit made meanwhile cancels its comparison
    // and is compared once it returns.
    if (state.worker_running) {
        state.worker_again = true;
        state.worker_cancel.cancel();
        return;
    }
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    const std::uint64_t chars = std::uint64_t(gtk_text_buffer_get_char_count(buffer));
    // A copy that does not add up to the buffer missed an edit: read it all.
    if ((!state.text_copy && !state.loaded_file) || state.changed_since_copy.length() != chars) {
        state.text_copy = std::make_shared<const std::string>();
        state.loaded_file.reset();
        state.changed_since_copy = text::ChangedSpans::all_changed(chars);
    }
    std::optional<GitViewState::LoadedFile> file;
    if (!state.text_copy) file = std::exchange(state.loaded_file, std::nullopt);
    std::vector<text::ChangedSpans::Span> spans = state.changed_since_copy.spans();
    std::vector<std::string> changed = read_changed_spans(buffer, state.changed_since_copy, state.chars_read);
    // From here the edits count against the copy the worker makes.
    state.changed_since_copy = text::ChangedSpans(chars);
    state.worker_running = true;
    state.worker_cancel = base::Cancellable();
    const std::uint64_t generation = state.compute_generation;
    const std::uint64_t load_generation = state.load_generation;
    const std::int64_t line_count = gtk_text_buffer_get_line_count(buffer);
    struct Answer {
        // None when the loaded file no longer gave the loaded text.
        std::shared_ptr<const std::string> text;
        std::vector<ChangeHunk> hunks;
        text::ChangeMarks marks;
        bool compared = false;
    };
    base::run_in_thread<Answer>(
        [copy = state.text_copy, file = std::move(file), base = state.base, spans = std::move(spans),
         changed = std::move(changed), token = state.worker_cancel, line_count] {
            Answer answer;
            const std::shared_ptr<const std::string> from = copy ? copy : read_loaded_file(*file);
            if (!from) return answer;
            // The copy is brought up to date even when cancelled: the edits
            // made since count against it.
            answer.text = std::make_shared<const std::string>(text::patch_copy(*from, spans, changed));
            auto hunks = text::change_hunks(*base, *answer.text, token);
            if (!hunks) return answer;
            answer.hunks = std::move(*hunks);
            answer.marks = text::change_marks(answer.hunks, line_count);
            answer.compared = true;
            return answer;
        },
        [weak = base::WeakRef<TessarinEditorView>(view), generation,
         load_generation](base::Result<Answer> answer) {
            auto v = weak.lock();
            if (!v) return;
            GitViewState& s = git_state(v.get());
            s.worker_running = false;
            if (load_generation != s.load_generation) {
                // The buffer was loaded again meanwhile: the copy and the
                // marks describe the text before, and the edits since the
                // load count against the file the load read.
                s.worker_again = false;
                compute_change_marks(s);
                return;
            }
            // Without a copy the edits since were counted against a text that
            // never came: the next comparison reads the buffer whole. One
            // whose loaded file had changed is made at once.
            s.text_copy = answer ? answer->text : nullptr;
            if (answer && !answer->text && generation == s.compute_generation) s.worker_again = true;
            if (s.worker_again) {
                s.worker_again = false;
                compute_change_marks(s);
                return;
            }
            if (!answer || !answer->compared || generation != s.compute_generation) return;
            ++s.worker_results;
            s.hunks = std::move(answer->hunks);
            show_marks(s, std::move(answer->marks));
        },
        base::Pool::Short);
}

void compute(GitViewState& state, bool at_once) {
    state.marks_timer.stop();
    ++state.compute_generation;
    auto view = state.view.lock();
    if (!view || !state.base) {
        state.worker_again = false;
        apply_hunks(state, {});
        return;
    }
    if (!at_once) {
        compute_on_worker(state, view.get());
        return;
    }
    // A running comparison is superseded by this one.
    state.worker_again = false;
    state.worker_cancel.cancel();
    std::string text = document_text(view.get());
    state.chars_read += std::uint64_t(g_utf8_strlen(text.data(), gssize(text.size())));
    apply_hunks(state, text::change_hunks(*state.base, text));
}

// After a load the buffer holds exactly its file's decoded text, unless
// the load left it modified (a restored draft): the first comparison can
// then take its copy from the file on the worker.
void note_loaded_file(TessarinEditorView* view) {
    GitViewState& state = git_state(view);
    GtkTextBuffer* buffer = text_buffer(view);
    Document* doc = document_of(view);
    ++state.load_generation;
    state.text_copy.reset();
    state.loaded_file.reset();
    if (!buffer || !doc || !doc->file_path || !doc->disk_state || gtk_text_buffer_get_modified(buffer))
        return;
    const std::uint64_t chars = std::uint64_t(gtk_text_buffer_get_char_count(buffer));
    state.loaded_file =
        GitViewState::LoadedFile{*doc->file_path, doc->disk_state->hash, doc->forced_encoding, chars};
    state.changed_since_copy = text::ChangedSpans(chars);
}

// The committed text of a file decoded as its document is, or why there is none.
struct Fetched {
    std::shared_ptr<const std::string> text;
    git::NoCommittedText missing = git::NoCommittedText::NotCommitted;
    std::string refusal;
};

void committed_text_task(const base::WeakRef<TessarinEditorView>& weak, std::uint64_t generation,
                         Fetched fetched) {
    auto view = weak.lock();
    if (!view) return;
    GitViewState& state = git_state(view.get());
    ++state.fetches_finished;
    if (state.marks_generation != generation) return;
    ++state.fetches_applied;
    state.base = std::move(fetched.text);
    state.base_missing = fetched.missing;
    state.git_refusal = std::move(fetched.refusal);
    compute_change_marks(state);
    if (state.marks_recomputed) {
        // The hook may replace itself while it runs.
        auto listeners = state.marks_recomputed;
        listeners();
    }
    if (state.blame_visible && state.refresh_blame) state.refresh_blame();
}

}  // namespace

GitViewState& git_state(TessarinEditorView* view) {
    GitViewState& state = GIT_STATE.get(view);
    if (!state.view.lock()) state.view.set(view);
    return state;
}

std::optional<fs::path> view_file_path(const base::WeakRef<TessarinEditorView>& view) {
    auto v = view.lock();
    if (!v) return std::nullopt;
    editor::Document* doc = document_of(v.get());
    return doc ? doc->file_path : std::nullopt;
}

void install_git_marks(TessarinEditorView* view) {
    GitViewState& state = git_state(view);
    if (state.changes_renderer.lock()) return;
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    state.text_view.set(text);
    auto* renderer = TESSARIN_GIT_CHANGES_RENDERER(g_object_new(TESSARIN_TYPE_GIT_CHANGES_RENDERER, nullptr));
    gtk_widget_set_size_request(GTK_WIDGET(renderer), 4, -1);
    gtk_widget_set_visible(GTK_WIDGET(renderer), FALSE);
    GtkSourceGutter* gutter = gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT);
    gtk_source_gutter_insert(gutter, GTK_SOURCE_GUTTER_RENDERER(renderer), -5);
    state.changes_renderer.set(renderer);

    if (Document* doc = document_of(view)) {
        base::WeakRef<TessarinEditorView> weak(view);
        state.connections.push_back(doc->changed.connect([weak](const TextChange& change) {
            auto v = weak.lock();
            if (!v) return;
            GitViewState& s = git_state(v.get());
            s.changed_since_copy.note(change.start, change.removed, change.inserted);
            schedule_git_marks_update(s);
        }));
        state.connections.push_back(doc->loaded.connect([weak] {
            if (auto v = weak.lock()) note_loaded_file(v.get());
        }));
    }
}

void refresh_git_marks(TessarinEditorView* view) {
    if (!view) return;
    GitViewState& state = git_state(view);
    const std::uint64_t generation = ++state.marks_generation;
    const std::optional<fs::path> path = view_file_path(state.view);
    if (path && state.enabled) {
        ++state.fetches_started;
        const text::Encoding encoding = document(view).text_format.encoding;
        // Decoded on the task thread too: a large file's text takes several
        // milliseconds to check and copy.
        base::run_in_thread<Fetched>(
            [path = *path, encoding] {
                git::CommittedText committed = git::read_committed_text(path);
                Fetched fetched{nullptr, committed.missing, std::move(committed.refusal)};
                if (!committed.bytes) return fetched;
                auto decoded = text::decode_text(*committed.bytes, encoding);
                if (decoded) fetched.text = std::make_shared<const std::string>(std::move(decoded->text));
                return fetched;
            },
            [weak = base::WeakRef<TessarinEditorView>(view), generation](base::Result<Fetched> fetched) {
                committed_text_task(weak, generation, fetched ? std::move(*fetched) : Fetched{});
            });
        return;
    }
    state.base.reset();
    state.base_missing = git::NoCommittedText::NotCommitted;
    state.git_refusal.clear();
    compute_change_marks(state);
}

void schedule_git_marks_update(GitViewState& state) {
    auto view = state.view.lock();
    if (!view) return;
    base::WeakRef<TessarinEditorView> weak(view.get());
    if (state.base) {
        state.marks_timer.start(state.marks_delay_ms, [weak] {
            if (auto v = weak.lock()) compute_change_marks(git_state(v.get()));
        });
    }
    if (state.blame_visible) {
        state.blame_timer.start(state.blame_delay_ms, [weak] {
            auto v = weak.lock();
            if (!v) return;
            GitViewState& s = git_state(v.get());
            if (s.refresh_blame) s.refresh_blame();
        });
    }
}

void compute_change_marks(GitViewState& state) {
    compute(state, false);
}

void compute_change_marks_now(GitViewState& state) {
    compute(state, true);
}

bool git_marks_pending(const GitViewState& state) {
    return state.marks_timer.active() || state.worker_running;
}

void set_git_marks_delay(TessarinEditorView* view, guint ms) {
    git_state(view).marks_delay_ms = ms;
}

const text::ChangeMarks& changes_renderer_marks(TessarinGitChangesRenderer* renderer) {
    return renderer->data->marks;
}

}  // namespace tessarin::editor
