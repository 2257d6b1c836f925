#include "ui/documents/saving.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "ui/window/actions.h"
#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "config/settings.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "text/editorconfig.h"
#include "text/paths.h"
#include "ui/documents/editorconfig_lookup.h"
#include "ui/documents/language_guess.h"
#include "editor/view/indent.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"
#include "text/safe_save.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/documents/watch.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/file_dialogs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;
using editor::document;
using editor::view_state;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::tabs");

using ViewRef = base::Ref<TessarinEditorView>;
using TabsRef = base::Ref<TabView>;

// The window's auto-save timer.
const base::ObjectSlot<base::Timeout> AUTO_SAVE_TIMER{"tessarin-auto-save"};
// The window's listener that restarts the timer with applied settings.
const base::ObjectSlot<base::Connection> AUTO_SAVE_SETTINGS{"tessarin-auto-save-settings"};

bool is_white_space(gunichar c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// The length in characters of `text` without its trailing white space, and
// its whole length.
std::pair<long, long> trimmed_length(const char* text) {
    long total = 0;
    long kept = 0;
    for (const char* p = text; *p; p = g_utf8_next_char(p)) {
        ++total;
        if (!is_white_space(g_utf8_get_char(p))) kept = total;
    }
    return {kept, total};
}

void trim_trailing_whitespace(GtkTextBuffer* buffer) {
    for (int line = gtk_text_buffer_get_line_count(buffer) - 1; line >= 0; --line) {
        GtkTextIter start;
        GtkTextIter end;
        gtk_text_buffer_get_iter_at_line(buffer, &start, line);
        end = start;
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        char* text = gtk_text_iter_get_slice(&start, &end);
        auto [kept, total] = trimmed_length(text);
        g_free(text);
        if (kept < total) {
            gtk_text_iter_forward_chars(&start, static_cast<int>(kept));
            gtk_text_buffer_delete(buffer, &start, &end);
        }
    }
}

void insert_final_newline(GtkTextBuffer* buffer) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (gtk_text_iter_is_start(&end)) return;
    GtkTextIter last = end;
    gtk_text_iter_backward_char(&last);
    if (gtk_text_iter_get_char(&last) == '\n') return;
    gtk_text_buffer_insert(buffer, &end, "\n", 1);
}

// A new file name brings its EditorConfig properties; a first save also
// takes the charset and line ending they name. A save under the same name
// uses the properties read when the document was opened or last named, so
// plain saves and auto-saves never wait; a new name waits for its lookup up
// to the deadline, because those properties decide the bytes written, and
// past it the save goes on without them, as an open does.
void take_editorconfig_for(TessarinEditorView* view, const fs::path& path,
                           const std::optional<text::EditorConfigProperties>& looked_up) {
    auto& state = editor::indentation_inputs(view);
    auto& doc = document(view);
    auto properties = [&] { return looked_up ? *looked_up : ui::editorconfig_for(GTK_WIDGET(view), path); };
    if (doc.file_path && *doc.file_path == path) {
        // Saved before its properties arrived: they decide the bytes, so
        // this save needs them.
        if (!ui::editorconfig_pending(GTK_WIDGET(view))) return;
        state.editorconfig = properties();
        editor::apply_indentation(view);
        return;
    }
    bool first_save = !doc.file_path;
    state.editorconfig = properties();
    if (first_save && state.use_editorconfig) {
        if (state.editorconfig.encoding) {
            doc.text_format.encoding = state.editorconfig.encoding->encoding;
            doc.text_format.bom = state.editorconfig.encoding->bom;
        }
        if (state.editorconfig.line_ending) doc.text_format.line_ending = *state.editorconfig.line_ending;
    }
    editor::apply_indentation(view);
}

