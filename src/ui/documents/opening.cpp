#include "ui/documents/opening.h"

#include "base/file_io.h"
#include "base/text.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/recent_files.h"
#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/view/large_text.h"
#include "text/editorconfig.h"
#include "ui/documents/editorconfig_lookup.h"
#include "ui/documents/language_guess.h"
#include "editor/view/indent.h"
#include "text/paths.h"
#include "ui/window/services.h"
#include "editor/view/untitled.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "ui/documents/watch.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/status_follow.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::documents::opening");

constexpr int RECENT_ACTION_NAMES = 20;

base::Error os_error(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return base::Error{base::kind_from_errno(err), fmt::format("{} (os error {})", text, err)};
}

// The last component when it names something: none for "/", a trailing
// separator, "." or "..".
std::optional<std::string> file_name_of(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

void show_open_failure(ui::TabView* tabs, const fs::path& path, std::string_view detail) {
    std::string name = display_name(path);
    ui::show_message_dialog_for(GTK_WIDGET(tabs), fmt::format("Could not open \u201c{}\u201d", name), detail);
}

// The language guessed for the file and its `text`. A text too large to
// highlight never gets it: setting it would start the highlighter over the
// first piece only to stop it again. Then the guess only decides whether the status bar says why the text is
// plain, and waits until the first screen is drawn: the first guess of a
// run reads every language definition.
void apply_guessed_language(TessarinEditorView* view, const fs::path& path, std::string_view text) {
    const size_t bytes = text.size();
    auto buffer = editor::source_buffer(view);
    if (!buffer) return;
    if (editor::too_large_to_highlight(bytes)) {
        base::queue_on_main(
            [weak = base::WeakRef<TessarinEditorView>(view), path, bytes] {
                auto v = weak.lock();
                auto b = v ? editor::source_buffer(v.get()) : nullptr;
                // A language the user chose meanwhile stays.
                if (!b || gtk_source_buffer_get_language(b.get()) ||
                    editor::document(v.get()).language_chosen)
                    return;
                if (ui::guess_language(path, {})) editor::show_as_plain_text(v.get(), bytes);
            },
            G_PRIORITY_LOW);
    } else if (GtkSourceLanguage* language = ui::guess_language(path, text)) {
        gtk_source_buffer_set_language(buffer.get(), language);
        editor::document(view).language_name = gtk_source_language_get_name(language);
    }
    gtk_source_buffer_set_highlight_syntax(buffer.get(), TRUE);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(GTK_TEXT_BUFFER(buffer.get()), &start);
    gtk_text_buffer_place_cursor(GTK_TEXT_BUFFER(buffer.get()), &start);
}

std::string line_ending_label(text::LineEnding ending) {
    switch (ending) {
        case text::LineEnding::Lf: return "LF";
        case text::LineEnding::Crlf: return "CRLF";
        case text::LineEnding::Cr: return "CR";
    }
    return "LF";
}

void show_load_warning(TessarinEditorView* view) {
    auto& s = editor::document(view);
    if (!s.load_warning) {
        editor::hide_banner(view);
        return;
    }
    const std::string label = text::encoding_label(s.text_format.encoding, s.text_format.bom);
    const std::string mixed = fmt::format(
        "This file mixes line endings. Saving will make them all {}; to use a different ending, choose "
        "one from Document \u25b8 Line Endings.",
        line_ending_label(s.text_format.line_ending));
    const std::string unusual = fmt::format(
        "Some characters in this file are stored in an unusual form of {}, so saving it will change "
        "those bytes.",
        label);
    std::string message;
    switch (*s.load_warning) {
        case text::LoadWarning::MixedLineEndings: message = mixed; break;
        case text::LoadWarning::Replaced:
            message = fmt::format(
                "Parts of this file could not be read as {} and are shown as \uFFFD. If the text looks "
                "wrong, "
                "choose its encoding from Document \u25b8 Reopen with Encoding.",
                label);
            break;
        case text::LoadWarning::UnusualForm: message = unusual; break;
        // One banner says both, each in its own sentence.
        case text::LoadWarning::MixedLineEndingsAndUnusualForm: message = mixed + " " + unusual; break;
    }
    editor::show_banner(view, message, {{"OK", [](TessarinEditorView* v) { editor::hide_banner(v); }}});
}

constexpr const char* INCOMPLETE = "The file could not be loaded completely, so it was not opened.";

// The piece sizes a tab view's openings use.
struct LoadSizes {
    size_t piece = LOAD_PIECE_BYTES;
    size_t first_line = FIRST_LINE_BYTES;
    uint64_t background = BACKGROUND_LOAD_BYTES;
    // The first piece holds a screen of text, not a share of the file.
    size_t first_piece() const { return std::min(piece, FIRST_PIECE_BYTES); }
};
const base::ObjectSlot<LoadSizes> LOAD_SIZES{"tessarin-load-sizes"};

// A file's text going into its view a piece per turn of the main loop.
struct Loading {
    bool active = false;
    std::string text;
    size_t next = 0;  // the bytes before are in the buffer
    LoadSizes sizes;
    // The size of the next piece, fitted to the time the last one took.
    size_t piece = 0;
    base::Timeout pieces;
    // Every other edit is refused while the text is not whole: a command
    // on part of a document (sort, replace all, select all and delete)
    // would do something else than on all of it. So are Undo and Redo,
    // which the window's commands ask of the buffer whatever the view
    // allows, and which would step through a replacement still going in.
    base::Connection refuse_insert;
    base::Connection refuse_delete;
    base::Connection refuse_undo;
    base::Connection refuse_redo;
    bool own_edit = false;
    bool was_editable = true;
    // A reload Undo takes back as one step: its user action stays open
    // until the text is whole, and the pieces are no irreversible steps.
    bool undoable = false;
    // What a reload does when the buffer does not take a piece; an open
    // closes its tab instead.
    std::function<void(TessarinEditorView*)> on_incomplete;
    // Where the cursor goes once the text is whole.
    std::function<void(TessarinEditorView*)> pending_move;
    // For the alert of a load that fails on the way.
    base::WeakRef<ui::TabView> tabs;
    fs::path path;
    // Set while the file is read on a worker; cancelled when the view goes.
    std::optional<base::Cancellable> reading;
    // The text that goes in place of the file's once the worker has read
    // it (a draft of the file).
    std::optional<std::string> replacement;
    ~Loading() {
        if (reading) reading->cancel();
    }
};
const base::ObjectSlot<Loading> LOADING{"tessarin-loading"};

bool is_line_end(std::string_view text, size_t i) {
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

void end_loading(TessarinEditorView* view, Loading& l) {
    const bool was_active = std::exchange(l.active, false);
    if (l.reading) l.reading->cancel();
    l.reading.reset();
    l.pieces.stop();
    l.refuse_insert.disconnect();
    l.refuse_delete.disconnect();
    l.refuse_undo.disconnect();
    l.refuse_redo.disconnect();
    std::string().swap(l.text);
    l.next = 0;
    l.replacement.reset();
    l.on_incomplete = nullptr;
    if (std::exchange(l.undoable, false))
        if (GtkTextBuffer* buffer = editor::text_buffer(view)) gtk_text_buffer_end_user_action(buffer);
    if (GtkSourceView* text = editor::text_widget(view))
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text), l.was_editable);
    if (was_active) editor::document(view).loading_changed.emit(false);
}

