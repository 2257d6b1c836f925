#include "ui/documents/watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <variant>
#include <vector>

#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/widget.h"
#include "config/settings.h"
#include "text/encodings.h"
#include "ui/documents/opening.h"
#include "text/paths.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "editor/view/navigation.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::documents::watch");

// The file a view watches: its monitor, and the debounce between the
// monitor's events and the check against the disk.
struct FileWatch {
    std::optional<fs::path> path;
    base::Ref<GFileMonitor> monitor;
    base::Timeout debounce;

    void cancel_monitor() {
        if (monitor) g_file_monitor_cancel(monitor.get());
        monitor.reset();
        path.reset();
    }
    ~FileWatch() { cancel_monitor(); }
};

const base::ObjectSlot<FileWatch> FILE_WATCH{"tessarin-file-watch"};

// The view's check against the disk while a worker reads the file: one at a
// time, and one more when it was asked for meanwhile. The document going
// cancels it.
struct DiskCheckJob {
    std::optional<base::Cancellable> token;
    bool again = false;
    base::Connection closing;
    ~DiskCheckJob() {
        if (token) token->cancel();
    }
};
const base::ObjectSlot<DiskCheckJob> DISK_CHECK{"tessarin-disk-check"};
// The window's listener that shows applied settings in the document actions.
const base::ObjectSlot<base::Connection> FORMAT_SETTINGS{"tessarin-format-settings"};
// The window's listener of its active view, which keeps the format actions
// in step with the view that became active.
const base::ObjectSlot<base::Connection> FORMAT_ACTIVE_VIEW{"tessarin-format-active-view"};
// The view's one listener of its document's format changes, pointed at the
// window it last became active in; a new window's listener replaces it, and
// it ends with the view.
const base::ObjectSlot<base::Connection> FORMAT_REPORT{"tessarin-format-report"};

// What the worker found, with the new text decoded when the file changed.
struct CheckedOnDisk {
    text::DiskCheck check;
    std::optional<tl::expected<text::DecodedText, text::DecodeError>> decoded;
    // Of the decoded text, found on the worker rather than the main thread.
    std::optional<editor::TextShape> shape;
};

void on_file_monitor_changed(TessarinEditorView* view) {
    FILE_WATCH.get(view).debounce.start(MONITOR_DEBOUNCE_MS,
                                        [weak = base::WeakRef<TessarinEditorView>(view)] {
                                            if (auto v = weak.lock()) check_file_on_disk(v.get());
                                        });
}

// Sets the scroll value now and once more after the next layout, when the
// adjustment knows the new text's height.
void restore_scroll(TessarinEditorView* view, double value) {
    GtkScrolledWindow* scroller = editor::text_scroller(view);
    if (!scroller) return;
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(scroller), value);
    base::add_tick_callback(GTK_WIDGET(scroller), [value](GtkWidget* widget) {
        gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget)), value);
        return false;
    });
}

void show_changed_banner(TessarinEditorView* view, const std::string& message);

// A string parameter or state, or "" for anything else.
std::string_view string_parameter(GVariant* parameter) {
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(parameter, nullptr);
}

void show_reload_failure(TessarinEditorView* view, const std::string& why) {
    log().warn("Could not reload: {}", why);
    // The document keeps its text and unsaved changes; the banner says why
    // and still offers both choices.
    const auto& path = editor::document(view).file_path;
    show_changed_banner(view, fmt::format("Could not reload \u201c{}\u201d: {}",
                                          path ? display_name(*path) : std::string("Untitled"), why));
}

void reload_from_banner(TessarinEditorView* view) {
    auto reloaded = reload_from_disk(view, show_reload_failure);
    if (!reloaded) show_reload_failure(view, reloaded.error().message);
}

void show_changed_banner(TessarinEditorView* view, const std::string& message) {
    editor::show_banner(view, message,
                        {{"Reload", [](TessarinEditorView* v) { reload_from_banner(v); }},
                         {"Keep Mine", [](TessarinEditorView* v) { editor::adopt_disk_state(v); }}});
}

void show_reopen_failure(TessarinMainWindow* window, std::string_view text) {
    ui::show_message_dialog(GTK_WINDOW(window), "Could Not Reopen", text);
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

}  // namespace