void clean_up_for_editorconfig(TessarinEditorView* view) {
    auto& state = editor::indentation_inputs(view);
    bool trim = state.editorconfig.trim_trailing_whitespace.value_or(false);
    bool final_newline = state.editorconfig.insert_final_newline.value_or(false);
    GtkSourceView* text = editor::text_widget(view);
    if (!state.use_editorconfig || (!trim && !final_newline) || !text) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    gtk_text_buffer_begin_user_action(buffer);
    if (trim) trim_trailing_whitespace(buffer);
    if (final_newline) insert_final_newline(buffer);
    gtk_text_buffer_end_user_action(buffer);
}

// Only the text's start counts: a minified file's one line is not copied.
std::string text_start(TessarinEditorView* view) {
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) return {};
    GtkTextIter start, end;
    gtk_text_buffer_get_start_iter(buffer, &start);
    end = start;
    gtk_text_iter_forward_chars(&end, int(GUESS_TEXT_BYTES));
    return base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

void guess_language_again(TessarinEditorView* view, const fs::path& path) {
    GtkSourceLanguage* language = guess_language(path, text_start(view));
    if (!language) return;
    std::string id = gtk_source_language_get_id(language);
    if (editor::language_id(view) != id) editor::set_language(view, id);
}

void take_new_file_name(TabView* tabs, TessarinEditorView* view, const fs::path& path) {
    GtkWidget* page = GTK_WIDGET(view);
    auto recorded = path_of(tabs, page);
    if (recorded && *recorded == path) return;
    set_path_of(tabs, view, path);
    std::string title = ui::display_name(path);
    if (GtkLabel* label = tab_label_of(tabs, page)) {
        gtk_label_set_text(label, title.c_str());
        // A file name need not be UTF-8; the tooltip shows it as text.
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), base::make_valid_utf8(path.native()).c_str());
    }
    if (GtkNotebook* notebook = notebook_of(tabs, page)) {
        gtk_notebook_set_menu_label_text(notebook, page, title.c_str());
    }
    if (!document(view).language_chosen) guess_language_again(view, path);
}

void finish(const SaveDone& done, bool saved) {
    if (done) done(saved);
}

// One of the two questions before a save; `go_on` runs on the second button.
void ask(TabView* tabs, std::string message, std::string detail, const char* accept,
         std::function<void()> go_on, SaveDone done) {
    Alert alert{std::move(message), std::move(detail), {"Cancel", accept}, 0, 0, true};
    show_alert(window_of(GTK_WIDGET(tabs)), alert,
               [go_on = std::move(go_on), done = std::move(done)](int answer) {
                   if (answer == 1) {
                       go_on();
                   } else {
                       finish(done, false);
                   }
               });
}

// `found` is what the comparison read of the file: Overwrite takes it as
// known, so that a save given up later does not ask about it again.
void ask_overwrite(TabView* tabs, TessarinEditorView* view, const fs::path& path, text::DiskState found,
                   std::function<void()> go_on, SaveDone done) {
    ViewRef keep = base::take_ref(view);
    ask(
        tabs, "“" + title_of(tabs, GTK_WIDGET(view)) + "” was changed by another program",
        "Saving replaces that program's changes with yours.", "Overwrite",
        [keep, path, found, go_on = std::move(go_on)] {
            auto& doc = document(keep.get());
            if (doc.file_path == path) doc.disk_state = found;
            editor::hide_banner(keep.get());
            go_on();
        },
        std::move(done));
}

// Comparisons of a document's file with what the document knows, made on a
// worker; the view going cancels them.
struct DiskComparisons {
    base::Cancellable token;
    // An auto-save round's comparison is under way: the next rounds wait for it.
    bool auto_save = false;
    ~DiskComparisons() { token.cancel(); }
};
const base::ObjectSlot<DiskComparisons> DISK_COMPARISONS{"tessarin-disk-comparisons"};

// Hears a comparison's answer on the main loop: the view, none when it went
// meanwhile, and what the worker found.
using Compared = std::function<void(TessarinEditorView*, base::Result<text::DiskCheck>)>;