void refuse_edit(TessarinEditorView* view, GtkTextBuffer* buffer, const char* signal) {
    Loading* l = LOADING.find(view);
    if (!l || !l->active || l->own_edit) return;
    g_signal_stop_emission_by_name(buffer, signal);
    editor::report_status(
        view, "The document is still being read from its file; it can be changed once it is open whole");
}

// The time this thread has run. A piece is sized by the work it took, not
// by the wall clock: on a loaded machine the thread waits for a core in the
// middle of any piece, and pieces sized by that wait shrink to the least,
// so the file takes many more turns of the main loop, each with its frame
// (a hundred times as long in all, at a load of forty).
int64_t main_thread_cpu_us() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return g_get_monotonic_time();
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// Puts the next piece in; false once the text is whole or the load failed.
bool load_next_piece(TessarinEditorView* view) {
    Loading& l = LOADING.get(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!l.active || !buffer) return false;
    const size_t cut = next_load_cut(l.text, l.next, l.piece, l.sizes.first_line, false);
    const int64_t began = main_thread_cpu_us();
    // A string of its own: the buffer's word-completion provider reads the
    // inserted text up to a NUL, which would be the end of the whole file.
    const std::string piece = l.text.substr(l.next, cut - l.next);
    // No longer than MOST_PIECE_BYTES, so its length is an int.
    const int bytes = static_cast<int>(piece.size());
    const int64_t before = gtk_text_buffer_get_char_count(buffer);
    const bool was_modified = gtk_text_buffer_get_modified(buffer);
    l.own_edit = true;
    // Irreversible: reading the file is no step to undo, unless it is a
    // reload that Undo takes back whole.
    if (!l.undoable) gtk_text_buffer_begin_irreversible_action(buffer);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, piece.data(), bytes);
    if (!l.undoable) gtk_text_buffer_end_irreversible_action(buffer);
    l.own_edit = false;
    if (!was_modified) gtk_text_buffer_set_modified(buffer, FALSE);

    // The document counted the piece as it went in.
    editor::Document& document = editor::document(view);
    if (gtk_text_buffer_get_char_count(buffer) - before !=
        int64_t{document.inserted_chars(piece.data(), bytes)}) {
        if (auto incomplete = std::move(l.on_incomplete)) {
            end_loading(view, l);
            incomplete(view);
            return false;
        }
        // As for a text loaded at once: no part of a file is opened.
        auto tabs = l.tabs.lock();
        const fs::path path = l.path;
        end_loading(view, l);
        gtk_text_buffer_set_text(buffer, "", 0);
        gtk_text_buffer_set_modified(buffer, FALSE);
        if (tabs) {
            show_open_failure(tabs.get(), path, INCOMPLETE);
            ui::remove_view(tabs.get(), GTK_WIDGET(view));
        }
        return false;
    }
    l.next = cut;
    l.piece = next_piece_bytes(piece.size(), main_thread_cpu_us() - began, l.sizes.piece);
    if (l.next < l.text.size()) return true;
    auto move = std::move(l.pending_move);
    end_loading(view, l);
    if (move) move(view);
    document.loaded.emit();
    return false;
}

std::string tab_title(const fs::path& path) {
    auto name = file_name_of(path);
    return name && g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr)
               ? *name
               : std::string("Unknown");
}

// Makes the view's document read-only and refuses every other edit while
// its file goes in. The view itself is made read-only too: an edit refused
// by the buffer comes after GtkSourceView's word completion has seen it,
// which then loses track of its words.
void begin_loading(ui::TabView* tabs, TessarinEditorView* view, const fs::path& path) {
    GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
    GtkTextBuffer* buffer = editor::text_buffer(view);
    Loading& l = LOADING.get(view);
    l.active = true;
    l.sizes = LOAD_SIZES.get(tabs);
    l.tabs.set(tabs);
    l.path = path;
    l.pending_move = nullptr;
    l.was_editable = gtk_text_view_get_editable(text);
    gtk_text_view_set_editable(text, FALSE);
    editor::document(view).loading_changed.emit(true);

    base::WeakRef<TessarinEditorView> weak(view);
    const gulong inserted = base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [weak](GtkTextBuffer* b, GtkTextIter*, char*, int) {
            if (auto v = weak.lock()) refuse_edit(v.get(), b, "insert-text");
        });
    const gulong deleted = base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range", [weak](GtkTextBuffer* b, GtkTextIter*, GtkTextIter*) {
            if (auto v = weak.lock()) refuse_edit(v.get(), b, "delete-range");
        });
    const auto refuse_step = [&](const char* signal) {
        return base::connect<void(GtkTextBuffer*)>(buffer, signal, [weak, signal](GtkTextBuffer* b) {
            if (auto v = weak.lock()) refuse_edit(v.get(), b, signal);
        });
    };
    const gulong undone = refuse_step("undo");
    const gulong redone = refuse_step("redo");
    auto held = base::take_ref(buffer);
    const auto connection = [&held](gulong id) {
        return base::Connection([held, id] { g_signal_handler_disconnect(held.get(), id); });
    };
    l.refuse_insert = connection(inserted);
    l.refuse_delete = connection(deleted);
    l.refuse_undo = connection(undone);
    l.refuse_redo = connection(redone);
}