void watch_file(TessarinEditorView* view, const fs::path& path) {
    FileWatch& watch = FILE_WATCH.get(view);
    if (watch.path && text::same_components(*watch.path, path)) return;
    auto file = base::adopt_ref(g_file_new_for_path(path.c_str()));
    base::GErrorHolder error;
    GFileMonitor* monitor = g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, error.out());
    watch.cancel_monitor();
    if (!monitor) {
        log().warn("Cannot watch {} for changes: {}", path.string(), error.message());
        return;
    }
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent)>(
        monitor, "changed", [weak](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {
            if (auto v = weak.lock()) on_file_monitor_changed(v.get());
        });
    watch.path = path;
    watch.monitor = base::adopt_ref(monitor);
}

std::optional<fs::path> watched_path(TessarinEditorView* view) {
    const FileWatch* watch = FILE_WATCH.find(view);
    return watch ? watch->path : std::nullopt;
}

void stop_watching(TessarinEditorView* view) {
    if (FileWatch* watch = FILE_WATCH.find(view)) {
        watch->debounce.stop();
        watch->cancel_monitor();
    }
}

namespace {

void replace_keeping_position(TessarinEditorView* view, const fs::path& path, ReadAgain read, bool undoable,
                              ReloadFailed failed, std::function<void(TessarinEditorView*)> then = nullptr);

// Acts on what a check found, for the document whose path and state it
// compared with.
void act_on_check(TessarinEditorView* view, const fs::path& path, CheckedOnDisk& found) {
    auto& doc = editor::document(view);
    if (auto* unchanged = std::get_if<text::DiskUnchanged>(&found.check)) {
        doc.disk_state = unchanged->state;
        if (doc.missing_file) clear_missing_file(view);
        return;
    }
    if (std::holds_alternative<text::DiskMissing>(found.check)) {
        if (doc.missing_file) return;
        doc.missing_file = editor::MissingFile{editor::is_modified(view), doc.version()};
        editor::set_modified(view, true);
        editor::show_banner(
            view,
            fmt::format("\u201c{}\u201d was deleted or moved by another program. Save to keep this "
                        "document.",
                        display_name(path)),
            {{"OK", [](TessarinEditorView* v) { editor::hide_banner(v); }}});
        return;
    }

    auto& changed = std::get<text::DiskChanged>(found.check);
    clear_missing_file(view);
    if (editor::text_widget(view) && editor::is_modified(view)) {
        // The bytes are dropped and the state kept, so every later check
        // shows this again until the user chooses.
        show_changed_banner(view,
                            fmt::format("\u201c{}\u201d was changed by another program. Reload to see its "
                                        "version (Undo brings yours back), or keep yours and overwrite it "
                                        "when you save.",
                                        display_name(path)));
        return;
    }
    if (!found.decoded) return;
    if (!*found.decoded) {
        log().warn("Could not reload {}: {}", display_name(path), text::display_text(found.decoded->error()));
        return;
    }
    ReadAgain read;
    read.decoded = std::move(**found.decoded);
    read.state = changed.state;
    read.shape = found.shape;
    replace_keeping_position(view, path, std::move(read), true,
                             [path](TessarinEditorView*, const std::string& why) {
                                 log().warn("Could not reload {}: {}", display_name(path), why);
                             });
}

// One view's share of a check: what its document knew of its file when the
// check began.
struct CheckItem {
    base::WeakRef<TessarinEditorView> view;
    fs::path path;
    text::DiskState state;
    std::optional<text::Encoding> encoding;
    base::Cancellable token;
};

void start_disk_checks(const std::vector<TessarinEditorView*>& views);

// The answer for one view, acted on if the document still knows its file as
// it did when the check began; otherwise the check begins again.
void answer_check(const CheckItem& item, base::Result<CheckedOnDisk*> found) {
    auto v = item.view.lock();
    if (!v || item.token.is_cancelled()) return;
    DiskCheckJob* job = DISK_CHECK.find(v.get());
    // A check begun later stands for this one.
    if (!job || !job->token || !(*job->token == item.token)) return;
    job->token.reset();
    const bool again = std::exchange(job->again, false);
    const auto& doc = editor::document(v.get());
    if (doc.closed()) return;
    if (doc.file_path != item.path || doc.disk_state != item.state) {
        // Saved, reloaded or renamed meanwhile: the answer is about another
        // state of the file.
        start_disk_checks({v.get()});
        return;
    }
    if (!found)
        log().warn("Could not check {}: {}", display_name(item.path), found.error().message);
    else
        act_on_check(v.get(), item.path, **found);
    if (again) start_disk_checks({v.get()});
}

// Reads and compares on one worker, the views in their order, and acts on
// the answers in that order. A view whose check is under way is checked
// once more after it instead.
void start_disk_checks(const std::vector<TessarinEditorView*>& views) {
    auto items = std::make_shared<std::vector<CheckItem>>();
    for (TessarinEditorView* view : views) {
        auto& doc = editor::document(view);
        if (!doc.file_path || !doc.disk_state || doc.closed()) continue;
        DiskCheckJob& job = DISK_CHECK.get(view);
        if (job.token) {
            job.again = true;
            continue;
        }
        CheckItem item{base::WeakRef<TessarinEditorView>(view), *doc.file_path, *doc.disk_state,
                       doc.forced_encoding, base::Cancellable()};
        job.token = item.token;
        job.again = false;
        if (!job.closing.connected())
            job.closing = doc.closing.connect([weak = item.view] {
                if (auto v = weak.lock())
                    if (DiskCheckJob* j = DISK_CHECK.find(v.get()); j && j->token) j->token->cancel();
            });
        items->push_back(std::move(item));
    }
    if (items->empty()) return;
    // The worker sees the paths, states and tokens, never the views.
    struct Question {
        fs::path path;
        text::DiskState state;
        std::optional<text::Encoding> encoding;
        base::Cancellable token;
    };
    std::vector<Question> questions;
    for (const CheckItem& item : *items)
        questions.push_back(Question{item.path, item.state, item.encoding, item.token});
    base::run_in_thread<std::vector<CheckedOnDisk>>(
        [questions = std::move(questions)] {
            std::vector<CheckedOnDisk> answers;
            for (const Question& q : questions) {
                CheckedOnDisk found{text::check_disk_change(q.path, q.state, &q.token), std::nullopt,
                                    std::nullopt};
                auto* changed = std::get_if<text::DiskChanged>(&found.check);
                if (changed && !q.token.is_cancelled()) {
                    found.decoded = text::decode_text(changed->bytes, q.encoding);
                    std::string().swap(changed->bytes);
                    if (*found.decoded) found.shape = editor::shape_of((*found.decoded)->text);
                }
                answers.push_back(std::move(found));
            }
            return answers;
        },
        [items](base::Result<std::vector<CheckedOnDisk>> answers) {
            for (size_t i = 0; i < items->size(); ++i) {
                if (answers)
                    answer_check((*items)[i], &(*answers)[i]);
                else
                    answer_check((*items)[i], tl::unexpected(answers.error()));
            }
        },
        base::Pool::Long);
}

}  // namespace