// The main thread reads no file's contents: the file at `path` is compared
// with `state` on a long-job worker (the file may be large, or slow to read).
void compare_on_worker(TessarinEditorView* view, const fs::path& path, const text::DiskState& state,
                       Compared then) {
    const base::Cancellable token = DISK_COMPARISONS.get(view).token;
    base::run_in_thread<text::DiskCheck>(
        [path, state, token] { return text::check_disk_change(path, state, &token); },
        [weak = base::WeakRef<TessarinEditorView>(view), token,
         then = std::move(then)](base::Result<text::DiskCheck> found) {
            auto v = weak.lock();
            then(v && !token.is_cancelled() ? v.get() : nullptr, std::move(found));
        },
        base::Pool::Long, token);
}

// Runs `go_on` when the document's file holds what the document last read or
// wrote, or is missing (a save brings it back); asks first when another
// program changed it. Only a file whose metadata changed is compared, on a
// worker; the answer comes on the main loop.
void unless_changed_on_disk(TabView* tabs, TessarinEditorView* view, std::function<void()> go_on,
                            SaveDone done) {
    const auto& doc = document(view);
    if (!doc.file_path || !doc.disk_state || text::metadata_unchanged(*doc.file_path, *doc.disk_state))
        return go_on();
    const fs::path path = *doc.file_path;
    const text::DiskState state = *doc.disk_state;
    compare_on_worker(view, path, state,
                      [weak_tabs = base::WeakRef<TabView>(tabs), path, state, go_on = std::move(go_on),
                       done = std::move(done)](TessarinEditorView* v, base::Result<text::DiskCheck> found) {
                          auto t = weak_tabs.lock();
                          if (!v || !t) return finish(done, false);
                          if (const auto* changed = found ? std::get_if<text::DiskChanged>(&*found) : nullptr)
                              return ask_overwrite(t.get(), v, path, changed->state, go_on, done);
                          // The same bytes under new metadata: the document
                          // knows them now, unless it read or wrote the file
                          // again meanwhile.
                          auto& doc = document(v);
                          const auto* same = found ? std::get_if<text::DiskUnchanged>(&*found) : nullptr;
                          if (same && doc.file_path == path && doc.disk_state == state)
                              doc.disk_state = same->state;
                          go_on();
                      });
}

}  // namespace

base::Status save_document(TabView* tabs, TessarinEditorView* view, const fs::path& path,
                           const std::optional<text::EditorConfigProperties>& looked_up) {
    // Part of a file would be saved over the whole of it.
    if (is_loading(view))
        return base::fail(base::ErrorKind::Other,
                          "The document is still being read from its file; save it once it is open whole.");
    auto& state = editor::indentation_inputs(view);
    auto& doc = document(view);
    // A save that fails leaves the document as it was, format included.
    auto former_format = doc.text_format;
    auto former_editorconfig = state.editorconfig;
    auto restore = [&] {
        if (doc.text_format == former_format && state.editorconfig == former_editorconfig) return;
        doc.text_format = former_format;
        state.editorconfig = former_editorconfig;
        editor::apply_indentation(view);
    };
    take_editorconfig_for(view, path, looked_up);
    clean_up_for_editorconfig(view);

    auto bytes = text::encode_text(editor::document_text(view), doc.text_format);
    if (!bytes) {
        restore();
        return tl::unexpected(text::to_error(bytes.error()));
    }
    if (auto written = text::safe_save(path, *bytes); !written) {
        restore();
        return written;
    }

    doc.file_path = path;
    doc.load_warning.reset();
    doc.disk_state = text::disk_state_of(path, *bytes);
    doc.missing_file.reset();
    ui::watch_file(view, path);
    editor::hide_banner(view);
    if (auto buffer = editor::source_buffer(view)) {
        gtk_text_buffer_set_modified(GTK_TEXT_BUFFER(buffer.get()), FALSE);
    }
    if (tabs) take_new_file_name(tabs, view, path);
    // Whoever keeps a copy of the file elsewhere (a remote document's server)
    // hears the document's `saved` event.
    if (tabs) notify_saved(tabs, view, path);
    return {};
}