// The rest of the text, after the first piece the view holds, goes in over
// the next turns of the main loop.
void load_rest(ui::TabView* tabs, TessarinEditorView* view, const fs::path& path, std::string text,
               size_t from) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer || !editor::text_widget(view)) return;
    begin_loading(tabs, view, path);
    Loading& l = LOADING.get(view);
    l.text = std::move(text);
    l.next = from;
    l.piece = l.sizes.first_piece();

    // Below drawing and input, so the first screen shows and the window
    // answers; above the text view's layout of lines off the screen, which
    // has nothing to do until the text is in.
    base::WeakRef<TessarinEditorView> weak(view);
    l.pieces.start_repeating(
        0,
        [weak] {
            auto v = weak.lock();
            return v && load_next_piece(v.get());
        },
        GDK_PRIORITY_REDRAW + 4);
}

// Runs `move` once the view's text is whole; at once when it is.
void move_when_loaded(TessarinEditorView* view, std::function<void(TessarinEditorView*)> move) {
    if (Loading* l = LOADING.find(view); l && l->active)
        l->pending_move = std::move(move);
    else
        move(view);
}

// What reading and decoding a file gave, or why it could not.
struct FileRead {
    std::optional<base::Error> failure;
    text::DiskState state;
    std::optional<text::DecodedText> decoded;
    std::optional<editor::TextShape> shape;
};

// "Loading… NN %" on the tab while its file is read.
void show_load_progress(ui::TabView* tabs, TessarinEditorView* view, int percent) {
    if (GtkLabel* label = ui::tab_label_of(tabs, GTK_WIDGET(view)))
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), fmt::format("Loading… {} %", percent).c_str());
}

// The bytes of a file and their state, read as read_file_with_state reads
// them; `progress` hears how far it got and stops the reading.
base::Result<FileContents> read_bytes_with_state(const fs::path& path, uint64_t size,
                                                 const base::ReadProgress& progress) {
    base::FileStatus status;
    // A file may grow while it is read, by as much as it held (a log being
    // written): what was there is read, and the watcher sees the rest. One
    // that grows faster than it is read is refused rather than followed.
    const auto margin = static_cast<size_t>(std::max<uint64_t>(base::READ_GROWTH_MARGIN, size));
    auto bytes = base::read_file(path, &status, margin, progress);
    if (!bytes) return base::fail(bytes.error().os_code ? os_error(bytes.error().os_code) : bytes.error());
    FileContents out;
    out.bytes = std::move(*bytes);
    if (status.known) text::take_metadata(out.state, status.st);
    out.state.hash = text::content_hash(out.bytes);
    return out;
}

// Reads and decodes a file of about `size` bytes, whatever its size and on
// whichever thread: a worker's `progress` hears the share read so far (the
// read is 90 % of the work), and `token` stops the reading once cancelled.
// Refuses what is not a regular file without waiting on it.
FileRead read_file_text(const fs::path& path, uint64_t size, std::optional<text::Encoding> encoding,
                        const base::Cancellable* token = nullptr,
                        const std::function<void(int)>& progress = nullptr) {
    FileRead out;
    try {
        int shown = -1;
        base::ReadProgress reported;
        if (token || progress)
            reported = [&](size_t read, size_t expected) {
                if (token && token->is_cancelled()) return false;
                const int percent = int(std::min<uint64_t>(read * 90 / std::max<size_t>(expected, 1), 90));
                if (progress && percent != shown) progress(shown = percent);
                return true;
            };
        auto contents = read_bytes_with_state(path, size, reported);
        if (!contents) {
            out.failure = contents.error();
            return out;
        }
        out.state = contents->state;
        auto decoded = text::decode_text(contents->bytes, encoding);
        // The bytes are not needed past decoding; large files should not be held twice.
        std::string().swap(contents->bytes);
        if (!decoded) {
            out.failure = text::to_error(decoded.error());
            return out;
        }
        out.decoded = std::move(*decoded);
        out.shape = editor::shape_of(out.decoded->text);
    } catch (const std::bad_alloc&) {
        out.failure = base::Error{base::ErrorKind::Other, "There is not enough memory to open it."};
    }
    return out;
}

// Where the view of a file being opened is when its text has been read.
enum class Shown {
    NotYet,    // a bare view, read into at once; it becomes a tab once its text is in
    InItsTab,  // a tab made before a worker read the file
};

// Puts an opened file's text into its view, however it was read: the first
// piece now, the language, after_load, the rest a piece per turn of the main
// loop, and `loaded` once the text is whole, after `move` places the cursor.
// A failure gives the open's alert and leaves no tab.
void show_opened_text(ui::TabView* tabs, TessarinEditorView* view, const fs::path& path, FileRead read,
                      Shown shown, std::function<void(TessarinEditorView*)> move) {
    const auto fail = [&](const std::string& detail) {
        show_open_failure(tabs, path, detail);
        if (shown == Shown::InItsTab) ui::remove_view(tabs, GTK_WIDGET(view));
    };
    if (read.failure) return fail(read.failure->message);
    text::DecodedText& decoded = *read.decoded;
    // The cursor is placed while only the first piece is in, so a very long
    // first line is not laid out whole for it.
    const LoadSizes sizes = LOAD_SIZES.get(tabs);
    const size_t first = next_load_cut(decoded.text, 0, sizes.first_piece(), sizes.first_line, true);
    const bool whole = first >= decoded.text.size();
    const auto loaded =
        whole ? set_loaded_text(view, decoded.text) : set_loaded_text(view, decoded.text.substr(0, first));
    if (!loaded) return fail(loaded.error().message);
    // A bare view holds all the text needs; the rest of it is installed now,
    // before anything but the document hears of the view.
    if (shown == Shown::NotYet) editor::dress_editor_view(view);
    apply_guessed_language(view, path, decoded.text);
    editor::document(view).forced_encoding.reset();
    after_load(view, path, decoded, read.state, GTK_WIDGET(tabs), read.shape);
    if (!whole) {
        load_rest(tabs, view, path, std::move(decoded.text), first);
        LOADING.get(view).pending_move = std::move(move);
    }
    if (shown == Shown::NotYet) {
        auto blank = base::take_ref(ui::replaceable_blank_view(tabs));
        ui::add_view(tabs, tab_title(path), view, path);
        if (blank) ui::remove_view(tabs, GTK_WIDGET(blank.get()));
    }
    // Once the window's features know the document; a text read in pieces
    // says so when its last piece is in.
    if (whole) {
        if (move) move(view);
        if (editor::Document* document = editor::document_of(view)) document->loaded.emit();
    }
    // A file read on a worker is watched only from now on: a change made
    // meanwhile would otherwise go unnoticed until the window is next
    // activated.
    if (shown == Shown::InItsTab) check_file_on_disk(view);
}