void check_file_on_disk(TessarinEditorView* view) {
    start_disk_checks({view});
}

bool disk_check_pending(TessarinEditorView* view) {
    const DiskCheckJob* job = DISK_CHECK.find(view);
    return job && job->token;
}

bool clear_missing_file(TessarinEditorView* view) {
    auto& s = editor::document(view);
    auto missing = std::exchange(s.missing_file, std::nullopt);
    if (!missing) return false;
    editor::hide_banner(view);
    if (missing->was_modified || s.version() != missing->version) return false;
    editor::set_modified(view, false);
    return true;
}

namespace {

// Reads the file again (in `encoding`, else the document's forced one) and
// puts its text in keeping the cursor line, scroll and bookmarks; `then`
// runs once the text is whole. What fails before the call returns is its
// result; `failed` hears what fails later.
base::Status reload_keeping_position(TessarinEditorView* view, std::optional<text::Encoding> encoding,
                                     bool undoable, ReloadFailed failed,
                                     std::function<void(TessarinEditorView*)> then) {
    auto path = document_path(view);
    if (!path) return base::fail(path.error());
    const bool forcing = encoding.has_value();
    if (!encoding) encoding = editor::document(view).forced_encoding;
    struct Answer {
        bool returned = false;
        std::optional<base::Error> error;
    };
    auto answer = std::make_shared<Answer>();
    ReloadFailed report = [answer, failed](TessarinEditorView* v, const std::string& why) {
        if (!answer->returned)
            answer->error = base::Error{base::ErrorKind::Other, why};
        else if (failed)
            failed(v, why);
    };
    read_file_again(view, *path, encoding,
                    [answer, report, path = *path, encoding, forcing, undoable, then = std::move(then)](
                        TessarinEditorView* v, base::Result<ReadAgain> read) {
                        if (!read) {
                            if (!answer->returned) return void(answer->error = read.error());
                            return report(v, read.error().message);
                        }
                        ReloadFailed on_failure = report;
                        if (forcing) {
                            // Later reloads and checks decode as the user chose, from the
                            // first piece on; a reopen that fails keeps the former choice.
                            auto& doc = editor::document(v);
                            on_failure = [report, former = doc.forced_encoding](TessarinEditorView* w,
                                                                                const std::string& why) {
                                editor::document(w).forced_encoding = former;
                                report(w, why);
                            };
                            doc.forced_encoding = encoding;
                        }
                        replace_keeping_position(v, path, std::move(*read), undoable, on_failure, then);
                    });
    answer->returned = true;
    if (answer->error) return base::fail(*answer->error);
    return {};
}

void replace_keeping_position(TessarinEditorView* view, const fs::path& path, ReadAgain read, bool undoable,
                              ReloadFailed failed, std::function<void(TessarinEditorView*)> then) {
    const int line = static_cast<int>(editor::cursor_line_column(view).first);
    std::optional<double> scroll;
    if (GtkScrolledWindow* scroller = editor::text_scroller(view))
        scroll = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(scroller));
    // What features keep by line (bookmarks) is taken out now and goes back
    // before the cursor, once the text is whole or given up.
    const uint64_t reload = editor::document(view).begin_reload();
    put_text_again(
        view, path, std::move(read), undoable,
        [line, scroll, reload, then = std::move(then)](TessarinEditorView* v) {
            editor::document(v).end_reload(reload);
            editor::place_cursor_at_line(v, line);
            if (scroll) restore_scroll(v, *scroll);
            if (then) then(v);
        },
        std::move(failed));
}

}  // namespace