bool save_view(TabView* tabs, TessarinEditorView* view, const fs::path& path,
               const std::optional<text::EditorConfigProperties>& looked_up) {
    auto saved = save_document(tabs, view, path, looked_up);
    if (saved) return true;
    show_message_dialog_for(GTK_WIDGET(tabs), "Could not save “" + ui::display_name(path) + "”",
                            saved.error().message);
    return false;
}

namespace {

// An answer that came after the save went on without it: the document still
// under that name takes its indentation and its rules for the next saves,
// and keeps the format it was written in.
void take_late_editorconfig(TessarinEditorView* view, const fs::path& path,
                            text::EditorConfigProperties properties) {
    if (document(view).file_path != path) return;
    editor::indentation_inputs(view).editorconfig = std::move(properties);
    editor::apply_indentation(view);
}

}  // namespace

void save_view_when_ready(TabView* tabs, TessarinEditorView* view, const fs::path& path, SaveDone done) {
    const auto& file_path = document(view).file_path;
    if (file_path && *file_path == path && !ui::editorconfig_pending(GTK_WIDGET(view)))
        return finish(done, save_view(tabs, view, path));
    auto lookups = ui::editorconfig_lookups(GTK_WIDGET(view));
    // The first of the answer and the lookups' deadline saves: a lookup held
    // by a hostile or slow file system must not hold the save with it. Past
    // the deadline the save goes on without the properties, as an open does.
    struct Race {
        TabsRef tabs;
        ViewRef view;
        fs::path path;
        SaveDone done;
        bool saved = false;
    };
    auto race =
        std::make_shared<Race>(Race{base::take_ref(tabs), base::take_ref(view), path, std::move(done)});
    const auto deadline = lookups->settings().deadline.count();
    // The answer's callback holds the race: a save that is over leaves the
    // deadline nothing to keep.
    base::run_after(static_cast<guint>(std::clamp<decltype(deadline)>(deadline, 0, G_MAXUINT)),
                    [weak = std::weak_ptr<Race>(race)] {
                        auto race = weak.lock();
                        if (!race || std::exchange(race->saved, true)) return;
                        finish(race->done, save_view(race->tabs.get(), race->view.get(), race->path,
                                                     text::EditorConfigProperties{}));
                    });
    lookups->resolve_async(path, [race](text::EditorConfigProperties properties) {
        if (std::exchange(race->saved, true))
            return take_late_editorconfig(race->view.get(), race->path, std::move(properties));
        finish(race->done, save_view(race->tabs.get(), race->view.get(), race->path, properties));
    });
}

void show_save_as_dialog(TabView* tabs, TessarinEditorView* view, SaveDone done) {
    GtkWidget* page = GTK_WIDGET(view);
    if (GtkNotebook* notebook = notebook_of(tabs, page)) {
        gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, page));
    }
    std::optional<fs::path> folder;
    const auto& file_path = document(view).file_path;
    if (file_path && file_path->has_parent_path()) {
        folder = file_path->parent_path();
    } else if (auto hooked = dialog_folder(tabs)) {
        folder = hooked;
    } else if (auto home = text::home_dir()) {
        folder = *home;
    }
    std::string name = ui::suggested_file_name(tabs, view);
    show_save_dialog(window_of(GTK_WIDGET(tabs)), folder, name,
                     [tabs = base::take_ref(tabs), view = base::take_ref(view),
                      done = std::move(done)](std::optional<fs::path> chosen) {
                         if (!chosen) return finish(done, false);
                         save_view_when_ready(tabs.get(), view.get(), *chosen, std::move(done));
                     });
}

void save_or_save_as(TabView* tabs, TessarinEditorView* view, SaveDone done) {
    if (auto path = document(view).file_path) {
        save_view_when_ready(tabs, view, *path, std::move(done));
    } else {
        show_save_as_dialog(tabs, view, std::move(done));
    }
}