using WorkerReadDone = std::function<void(ui::TabView*, TessarinEditorView*, FileRead,
                                          std::function<void(TessarinEditorView*)>)>;

// Reads and decodes the file on a long-job worker while the view's text is
// read-only and its tab shows the progress; `done` gets what was read on
// the main thread, with the cursor move asked for meanwhile, unless the
// view went or its loading was stopped (both cancel the reading).
void read_on_worker(ui::TabView* tabs, TessarinEditorView* view, const fs::path& path, uint64_t size,
                    std::optional<text::Encoding> encoding, WorkerReadDone done) {
    begin_loading(tabs, view, path);
    Loading& l = LOADING.get(view);
    base::Cancellable token;
    l.reading = token;
    std::optional<std::string> tooltip;
    if (GtkLabel* label = ui::tab_label_of(tabs, GTK_WIDGET(view)))
        if (const char* text = gtk_widget_get_tooltip_text(GTK_WIDGET(label))) tooltip = text;
    show_load_progress(tabs, view, 0);

    base::WeakRef<TessarinEditorView> weak(view);
    base::WeakRef<ui::TabView> weak_tabs(tabs);
    auto progress = [weak, weak_tabs](int percent) {
        base::queue_on_main([weak, weak_tabs, percent] {
            auto v = weak.lock();
            auto t = weak_tabs.lock();
            if (v && t && is_loading(v.get())) show_load_progress(t.get(), v.get(), percent);
        });
    };
    base::run_in_thread<FileRead>(
        [path, size, token, progress, encoding] {
            return read_file_text(path, size, encoding, &token, progress);
        },
        [weak, weak_tabs, token, tooltip, done = std::move(done)](base::Result<FileRead> read) {
            auto v = weak.lock();
            auto t = weak_tabs.lock();
            // Closed or replaced meanwhile: nothing is left to fill.
            if (!v || !t || token.is_cancelled()) return;
            Loading& l = LOADING.get(v.get());
            auto move = std::move(l.pending_move);
            l.pending_move = nullptr;
            auto replacement = std::exchange(l.replacement, std::nullopt);
            l.reading.reset();
            end_loading(v.get(), l);
            if (read && read->decoded && replacement) {
                // The file's own bytes still tell its state on disk.
                read->decoded->text = std::move(*replacement);
                read->shape = editor::shape_of(read->decoded->text);
            }
            if (GtkLabel* label = ui::tab_label_of(t.get(), GTK_WIDGET(v.get())))
                gtk_widget_set_tooltip_text(GTK_WIDGET(label), tooltip ? tooltip->c_str() : nullptr);
            if (!read) {
                FileRead failed;
                failed.failure = read.error();
                return done(t.get(), v.get(), std::move(failed), std::move(move));
            }
            done(t.get(), v.get(), std::move(*read), std::move(move));
        },
        base::Pool::Long, token);
}

// The tab is there at once, empty and read-only, while a worker reads and
// decodes the file; closing it cancels the reading.
void open_in_background(ui::TabView* tabs, TessarinEditorView* view, const Location& location) {
    const fs::path path = location.path;
    auto blank = base::take_ref(ui::replaceable_blank_view(tabs));
    ui::add_view(tabs, tab_title(path), view, path);
    if (blank) ui::remove_view(tabs, GTK_WIDGET(blank.get()));
    read_on_worker(tabs, view, path, location.size, std::nullopt,
                   [path](ui::TabView* t, TessarinEditorView* v, FileRead read,
                          std::function<void(TessarinEditorView*)> move) {
                       show_opened_text(t, v, path, std::move(read), Shown::InItsTab, std::move(move));
                   });
}

// Whether a worker reads the file for the tab view: a regular file larger
// than the tab view's background size.
bool read_in_background(ui::TabView* tabs, const Location& location) {
    return tabs && location.kind == LocationKind::File && location.size > LOAD_SIZES.get(tabs).background;
}

// A view that shows the text a worker reads, read-only meanwhile.
bool can_wait_for_text(TessarinEditorView* view) {
    return editor::text_buffer(view) && editor::text_widget(view);
}

// A read's result as a reload takes it.
base::Result<ReadAgain> read_again(FileRead read, std::function<void(TessarinEditorView*)> move) {
    if (read.failure) return base::fail(std::move(*read.failure));
    ReadAgain again;
    again.decoded = std::move(*read.decoded);
    again.state = read.state;
    again.shape = std::move(read.shape);
    again.pending_move = std::move(move);
    return again;
}

// The tab view showing the view; null for a view outside one.
ui::TabView* tab_view_of(TessarinEditorView* view) {
    GtkWidget* tabs = gtk_widget_get_ancestor(GTK_WIDGET(view), TESSARIN_TYPE_TAB_VIEW);
    return tabs ? TESSARIN_TAB_VIEW(tabs) : nullptr;
}