base::Status reload_from_disk(TessarinEditorView* view, ReloadFailed failed) {
    return reload_keeping_position(view, std::nullopt, true, std::move(failed), nullptr);
}

void replace_buffer_text(TessarinEditorView* view, std::string_view text) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) return;
    // The new text replaces the rest of a file still being read, too.
    stop_loading(view);
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_delete(buffer, &start, &end);
    gtk_text_buffer_get_start_iter(buffer, &start);
    insert_all(buffer, &start, text);
    gtk_text_buffer_end_user_action(buffer);
}

void recheck_files_on_activate(TessarinMainWindow* window) {
    if (!window || !gtk_window_is_active(GTK_WINDOW(window))) return;
    ui::TabView* tabs = ui::tab_view_of(window);
    if (!tabs) return;
    std::vector<TessarinEditorView*> all;
    for (auto& view : ui::views(tabs)) all.push_back(view.get());
    start_disk_checks(all);
}

void reopen_document(TessarinMainWindow* window, std::optional<text::Encoding> encoding) {
    ui::TabView* tabs = ui::tab_view_of(window);
    if (!tabs) return;
    TessarinEditorView* view = ui::current_view(tabs);
    if (!view) return;
    if (!ui::path_of(tabs, GTK_WIDGET(view))) {
        ui::show_message_dialog(GTK_WINDOW(window), "Nothing to Reopen",
                                "This document has not been saved to a file yet, so there is nothing to read "
                                "again.");
        return;
    }
    if (!editor::is_modified(view)) {
        reopen_with_encoding(view, window, encoding);
        return;
    }
    ui::Alert alert;
    alert.message =
        fmt::format("Discard changes to \u201c{}\u201d and reopen it?", ui::title_of(tabs, GTK_WIDGET(view)));
    alert.detail = "Reopening reads the file from disk again, so your unsaved changes will be lost.";
    alert.buttons = {"Cancel", "Discard and Reopen"};
    alert.cancel_button = 0;
    alert.default_button = 0;
    base::WeakRef<TessarinEditorView> weak_view(view);
    base::WeakRef<TessarinMainWindow> weak_window(window);
    ui::show_alert(GTK_WINDOW(window), alert, [weak_view, weak_window, encoding](int choice) {
        if (choice != 1) return;
        auto v = weak_view.lock();
        auto w = weak_window.lock();
        if (v && w) reopen_with_encoding(v.get(), w.get(), encoding);
    });
}