void confirm_save_despite_warning(TabView* tabs, TessarinEditorView* view, SaveDone done) {
    const auto& doc = document(view);
    auto warning = text::decode_warning_text(doc.text_format, doc.load_warning);
    if (!warning) return save_or_save_as(tabs, view, std::move(done));
    TabsRef keep_tabs = base::take_ref(tabs);
    ViewRef keep_view = base::take_ref(view);
    ask(
        tabs, "Save “" + title_of(tabs, GTK_WIDGET(view)) + "” anyway?",
        *warning + "\n\nTo read the file differently instead, choose Document ▸ Reopen with Encoding.",
        "Save Anyway",
        [keep_tabs, keep_view, done] { save_or_save_as(keep_tabs.get(), keep_view.get(), done); }, done);
}

void confirm_overwrite_changed_file(TabView* tabs, std::deque<ViewRef> queue, SaveDone done) {
    if (queue.empty()) return finish(done, true);
    ViewRef view = std::move(queue.front());
    queue.pop_front();
    TabsRef keep_tabs = base::take_ref(tabs);
    auto rest = std::make_shared<std::deque<ViewRef>>(std::move(queue));
    SaveDone continue_save_chain = [keep_tabs, rest, done](bool saved) {
        if (!saved) return finish(done, false);
        confirm_overwrite_changed_file(keep_tabs.get(), std::move(*rest), done);
    };
    auto save = [keep_tabs, view, continue_save_chain] {
        confirm_save_despite_warning(keep_tabs.get(), view.get(), continue_save_chain);
    };
    unless_changed_on_disk(tabs, view.get(), save, continue_save_chain);
}

void save_current_document(MainWindow* window) {
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    TessarinEditorView* view = tabs ? current_view(tabs) : nullptr;
    if (!view) return;
    TabsRef keep_tabs = base::take_ref(tabs);
    ViewRef keep_view = base::take_ref(view);
    unless_changed_on_disk(
        tabs, view,
        [keep_tabs, keep_view] { confirm_save_despite_warning(keep_tabs.get(), keep_view.get()); }, {});
}

namespace {

void auto_save(TabView* tabs, TessarinEditorView* view) {
    fs::path path = *document(view).file_path;
    if (auto saved = save_document(tabs, view, path); !saved) {
        log().warn("Auto-save of {} failed: {}", path.string(), saved.error().message);
        editor::show_banner(view,
                            "Auto-save couldn't save this document (" + saved.error().message +
                                "). Your changes are still here, not saved.",
                            {{"OK", [](TessarinEditorView* v) { editor::hide_banner(v); }}});
    } else {
        log().debug("Auto-saved {}", path.string());
    }
}

// The file's metadata changed since the document last read or wrote it:
// a worker compares the contents, and the document is saved when they are
// the same; otherwise the check against the disk says what happened.
void auto_save_once_compared(TabView* tabs, TessarinEditorView* view) {
    DiskComparisons& comparisons = DISK_COMPARISONS.get(view);
    if (comparisons.auto_save) return;
    comparisons.auto_save = true;
    const auto& doc = document(view);
    const fs::path path = *doc.file_path;
    const text::DiskState state = *doc.disk_state;
    compare_on_worker(view, path, state,
                      [weak_tabs = base::WeakRef<TabView>(tabs), path, state](
                          TessarinEditorView* v, base::Result<text::DiskCheck> found) {
                          if (!v) return;
                          DISK_COMPARISONS.get(v).auto_save = false;
                          auto t = weak_tabs.lock();
                          auto& doc = document(v);
                          // Saved, reloaded, renamed or closed meanwhile: the answer is
                          // about another state; a later round starts again.
                          if (!t || doc.closed() || doc.file_path != path || doc.disk_state != state ||
                              !editor::is_modified(v) || is_loading(v) ||
                              ui::editorconfig_pending(GTK_WIDGET(v)))
                              return;
                          const auto* same = found ? std::get_if<text::DiskUnchanged>(&*found) : nullptr;
                          if (!same) return ui::check_file_on_disk(v);
                          doc.disk_state = same->state;
                          auto_save(t.get(), v);
                      });
}

}  // namespace

