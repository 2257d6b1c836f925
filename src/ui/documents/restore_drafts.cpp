#include "ui/documents/restore_drafts.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/documents/drafts.h"
#include "ui/documents/opening.h"
#include "ui/documents/unfinished_saves.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/large_text.h"
#include "editor/view/navigation.h"
#include "ui/documents/watch.h"

namespace tessarin::ui {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::ui::documents::restore_drafts");

bool is_only_window(MainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app) return false;
    GList* windows = gtk_application_get_windows(app);
    return windows && !windows->next && windows->data == window;
}

// Every readable draft, oldest first; drafts of the same second by id bytes.
std::vector<editor::Draft> listed_drafts() {
    auto listing = editor::list_drafts_dir();
    if (!listing) {
        log().warn("No unsaved changes are restored: {}", listing.error().message);
        return {};
    }
    std::vector<editor::Draft> drafts;
    while (auto draft = editor::next_draft(*listing)) drafts.push_back(std::move(*draft));
    std::sort(drafts.begin(), drafts.end(), [](const editor::Draft& a, const editor::Draft& b) {
        if (a.written != b.written) return a.written < b.written;
        return a.id < b.id;  // std::string compares as unsigned bytes
    });
    return drafts;
}

bool names_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The view a draft goes into: its file's open view, or an untitled one.
TessarinEditorView* view_for_draft(MainWindow* window, TabView* tabs, const editor::Draft& draft) {
    if (draft.path && names_regular_file(*draft.path)) {
        ui::open_path(window, *draft.path);
        return find_open_view(tabs, *draft.path);
    }
    if (TessarinEditorView* blank = replaceable_blank_view(tabs)) return blank;
    ui::new_untitled_view(tabs);
    return current_view(tabs);
}

void make_current(TabView* tabs, TessarinEditorView* view) {
    GtkWidget* page = GTK_WIDGET(view);
    if (auto path = path_of(tabs, page)) {
        focus_tab_for_path(tabs, *path);
        return;
    }
    if (GtkNotebook* notebook = notebook_of(tabs, page))
        gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, page));
}

// Brings the cursor's line into view once every line is measured (at once
// when they are). Kept in view while the lines above it are still being
// measured, it moved the view frame after frame, each drawn and checked for
// misspellings again, and measuring tens of megabytes took minutes instead
// of seconds. A cursor the user moved meanwhile stays where it is.
void show_cursor_once_measured(TessarinEditorView* view) {
    GtkSourceView* widget = editor::text_widget(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!widget || !buffer) return;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    const int32_t line = gtk_text_iter_get_line(&at) + 1;
    const uint32_t column = uint32_t(gtk_text_iter_get_line_offset(&at)) + 1;
    const int32_t offset = gtk_text_iter_get_offset(&at);
    auto go = [weak = base::WeakRef<TessarinEditorView>(view), line, column, offset] {
        auto v = weak.lock();
        GtkTextBuffer* b = v ? editor::text_buffer(v.get()) : nullptr;
        if (!b) return;
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(b, &cursor, gtk_text_buffer_get_insert(b));
        if (gtk_text_iter_get_offset(&cursor) == offset) editor::go_to_line_column(v.get(), line, column);
    };
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text));
    if (!scroll || editor::text_measured(text)) return go();
    auto handler = std::make_shared<gulong>(0);
    *handler = base::connect<void(GObject*, GParamSpec*)>(
        scroll, "notify::upper",
        [handler, go, weak_text = base::WeakRef<GtkTextView>(text)](GObject* adjustment, GParamSpec*) {
            auto t = weak_text.lock();
            if (!*handler || !t || !editor::text_measured(t.get())) return;
            const gulong id = std::exchange(*handler, 0);
            // Not from inside the handler being disconnected.
            base::queue_on_main([adjustment = base::Ref<GObject>::take(adjustment), id, go] {
                g_signal_handler_disconnect(adjustment.get(), id);
                go();
            });
        });
}

// `text_in`: the draft's text went in as the file's own (put_text_when_read);
// `plain`: it is too large to highlight, and stays plain as its file opens.
void put_draft_into(TessarinEditorView* view, const editor::Draft& draft, bool text_in, bool plain) {
    auto& doc = editor::document(view);
    if (draft.language && editor::language_id(view) != draft.language && !plain) {
        editor::set_language(view, *draft.language);
        doc.language_chosen = true;
    }
    // A later draft of the same document replaces an earlier one in its view;
    // the earlier file would otherwise outlive every save and close of the
    // view and come back at each start.
    if (doc.draft_id && *doc.draft_id != draft.id) editor::delete_draft(*doc.draft_id);
    doc.draft_id = draft.id;

    if (!text_in) ui::replace_buffer_text(view, draft.text);
    editor::set_modified(view, true);

    if (GtkTextBuffer* buffer = editor::text_buffer(view)) {
        // A cursor the text cannot hold (a hand-edited draft) goes to the nearest end.
        const int32_t chars = gtk_text_buffer_get_char_count(buffer);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, std::clamp(draft.cursor, int32_t{0}, chars));
        gtk_text_buffer_place_cursor(buffer, &at);
        show_cursor_once_measured(view);
    }

    if (draft.base && doc.disk_state && doc.disk_state->hash != *draft.base) {
        // The edits started from another version of the file than the one
        // on disk now: let the change test see it as changed.
        text::DiskState from;
        from.hash = *draft.base;
        doc.disk_state = from;
        ui::check_file_on_disk(view);
    }
}

}  // namespace

void restore_drafts(MainWindow* window) {
    if (!window || !is_only_window(window)) return;
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;

    // A part file that no write holds was cut short by an abnormal end and
    // is of no use to anyone.
    if (size_t removed = editor::remove_leftover_part_files())
        log().info("Removed {} unfinished drafts", removed);
    size_t restored = 0;
    for (editor::Draft& draft : listed_drafts()) {
        TessarinEditorView* view = view_for_draft(window, tabs, draft);
        if (!view) continue;
        // A file a worker reads (a large one) takes the draft's text in
        // place of its own, by the road its own takes: a piece per turn,
        // plain when too large to highlight, its long lines parted. Put in
        // whole at once, tens of megabytes were laid out and marked in one
        // go and kept the main thread busy for minutes.
        const size_t bytes = draft.text.size();
        const bool text_in = draft.path && ui::put_text_when_read(view, std::move(draft.text));
        const bool plain = text_in && editor::too_large_to_highlight(bytes);
        // The draft is put in once the text is whole, and the document then
        // reports itself loaded, as an opened one does: whatever follows
        // documents (the language servers) takes it up with the draft's
        // text. Cutting the reading short instead would leave it never
        // reported loaded.
        ui::when_text_whole(view, [draft = std::move(draft), text_in, plain](TessarinEditorView* v) {
            put_draft_into(v, draft, text_in, plain);
        });
        make_current(tabs, view);
        ++restored;
    }
    if (restored == 1) {
        show_status_message(window, "Restored a document's unsaved changes from last time");
    } else if (restored > 1) {
        show_status_message(window,
                            fmt::format("Restored {} documents' unsaved changes from last time", restored));
    }
    // The other thing an abnormal end leaves: saves it cut short.
    offer_unfinished_saves(window);
}

}  // namespace tessarin::ui