void reopen_with_encoding(TessarinEditorView* view, TessarinMainWindow* window,
                          std::optional<text::Encoding> encoding) {
    base::WeakRef<TessarinMainWindow> weak(window);
    ReloadFailed failed = [weak](TessarinEditorView*, const std::string& why) {
        if (auto w = weak.lock()) show_reopen_failure(w.get(), why);
    };
    auto then = [weak](TessarinEditorView* v) {
        if (auto w = weak.lock()) sync_document_action_states(w.get(), v);
    };
    // Reopen with Encoding reads the file as if opening it: no step to undo.
    if (auto reloaded = reload_keeping_position(view, encoding, !encoding, failed, then); !reloaded)
        show_reopen_failure(window, reloaded.error().message);
}

std::string encoding_action_state(const text::TextFormat& format) {
    for (const auto& row : text::ENCODING_CHOICES)
        if (row.encoding == format.encoding && row.bom == format.bom) return std::string(row.id);
    std::string name(text::encoding_name(format.encoding));
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    return name;
}

void sync_document_action_states(TessarinMainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    if (StatusBar* bar = ui::status_bar_of(window)) ui::update_from_view(bar, view);
    const text::TextFormat& format = editor::document(view).text_format;
    ui::set_action_state_string(window, "line-ending",
                                std::string(text::line_ending_name(format.line_ending)));
    ui::set_action_state_string(window, "encoding", encoding_action_state(format));
    const editor::IndentSettings indent = editor::indent_settings(view);
    ui::set_action_state_string(window, "indent-style", indent.uses_tabs ? "tabs" : "spaces");
    ui::set_action_state_string(window, "indent-width", std::to_string(indent.width));
}

void on_line_ending_action(TessarinMainWindow* window, std::string_view value) {
    auto ending = text::line_ending_from_name(value);
    if (!ending) return;
    TessarinEditorView* view = ui::current_view(window);
    if (!view) return;
    auto& doc = editor::document(view);
    if (doc.text_format.line_ending != *ending) {
        // The text keeps its LF breaks; saving writes the chosen ending.
        doc.text_format.line_ending = *ending;
        editor::set_modified(view, true);
        doc.settings_changed.emit();
    }
    sync_document_action_states(window, view);
}

void on_encoding_action(TessarinMainWindow* window, std::string_view id) {
    const text::EncodingChoice* row = text::find_encoding_choice(id);
    if (!row) return;
    TessarinEditorView* view = ui::current_view(window);
    if (!view) return;
    auto& doc = editor::document(view);
    if (row->encoding != doc.text_format.encoding || row->bom != doc.text_format.bom) {
        text::TextFormat trial{row->encoding, doc.text_format.line_ending, row->bom};
        auto encoded = text::encode_text(editor::document_text(view), trial);
        if (encoded) {
            doc.text_format.encoding = row->encoding;
            doc.text_format.bom = row->bom;
            editor::set_modified(view, true);
            doc.settings_changed.emit();
        } else {
            ui::show_message_dialog(GTK_WINDOW(window), "Cannot Use This Encoding",
                                    text::display_text(encoded.error()));
        }
    }
    sync_document_action_states(window, view);
}

void on_reopen_with_encoding_action(TessarinMainWindow* window, std::string_view id) {
    if (const text::EncodingChoice* row = text::find_encoding_choice(id))
        reopen_document(window, row->encoding);
}

void on_reload_file_action(TessarinMainWindow* window) {
    reopen_document(window, std::nullopt);
}