// Inserts at `at` in pieces GTK can take (its lengths are ints), each ending
// on a character boundary.
void insert_all(GtkTextBuffer* buffer, GtkTextIter* at, std::string_view text) {
    constexpr size_t PIECE = size_t(1) << 30;
    while (!text.empty()) {
        size_t n = std::min(text.size(), PIECE);
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        gtk_text_buffer_insert(buffer, at, text.data(), static_cast<int>(n));
        text.remove_prefix(n);
    }
}

constexpr const char* RELOAD_INCOMPLETE =
    "The file could not be loaded completely, so the document keeps its text.";

}  // namespace

namespace {

// The cursor move an unfinished load was to make once its text is whole,
// taken from it; none without one.
std::function<void(TessarinEditorView*)> take_pending_move(TessarinEditorView* view) {
    Loading* l = LOADING.find(view);
    if (!l || !l->active) return nullptr;
    return std::exchange(l->pending_move, nullptr);
}

// Runs `first`, then `then`.
std::function<void(TessarinEditorView*)> both(std::function<void(TessarinEditorView*)> first,
                                              std::function<void(TessarinEditorView*)> then) {
    if (!first) return then;
    if (!then) return first;
    return [first = std::move(first), then = std::move(then)](TessarinEditorView* v) {
        first(v);
        then(v);
    };
}

}  // namespace

bool put_text_when_read(TessarinEditorView* view, std::string&& text) {
    Loading* l = LOADING.find(view);
    if (!l || !l->active) return false;
    if (l->reading) {
        l->replacement = std::move(text);
        return true;
    }
    // The file was read at once and its first piece is in: the text starts
    // over from its own first piece, as a reload's does.
    editor::Document& document = editor::document(view);
    const fs::path path = l->path;
    if (!document.disk_state) return false;
    ReadAgain read;
    read.decoded.text = std::move(text);
    read.decoded.format = document.text_format;
    read.decoded.warning = document.load_warning;
    read.state = *document.disk_state;
    read.shape = editor::shape_of(read.decoded.text);
    put_text_again(view, path, std::move(read), false, nullptr, nullptr);
    return true;
}

void when_text_whole(TessarinEditorView* view, std::function<void(TessarinEditorView*)> then) {
    if (Loading* l = LOADING.find(view); l && l->active) {
        l->pending_move = both(std::move(l->pending_move), std::move(then));
        return;
    }
    then(view);
}

void read_file_again(TessarinEditorView* view, const fs::path& path, std::optional<text::Encoding> encoding,
                     ReadAgainDone done) {
    ui::TabView* tabs = tab_view_of(view);
    const Location location = make_location(path);
    if (!read_in_background(tabs, location) || !can_wait_for_text(view))
        return done(view, read_again(read_file_text(path, location.size, encoding), nullptr));
    // The place an unfinished load (an earlier reload) was to restore is
    // the one the user last saw whole.
    auto earlier = take_pending_move(view);
    stop_loading(view);
    read_on_worker(tabs, view, path, location.size, encoding,
                   [done = std::move(done)](ui::TabView*, TessarinEditorView* v, FileRead read,
                                            std::function<void(TessarinEditorView*)> move) {
                       done(v, read_again(std::move(read), std::move(move)));
                   });
    LOADING.get(view).pending_move = std::move(earlier);
}

void put_text_again(TessarinEditorView* view, const fs::path& path, ReadAgain read, bool undoable,
                    std::function<void(TessarinEditorView*)> when_whole, ReloadFailed failed) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer || !editor::text_widget(view)) return;
    when_whole = both(std::move(when_whole), both(take_pending_move(view), std::move(read.pending_move)));
    stop_loading(view);
    ui::TabView* tabs = tab_view_of(view);
    const LoadSizes sizes = tabs ? LOAD_SIZES.get(tabs) : LoadSizes{};
    std::string& text = read.decoded.text;
    // Outside a tab view there is no tab to show the load on: all at once.
    const size_t first =
        tabs ? next_load_cut(text, 0, sizes.first_piece(), sizes.first_line, true) : text.size();
    const bool whole = first >= text.size();
    const bool was_modified = editor::is_modified(view);
    // Put back when the buffer does not take the new text; a step Undo
    // takes back needs no copy.
    std::string previous;
    if (undoable) {
        gtk_text_buffer_begin_user_action(buffer);
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gtk_text_buffer_delete(buffer, &start, &end);
        gtk_text_buffer_get_start_iter(buffer, &start);
        // A string of its own: the word-completion provider reads the
        // inserted text up to a NUL.
        if (whole)
            insert_all(buffer, &start, text);
        else
            insert_all(buffer, &start, text.substr(0, first));
        if (whole) gtk_text_buffer_end_user_action(buffer);
    } else {
        previous = editor::document_text(view);
        const auto loaded =
            whole ? set_loaded_text(view, text) : set_loaded_text(view, text.substr(0, first));
        if (!loaded) {
            (void)set_loaded_text(view, previous);
            editor::set_modified(view, was_modified);
            if (when_whole) when_whole(view);
            if (failed) failed(view, loaded.error().message);
            return;
        }
    }
    after_load(view, path, read.decoded, read.state, nullptr, read.shape);
    if (whole) {
        if (when_whole) when_whole(view);
        editor::document(view).loaded.emit();
        return;
    }
    load_rest(tabs, view, path, std::move(text), first);
    Loading& l = LOADING.get(view);
    l.undoable = undoable;
    l.pending_move = std::move(when_whole);
    l.on_incomplete = [undoable, was_modified, previous = std::move(previous), failed = std::move(failed),
                       restore = l.pending_move](TessarinEditorView* v) {
        if (undoable) {
            if (GtkTextBuffer* b = editor::text_buffer(v); b && gtk_text_buffer_get_can_undo(b))
                gtk_text_buffer_undo(b);
        } else {
            (void)set_loaded_text(v, previous);
        }
        editor::set_modified(v, was_modified);
        if (restore) restore(v);
        if (failed) failed(v, RELOAD_INCOMPLETE);
    };
}

base::Result<FileContents> read_file_with_state(const fs::path& path) {
    return read_bytes_with_state(path, 0, nullptr);
}

std::string display_name(const fs::path& path) {
    if (auto name = file_name_of(path)) return base::make_valid_utf8(*name);
    return base::make_valid_utf8(path.native());
}