void auto_save_documents(TabView* tabs, PendingProperties pending) {
    if (!tabs) return;
    for (const ViewRef& ref : modified_views(tabs)) {
        TessarinEditorView* view = ref.get();
        auto& doc = document(view);
        if (!doc.file_path) continue;
        // Part of a file, or an old text about to be replaced.
        if (is_loading(view)) continue;
        if (text::decode_warning_text(doc.text_format, doc.load_warning)) continue;
        if (doc.missing_file) {
            // A deleted file is not brought back by auto-save.
            ui::check_file_on_disk(view);
            continue;
        }
        // Its EditorConfig properties decide the bytes and are on their way:
        // the next round saves it rather than the main loop waiting for them.
        if (pending == PendingProperties::Skip && ui::editorconfig_pending(GTK_WIDGET(view))) continue;
        // The main thread reads no file's contents: one whose metadata
        // changed, or is missing, is compared on a worker.
        if (doc.disk_state && !text::metadata_unchanged(*doc.file_path, *doc.disk_state)) {
            auto_save_once_compared(tabs, view);
            continue;
        }
        auto_save(tabs, view);
    }
}

void stop_auto_save_timer(MainWindow* window) {
    if (base::Timeout* timer = AUTO_SAVE_TIMER.find(window)) timer->stop();
}

bool auto_save_timer_running(MainWindow* window) {
    const base::Timeout* timer = AUTO_SAVE_TIMER.find(window);
    return timer && timer->active();
}

void restart_auto_save_timer(MainWindow* window) {
    restart_auto_save_timer(window, config::load_settings());
}

void restart_auto_save_timer(MainWindow* window, const config::Settings& settings) {
    stop_auto_save_timer(window);
    if (!settings.auto_save) return;
    guint interval = settings.auto_save_interval < 6 ? 5 : settings.auto_save_interval;
    // Hand-written settings are not bounded; a huge interval waits as long as a timeout can.
    const guint ms = interval > G_MAXUINT / 1000 ? G_MAXUINT : interval * 1000;
    AUTO_SAVE_TIMER.get(window).start_repeating(ms, [weak = base::WeakRef<MainWindow>(window)] {
        auto window = weak.lock();
        if (!window) return false;
        auto_save_documents(tab_view_of(window));
        return true;
    });
}

void save_current_document_as(MainWindow* window) {
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    TessarinEditorView* view = tabs ? current_view(tabs) : nullptr;
    if (!view) return;
    show_save_as_dialog(tabs, view);
}

namespace {

const ActionEntry SAVING_ACTIONS[] = {
    plain_action("save-file"),
    plain_action("save-file-as"),
};

}  // namespace

void attach_saving_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, SAVING_ACTIONS);
    bind_action(window, "save-file", save_current_document);
    bind_action(window, "save-file-as", save_current_document_as);
    add_menu_items(window, "File.save", {{"Save", "win.save-file"}, {"Save As...", "win.save-file-as"}});
    add_menu_items(window, "Main.save", {{"Save As...", "win.save-file-as"}});
    // The auto-save timer holds the window weakly, but must not outlive its widgets.
    base::connect<void(GtkWidget*)>(window, "destroy",
                                    [](GtkWidget* w) { stop_auto_save_timer(TESSARIN_MAIN_WINDOW(w)); });
    AUTO_SAVE_SETTINGS.get(window) =
        shell.settings_changed.connect([&shell](const config::Settings&, const config::Settings& settings) {
            restart_auto_save_timer(shell.main_window(), settings);
        });
    restart_auto_save_timer(window, shell.settings());
}

}  // namespace tessarin::ui