namespace {

const ActionEntry FORMAT_ACTIONS[] = {
    radio_action("line-ending", "lf"),
    radio_action("encoding", "utf-8"),
    string_action("reopen-with-encoding"),
    plain_action("reload-file"),
};

// The Document menu's submenus of the format commands: one radio item per
// line ending, and per row of the encodings table, but UTF-8 with a
// byte-order mark for reopening.
void add_format_menu_items(MainWindow* window) {
    auto endings = base::adopt_ref(g_menu_new());
    append_targeted_item(endings.get(), "Unix and macOS (LF)", "win.line-ending", "lf");
    append_targeted_item(endings.get(), "Windows (CRLF)", "win.line-ending", "crlf");
    append_targeted_item(endings.get(), "Classic Mac OS (CR)", "win.line-ending", "cr");
    auto line_endings = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(line_endings.get(), "Line Endings", G_MENU_MODEL(endings.get()));
    add_menu_items(window, "Document.line-endings", G_MENU_MODEL(line_endings.get()));

    auto encoding = base::adopt_ref(g_menu_new());
    auto reopen = base::adopt_ref(g_menu_new());
    for (const auto& choice : text::ENCODING_CHOICES) {
        append_targeted_item(encoding.get(), choice.label, "win.encoding", choice.id);
        // A file read as UTF-8 with a byte-order mark reads exactly as UTF-8.
        if (!(choice.bom && choice.encoding == text::Encoding::Utf8))
            append_targeted_item(reopen.get(), choice.label, "win.reopen-with-encoding", choice.id);
    }
    auto encodings = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(encodings.get(), "Encoding", G_MENU_MODEL(encoding.get()));
    g_menu_append_submenu(encodings.get(), "Reopen with Encoding", G_MENU_MODEL(reopen.get()));
    add_menu_items(window, "Document.encodings", G_MENU_MODEL(encodings.get()));

    add_menu_items(window, "Document.reload", {{"Reload from Disk", "win.reload-file"}});
}

}  // namespace

void attach_document_format_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    // Files changed by other programs while the window was in the background.
    base::connect<void(GObject*, GParamSpec*)>(window, "notify::is-active", [](GObject* w, GParamSpec*) {
        recheck_files_on_activate(TESSARIN_MAIN_WINDOW(w));
    });
    add_action_entries(window, FORMAT_ACTIONS);
    // The format actions keep their own state: the handlers set it from the
    // document once the change has been made (or refused).
    bind_state_change(window, "line-ending", [](TessarinMainWindow* w, GSimpleAction*, GVariant* value) {
        on_line_ending_action(w, string_parameter(value));
    });
    bind_state_change(window, "encoding", [](TessarinMainWindow* w, GSimpleAction*, GVariant* value) {
        on_encoding_action(w, string_parameter(value));
    });
    bind_action(window, "reopen-with-encoding",
                [](TessarinMainWindow* w, GSimpleAction*, GVariant* parameter) {
                    on_reopen_with_encoding_action(w, string_parameter(parameter));
                });
    bind_action(window, "reload-file", on_reload_file_action);
    add_format_menu_items(window);
    // Applied settings may give the current document another indentation.
    FORMAT_SETTINGS.get(window) =
        shell.settings_changed.connect([&shell](const config::Settings&, const config::Settings&) {
            sync_document_action_states(shell.main_window(), shell.current_view());
        });
    FORMAT_ACTIVE_VIEW.get(window) = shell.active_view_changed.connect([&shell](TessarinEditorView* view) {
        if (!view) return;
        base::WeakRef<TessarinMainWindow> weak_window(shell.main_window());
        base::WeakRef<TessarinEditorView> weak_view(view);
        // Any view's line ending, encoding or indentation may change while
        // it is the window's active view, not only through these actions.
        FORMAT_REPORT.get(view) = editor::document(view).settings_changed.connect([weak_window, weak_view] {
            auto w = weak_window.lock();
            auto v = weak_view.lock();
            if (w && v && window_shell(w.get()).active_view() == v.get())
                sync_document_action_states(w.get(), v.get());
        });
        sync_document_action_states(shell.main_window(), view);
    });
}

}  // namespace tessarin::ui