TessarinEditorView* new_untitled_view(ui::TabView* tabs) {
    std::vector<std::string> untitled;
    for (auto& view : ui::views(tabs))
        if (!ui::path_of(tabs, GTK_WIDGET(view.get())))
            untitled.push_back(ui::title_of(tabs, GTK_WIDGET(view.get())));
    const config::Settings& settings = ui::view_settings(tabs);
    TessarinEditorView* view = editor::new_editor_view(config::clone_settings(settings));
    if (!settings.new_document_language.empty()) editor::set_language(view, settings.new_document_language);
    ui::add_view(tabs, editor::next_untitled_title(untitled), view);
    return view;
}

namespace {

const ActionEntry OPENING_ACTIONS[] = {plain_action("new-file")};

// A file dropped on the window opens as a dropped file (on_drop_file*).
void add_drop_targets(MainWindow* window) {
    base::WeakRef<MainWindow> weak(window);
    GtkDropTarget* single = gtk_drop_target_new(G_TYPE_FILE, GDK_ACTION_COPY);
    base::connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
        single, "drop", [weak](GtkDropTarget*, const GValue* value, double, double) -> gboolean {
            auto w = weak.lock();
            auto* file = G_FILE(g_value_get_object(value));
            return w && file && ui::on_drop_file(w.get(), file);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(single));
    GtkDropTarget* list = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    base::connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
        list, "drop", [weak](GtkDropTarget*, const GValue* value, double, double) -> gboolean {
            auto w = weak.lock();
            return w && ui::on_drop_file_list(w.get(), static_cast<GdkFileList*>(g_value_get_boxed(value)));
        });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(list));
}

}  // namespace

void attach_opening(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, OPENING_ACTIONS);
    bind_action(window, "new-file", new_document);
    add_menu_items(window, "File.new", {{"New", "win.new-file"}});
    add_drop_targets(window);
    // Last of all: whatever no other opener takes is read as a local file,
    // and a path that cannot be read gives the alert of a failed open.
    add_opener(window, Opener{
                           .name = "local file",
                           .priority = LOCAL_FILE_PRIORITY,
                           .only_under = std::nullopt,
                           .only_kinds = {LocationKind::File, LocationKind::Other, LocationKind::Missing},
                           .claims = nullptr,
                           .open =
                               [](TessarinMainWindow* window, const Location& location) {
                                   ui::TabView* tabs = tab_view_of(window);
                                   if (tabs) open_file_in_new_tab(tabs, location);
                                   add_recent_file(window, location.path);
                                   ui::refresh_status_bar(window);
                               },
                       });
}

void open_path_at_line(TessarinMainWindow* window, const fs::path& path, int32_t line) {
    open_path(window, path);
    ui::TabView* tabs = ui::tab_view_of(window);
    if (!tabs) return;
    auto current = ui::current_path(tabs);
    if (!current || !text::same_file(*current, path)) return;
    if (TessarinEditorView* view = ui::current_view(tabs)) {
        move_when_loaded(view, [line](TessarinEditorView* v) {
            if (GtkTextBuffer* buffer = editor::text_buffer(v))
                editor::go_to_line(v, editor::buffer_line_of_lf_line(buffer, line));
        });
    }
}

void open_file_in_new_tab(ui::TabView* tabs, const fs::path& path) {
    open_file_in_new_tab(tabs, make_location(path));
}

void open_file_in_new_tab(ui::TabView* tabs, const Location& location) {
    const fs::path& path = location.path;
    if (ui::view_for_path(tabs, path)) {
        ui::focus_tab_for_path(tabs, path);
        return;
    }
    // A large file's tab is there, whole and read-only, while a worker reads it.
    if (read_in_background(tabs, location)) {
        auto view = base::adopt_ref(TESSARIN_EDITOR_VIEW(
            g_object_ref_sink(editor::new_editor_view(config::clone_settings(ui::view_settings(tabs))))));
        if (can_wait_for_text(view.get())) return open_in_background(tabs, view.get(), location);
    }
    // Any other is read before the call returns, into a bare view made only
    // once there is a text to show.
    FileRead read = read_file_text(path, location.size, std::nullopt);
    if (read.failure) return show_open_failure(tabs, path, read.failure->message);
    auto view = base::adopt_ref(TESSARIN_EDITOR_VIEW(
        g_object_ref_sink(editor::new_bare_editor_view(config::clone_settings(ui::view_settings(tabs))))));
    show_opened_text(tabs, view.get(), path, std::move(read), Shown::NotYet, nullptr);
}

void set_background_load_bytes(ui::TabView* tabs, uint64_t bytes) {
    LOAD_SIZES.get(tabs).background = bytes;
}

void set_load_piece_bytes(ui::TabView* tabs, size_t piece, size_t first_line) {
    LoadSizes& sizes = LOAD_SIZES.get(tabs);
    sizes.piece = std::max<size_t>(piece, 1);
    sizes.first_line = std::max<size_t>(first_line, 1);
}

size_t next_piece_bytes(size_t inserted, int64_t took_us, size_t most) {
    const size_t least = std::min(most, MIN_LOAD_PIECE_BYTES);
    // At most twice the last piece: one quick turn says little of the next.
    const double grown = 2.0 * double(std::max<size_t>(inserted, 1));
    const double fitted =
        took_us > 0 ? double(inserted) * double(LOAD_PIECE_BUDGET_US) / double(took_us) : grown;
    return std::clamp(static_cast<size_t>(std::min(fitted, grown)), least, most);
}

namespace {

// `cut` moved back, not below `from`, out of a character and from between a
// carriage return and its line feed.
size_t cut_at_boundary(std::string_view text, size_t from, size_t cut) {
    while (cut > from && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (cut > from && text[cut - 1] == '\r' && text[cut] == '\n') --cut;
    return cut;
}

}  // namespace

size_t next_load_cut(std::string_view text, size_t from, size_t piece, size_t first_line, bool first,
                     size_t most) {
    piece = std::min(piece, most);
    const size_t left = text.size() - from;
    if (left <= piece) return text.size();
    const size_t limit = from + piece;
    for (size_t i = limit; i > from; --i)
        if (is_line_end(text, i - 1)) return i;
    if (first) {
        // Cut the long line: not inside a character, nor between a carriage
        // return and its line feed (which would then break two lines).
        const size_t cut = cut_at_boundary(text, from, from + std::min(first_line, piece));
        if (cut > from) return cut;
    }
    // The long line whole, when it fits in one piece.
    const size_t end = left <= most ? text.size() : from + most;
    for (size_t i = limit; i < end; ++i)
        if (is_line_end(text, i)) return i + 1;
    if (end == text.size()) return end;
    const size_t cut = cut_at_boundary(text, from, end);
    return cut > from ? cut : end;
}

bool is_loading(TessarinEditorView* view) {
    const Loading* l = LOADING.find(view);
    return l && l->active;
}

void stop_loading(TessarinEditorView* view) {
    if (Loading* l = LOADING.find(view); l && l->active) end_loading(view, *l);
}

void go_to_line_when_loaded(TessarinEditorView* view, int32_t line, std::optional<uint32_t> column) {
    move_when_loaded(view,
                     [line, column](TessarinEditorView* v) { editor::go_to_line_column(v, line, column); });
}

base::Status set_loaded_text(TessarinEditorView* view, const std::string& text) {
    GtkSourceView* widget = editor::text_widget(view);
    if (!widget) return {};
    stop_loading(view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    // GTK takes the length as an int; a longer text cannot be handed over whole.
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        gtk_text_buffer_set_text(buffer, "", 0);
        return base::fail(base::ErrorKind::InvalidData, INCOMPLETE);
    }
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
    // The document counted the text as it went in.
    if (static_cast<size_t>(gtk_text_buffer_get_char_count(buffer)) !=
        (text.empty() ? 0
                      : editor::document(view).inserted_chars(text.data(), static_cast<int>(text.size())))) {
        gtk_text_buffer_set_text(buffer, "", 0);
        return base::fail(base::ErrorKind::InvalidData, INCOMPLETE);
    }
    return {};
}

void after_load(TessarinEditorView* view, const fs::path& path, const text::DecodedText& decoded,
                const text::DiskState& state, GtkWidget* shown_in, std::optional<editor::TextShape> shape) {
    auto& s = editor::indentation_inputs(view);
    auto& doc = editor::document(view);
    editor::set_modified(view, false);
    doc.file_path = path;
    doc.text_format = decoded.format;
    doc.load_warning = decoded.warning;
    doc.disk_state = state;
    doc.missing_file.reset();
    watch_file(view, path);
    doc.file_read.emit();
    s.detected_indent = text::detect_indentation(decoded.text);
    s.editorconfig = {};
    editor::apply_indentation(view);
    editor::fit_view_to_text(view, shape ? *shape : editor::shape_of(decoded.text));
    // The properties come from a worker and are applied when they arrive:
    // an open never waits for them.
    const bool empty = decoded.text.empty();
    const text::TextFormat loaded_format = doc.text_format;
    editorconfig_for_async(GTK_WIDGET(view), shown_in ? shown_in : GTK_WIDGET(view), path,
                           [weak = base::WeakRef<TessarinEditorView>(view), path, empty,
                            loaded_format](text::EditorConfigProperties properties) {
                               auto v = weak.lock();
                               if (!v) return;
                               auto& state = editor::indentation_inputs(v.get());
                               auto& doc = editor::document(v.get());
                               // The document was renamed or reloaded meanwhile: not its answer.
                               if (doc.file_path != path) return;
                               state.editorconfig = std::move(properties);
                               // A new empty file takes the format EditorConfig asks for; a file
                               // with text keeps the one it was read in, and a format the user
                               // chose meanwhile stays.
                               if (empty && state.use_editorconfig && doc.text_format == loaded_format &&
                                   !editor::is_modified(v.get())) {
                                   if (const text::EncodingChoice* row = state.editorconfig.encoding) {
                                       doc.text_format.encoding = row->encoding;
                                       doc.text_format.bom = row->bom;
                                   }
                                   if (state.editorconfig.line_ending)
                                       doc.text_format.line_ending = *state.editorconfig.line_ending;
                               }
                               // A document's own indentation, chosen by the user, still wins.
                               editor::apply_indentation(v.get());
                           });
    show_load_warning(view);
}

void set_view_language(TessarinMainWindow* window, TessarinEditorView* view, std::optional<std::string> id) {
    if (!window || !view) return;
    if (!id) {
        if (auto buffer = editor::source_buffer(view)) gtk_source_buffer_set_language(buffer.get(), nullptr);
        editor::document(view).language_name = "Plain Text";
    } else {
        editor::set_language(view, *id);
    }
    editor::document(view).language_chosen = true;
    if (ui::current_view(window) == view) sync_document_action_states(window, view);
}

std::string suggested_file_name(ui::TabView* tabs, TessarinEditorView* view) {
    auto id = editor::language_id(view);
    return editor::suggested_file_name(ui::path_of(tabs, GTK_WIDGET(view)),
                                       id ? std::optional<std::string_view>(*id) : std::nullopt);
}

base::Result<fs::path> document_path(TessarinEditorView* view) {
    const auto& path = editor::document(view).file_path;
    if (!path)
        return base::fail(base::ErrorKind::NotFound, "This document has not been saved to a file yet.");
    return *path;
}

namespace {

// The local path of a dropped file when it names a regular file.
std::optional<fs::path> droppable_path(GFile* file) {
    if (!file) return std::nullopt;
    char* local = g_file_get_path(file);
    if (!local) return std::nullopt;
    fs::path path(local);
    g_free(local);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

}  // namespace

bool on_drop_file(TessarinMainWindow* window, GFile* file) {
    auto path = droppable_path(file);
    if (!path) return false;
    open_path(window, *path);
    return true;
}

bool on_drop_file_list(TessarinMainWindow* window, GdkFileList* files) {
    if (!files) return false;
    GSList* all = gdk_file_list_get_files(files);
    const bool any = all != nullptr;
    // The list's files belong to the list; hold them while opening runs.
    std::vector<base::Ref<GFile>> held;
    for (GSList* it = all; it; it = it->next) held.push_back(base::take_ref(G_FILE(it->data)));
    g_slist_free(all);
    for (auto& file : held)
        if (auto path = droppable_path(file.get())) open_path(window, *path);
    return any;
}

namespace {

// Fills the window's Open Recent submenu and its actions from `recent`.
void show_recent_files(TessarinMainWindow* window, const config::RecentFiles& recent) {
    GMenu* menu = ui::recent_files_menu_of(window);
    if (!menu) return;
    g_menu_remove_all(menu);
    if (recent.files.empty()) {
        // No window has this action, so the item shows greyed out.
        g_menu_append(menu, "No Recent Files", "win.no-recent-files");
        return;
    }
    for (int i = 0; i < RECENT_ACTION_NAMES; ++i)
        g_action_map_remove_action(G_ACTION_MAP(window), fmt::format("recent-file-{}", i).c_str());
    base::WeakRef<TessarinMainWindow> weak(window);
    for (size_t i = 0; i < recent.files.size(); ++i) {
        const fs::path& path = recent.files[i];
        const std::string name = fmt::format("recent-file-{}", i);
        auto action = base::adopt_ref(g_simple_action_new(name.c_str(), nullptr));
        base::connect<void(GSimpleAction*, GVariant*)>(action.get(), "activate",
                                                       [weak, path](GSimpleAction*, GVariant*) {
                                                           const fs::path chosen = path;
                                                           if (auto w = weak.lock())
                                                               on_recent_file_activated(w.get(), chosen);
                                                       });
        g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
        const std::string label = display_name(path);
        g_menu_append(menu, label.c_str(), fmt::format("win.{}", name).c_str());
    }
    auto clear = base::adopt_ref(g_menu_new());
    g_menu_append(clear.get(), "Clear Recent Files", "win.clear-recent-files");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(clear.get()));
}

// Every main window of the application shows `recent`; `window` too when it
// is in none.
void show_recent_files_everywhere(GtkApplication* app, TessarinMainWindow* window,
                                  const config::RecentFiles& recent) {
    bool shown_own = false;
    if (app) {
        std::vector<base::Ref<TessarinMainWindow>> windows;
        for (GList* it = gtk_application_get_windows(app); it; it = it->next)
            if (ui::is_main_window(GTK_WINDOW(it->data)))
                windows.push_back(base::take_ref(TESSARIN_MAIN_WINDOW(it->data)));
        for (auto& w : windows) {
            show_recent_files(w.get(), recent);
            shown_own = shown_own || w.get() == window;
        }
    }
    if (window && !shown_own) show_recent_files(window, recent);
}

// The application's writer of the list, whose batches refresh every
// window's submenu; none for a window outside an application with services.
config::RecentFilesWriter* recent_files_writer(TessarinMainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    Services* services = app ? ui::services(G_APPLICATION(app)) : nullptr;
    if (!services || !services->recent_files) return nullptr;
    config::RecentFilesWriter& writer = *services->recent_files;
    if (!writer.on_written)
        writer.on_written = [weak = base::WeakRef<GtkApplication>(app)](const config::RecentFiles* recent,
                                                                        const base::Status& saved) {
            if (!saved) log().warn("Failed to save recent files: {}", saved.error().message);
            auto a = weak.lock();
            if (a && recent) show_recent_files_everywhere(a.get(), nullptr, *recent);
        };
    return &writer;
}

}  // namespace

void add_recent_file(TessarinMainWindow* window, const fs::path& path) {
    if (config::RecentFilesWriter* writer = recent_files_writer(window)) return writer->add(path);
    if (auto saved = config::add_recent_file(path); !saved)
        log().warn("Failed to save recent files: {}", saved.error().message);
    show_recent_files_everywhere(gtk_window_get_application(GTK_WINDOW(window)), window,
                                 config::load_recent_files());
}

void rebuild_recent_files_menu(TessarinMainWindow* window) {
    config::RecentFilesWriter* writer = recent_files_writer(window);
    const uint64_t batches = writer ? writer->batches_written() : 0;
    config::load_recent_files_later(
        [weak = base::WeakRef<TessarinMainWindow>(window), batches](config::RecentFiles recent) {
            auto w = weak.lock();
            if (!w) return;
            // A batch written meanwhile showed a list at least as new as this one.
            if (config::RecentFilesWriter* writer = recent_files_writer(w.get());
                writer && writer->batches_written() != batches)
                return;
            show_recent_files(w.get(), recent);
        });
}

void clear_recent_files(TessarinMainWindow* window) {
    if (config::RecentFilesWriter* writer = recent_files_writer(window)) return writer->clear();
    if (auto cleared = config::clear_recent_files(); !cleared)
        log().warn("Failed to clear recent files: {}", cleared.error().message);
    rebuild_recent_files_menu(window);
}

void on_recent_file_activated(TessarinMainWindow* window, const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        log().warn("Recent file no longer exists: {}", path.string());
        return;
    }
    open_path(window, path);
}

namespace {

const ActionEntry RECENT_FILES_ACTIONS[] = {
    plain_action("clear-recent-files"),
};

}  // namespace

void attach_recent_files_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, RECENT_FILES_ACTIONS);
    bind_action(window, "clear-recent-files", clear_recent_files);
    rebuild_recent_files_menu(window);
    // A saved file enters the recent files.
    if (TabView* tabs = tab_view_of(window))
        set_saved_hook(tabs,
                       [weak = base::WeakRef<MainWindow>(window)](TessarinEditorView*, const fs::path& path) {
                           if (auto w = weak.lock()) ui::add_recent_file(w.get(), path);
                       });
}

void new_document(TessarinMainWindow* window) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    TessarinEditorView* view = ui::new_untitled_view(tabs);
    base::WeakRef<TessarinEditorView> weak(view);
    base::queue_on_main(
        [weak] {
            if (auto v = weak.lock()) gtk_widget_grab_focus(GTK_WIDGET(v.get()));
        },
        200);
}

}  // namespace tessarin::ui
