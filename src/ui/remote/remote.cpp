/*
 * Opens remote locations and sends edited local copies back to their servers. An open passes
 * through asynchronous steps that share one task: mount, query the type, then either show the
 * folder or fetch a copy and open it in a tab. A send reads the copy and writes it on a worker,
 * then updates the record that ties the copy to its URI and entity tag. That tag guards the next
 * send, so a file changed on the server in the meantime is reported as a conflict. Windows and
 * views are held weakly across these steps, and the banners' buttons lead back into the same send
 * and fetch functions.
 */
#include "ui/remote/remote.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "text/disk_state.h"
#include "text/paths.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/file_dialogs.h"
#include "ui/remote/remote_documents.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/documents/watch.h"
#include "ui/window/status_follow.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::remote::remote");

using WeakWindow = base::WeakRef<TessarinMainWindow>;
using WeakView = base::WeakRef<TessarinEditorView>;

using DocumentsPtr = std::shared_ptr<RemoteDocuments>;

// The remote documents of the view's application; null outside its windows.
DocumentsPtr documents_of(GtkWidget* widget) {
    return remote_documents_of(widget);
}

// The returned pointer is valid only while the caller keeps `hold`, which carries the strong
// reference; it is null once the window is gone.
TessarinMainWindow* lock_window(const WeakWindow& weak, base::Ref<TessarinMainWindow>& hold) {
    hold = weak.lock();
    return hold.get();
}

}  // namespace

// None covers two cases: the widget has no remote documents, or they have no record for this copy.
std::optional<RemoteDocument> remote_document(GtkWidget* widget, const fs::path& copy) {
    auto documents = documents_of(widget);
    return documents ? documents->find(copy) : std::nullopt;
}

// --- Sending -----------------------------------------------------------------------

namespace {

// Sends with `force` set, which leaves out the tag, so the server's newer version is overwritten
// because the user chose that.
void replace_on_server_action(const fs::path& copy, const RemoteDocument& document,
                              TessarinEditorView* view) {
    editor::hide_banner(view);
    send_to_server(view, copy, true, document);
}

// Sends with the recorded tag as guard, so the attempt can itself end in a conflict and bring up
// that banner.
void send_back_action(const fs::path& copy, const RemoteDocument& document, TessarinEditorView* view) {
    editor::hide_banner(view);
    send_to_server(view, copy, false, document);
}

void use_server_action(TessarinEditorView* view) {
    editor::hide_banner(view);
    use_server_version(view);
}

struct SendOutcome {
    enum class Kind { Sent, Conflict, Failed } kind = Kind::Sent;
    std::string failure;
};

// Every path through send_to_server ends here. `given` is the record as the caller had it: it
// supplies the name shown and travels in the banners' buttons, so a retry still has a document to
// name even when the stored record is missing.
void finish_send(const DocumentsPtr& documents, const WeakView& weak, const fs::path& copy,
                 const RemoteDocument& given, SendOutcome outcome) {
    auto view = weak.lock();
    if (!view) return;
    const std::string name = location_display_name(given.uri);
    if (outcome.kind == SendOutcome::Kind::Sent) {
        editor::hide_banner(view.get());
        if (documents) documents->status.emit(view.get(), fmt::format("Sent {}", name));
        return;
    }
    // The user's text is only on this computer: the tab must say so.
    editor::set_modified(view.get(), true);
    if (outcome.kind == SendOutcome::Kind::Conflict) {
        editor::show_banner(
            view.get(),
            fmt::format("{} changed on the server since it was opened, so it was not replaced. Your "
                        "changes are kept here.",
                        name),
            {{"Use the Server’s", use_server_action}, {"Replace It", [copy, given](TessarinEditorView* v) {
                                                           replace_on_server_action(copy, given, v);
                                                       }}});
    } else {
        editor::show_banner(
            view.get(),
            fmt::format("{} was saved on this computer but not sent to the server: {}", name,
                        outcome.failure),
            {{"Try Again", [copy, given](TessarinEditorView* v) { send_back_action(copy, given, v); }}});
    }
}

}  // namespace

namespace {

// What a send came to on the worker: the outcome, and on success what the
// record must then name.
struct SendReply {
    SendOutcome::Kind kind = SendOutcome::Kind::Sent;
    GioFailure failure;
    std::optional<std::string> etag;
    std::uint64_t hash = 0;
};

// Blocks on the server, so it belongs on a worker. A failed query and an empty tag both give none;
// callers thus never compare or send an empty tag.
std::optional<std::string> etag_now(GFile* file) {
    auto info = base::adopt_ref(
        g_file_query_info(file, G_FILE_ATTRIBUTE_ETAG_VALUE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    const char* etag = info ? g_file_info_get_etag(info.get()) : nullptr;
    return etag && *etag ? std::optional<std::string>(etag) : std::nullopt;
}

// Runs on a worker. GIO's asynchronous replace loses a refusal of some
// backends (a WebDAV server's 412 to a stale If-Match comes back as
// success), while the synchronous call reports it; and some backends report
// the refusal only as an HTTP error, so a failed guarded send is a conflict
// whenever the server's tag is no longer the one sent.
SendReply send_copy(GFile* file, const fs::path& copy, const std::optional<std::string>& etag) {
    SendReply reply;
    auto bytes = base::read_file(copy);
    if (!bytes) {
        reply.kind = SendOutcome::Kind::Failed;
        reply.failure = GioFailure::io(G_IO_ERROR_FAILED, bytes.error().message);
        return reply;
    }
    // What was sent is what the record must name: the copy may be saved
    // again while the send is under way.
    reply.hash = text::content_hash(*bytes);
    char* new_etag = nullptr;
    GError* error = nullptr;
    // A null tag makes GIO replace the file without checking it; the FALSE asks for no backup
    // file.
    if (!g_file_replace_contents(file, bytes->data(), bytes->size(), etag ? etag->c_str() : nullptr, FALSE,
                                 G_FILE_CREATE_NONE, &new_etag, nullptr, &error)) {
        reply.failure = gio_failure_of(error);
        bool refused = reply.failure.is(G_IO_ERROR_WRONG_ETAG);
        // Only a guarded send can be reinterpreted here. If the tag sent was "a1" and the server
        // now reports "b2", the failure is a conflict; if it still reports "a1", it is a plain
        // failure.
        if (!refused && etag) {
            // A server out of reach gives no tag: that is a failed send.
            const auto now = etag_now(file);
            refused = now && *now != *etag;
        }
        reply.kind = refused ? SendOutcome::Kind::Conflict : SendOutcome::Kind::Failed;
        return reply;
    }
    // GIO allocates the new tag, so it is copied into the reply and then freed. An empty one is
    // left out, which leads to the query below.
    if (new_etag && *new_etag) reply.etag = new_etag;
    g_free(new_etag);
    // A backend that names no tag for what it wrote still reports the
    // file's tag when asked; without one the next send would go unguarded.
    if (!reply.etag) reply.etag = etag_now(file);
    return reply;
}

}  // namespace

// Sends the copy as it is on disk, not the text in the view. `document` only labels the result:
// the URI and the tag come from the record as it stands now, so a banner button pressed much later
// still guards with the latest tag.
void send_to_server(TessarinEditorView* view, const fs::path& copy, bool force,
                    const RemoteDocument& document) {
    WeakView weak(view);
    DocumentsPtr documents = documents_of(GTK_WIDGET(view));
    auto record = documents ? documents->find(copy) : std::nullopt;
    if (!record) {
        // Reported from the main loop after this function has returned, so that the caller sees a
        // failure arrive in the same way as a worker's reply.
        base::queue_on_main([documents, weak, copy, document] {
            finish_send(documents, weak, copy, document,
                        {SendOutcome::Kind::Failed, "not a remote document"});
        });
        return;
    }
    auto file = base::adopt_ref(g_file_new_for_uri(record->uri.c_str()));
    // Without a tag the send is unguarded. That happens when `force` is set, and also when the
    // record itself has none.
    std::optional<std::string> etag = force ? std::nullopt : record->etag;
    log().info("Sending {} to {}", copy.string(), record->uri);
    // The worker gets its own copies of the path and the tag and its own reference to the file,
    // since the locals here are gone by the time it runs. The reply likewise carries the URI by
    // value.
    base::run_in_thread<SendReply>(
        [file, copy, etag] { return send_copy(file.get(), copy, etag); },
        [documents, weak, copy, document, uri = record->uri](base::Result<SendReply> reply) {
            if (!reply) {
                return finish_send(documents, weak, copy, document,
                                   {SendOutcome::Kind::Failed, reply.error().message});
            }
            if (reply->kind != SendOutcome::Kind::Sent) {
                log().warn("Could not send {}: {}", uri, reply->failure.message);
                return finish_send(documents, weak, copy, document,
                                   {reply->kind, remote_error_text(uri, reply->failure)});
            }
            // The records are updated before finish_send, which returns early when the view has
            // been closed; a completed send is recorded either way. The new tag replaces the old
            // one, against which the next guarded send would be refused. `documents` is not null
            // here, because the record was found through it.
            record_sent_hash(copy, uri, reply->etag, reply->hash);
            documents->set(copy, RemoteDocument{uri, reply->etag});
            finish_send(documents, weak, copy, document, {SendOutcome::Kind::Sent, {}});
        },
        base::Pool::Long);
}

// Fetches the server's file and then reloads the view from disk. A view without a file or without
// a remote record is left alone, and a failed fetch returns before the reload, so the text on
// screen stays as it was.
void use_server_version(TessarinEditorView* view) {
    const auto& path = editor::document(view).file_path;
    if (!path) return;
    DocumentsPtr documents = documents_of(GTK_WIDGET(view));
    auto record = documents ? documents->find(*path) : std::nullopt;
    if (!record) return;
    auto file = base::adopt_ref(g_file_new_for_uri(record->uri.c_str()));
    fetch_remote_copy(
        documents, file.get(), false, [weak = WeakView(view), uri = record->uri](FetchResult fetched) {
            auto view = weak.lock();
            if (!view) return;
            if (!fetched) {
                editor::show_banner(view.get(),
                                    fmt::format("The server’s version could not be fetched: {}",
                                                remote_error_text(uri, fetched.error())),
                                    {});
                return;
            }
            editor::hide_banner(view.get());
            auto not_shown = [](TessarinEditorView* v, const std::string& why) {
                editor::show_banner(v, fmt::format("The server’s version could not be shown: {}", why), {});
            };
            // A reload can fail at once, through the returned error, or report through the
            // callback it is given; both lead to the same banner.
            if (auto reloaded = reload_from_disk(view.get(), not_shown); !reloaded)
                not_shown(view.get(), reloaded.error().message);
        });
}

// --- Opening -----------------------------------------------------------------------

namespace {

// What one open carries from step to step. Each pending callback holds the shared pointer, so the
// task lives until the last of them is done, while the weak window lets the user close it in the
// meantime.
struct OpenTask {
    WeakWindow window;
    DocumentsPtr documents;
    // As given, password included: GIO needs it to mount. Never shown.
    std::string location;
    base::Ref<GFile> file;
    base::Ref<GMountOperation> mount_operation;
};

using TaskPtr = std::shared_ptr<OpenTask>;

void open_failed(const TaskPtr& task, const GioFailure& failure) {
    base::Ref<TessarinMainWindow> hold;
    TessarinMainWindow* window = lock_window(task->window, hold);
    const std::string shown = location_without_password(task->location);
    // The error text can quote the location, so the password is taken out of the reason as well as
    // out of the address. Both are logged before the window is checked, so a failure is recorded
    // even if the window has closed.
    std::string reason = without_password_in(remote_error_text(shown, failure), task->location);
    log().warn("Could not open {}: {}", shown, reason);
    if (!window) return;
    ui::show_message_dialog(GTK_WINDOW(window), "Open Location",
                            fmt::format("{} could not be opened. {}", shown, reason));
}

void open_remote_folder(const TaskPtr& task) {
    base::Ref<TessarinMainWindow> hold;
    TessarinMainWindow* window = lock_window(task->window, hold);
    if (!window) return;
    remember_location(task->location);
    // GIO gives a local path only where the location is reachable through the file system, for
    // example by a FUSE mount. Without one the sidebar keeps its root and only the open dialog
    // appears. The `error_code` form makes an unreadable path count as no directory instead of
    // throwing.
    if (char* local = g_file_get_path(task->file.get())) {
        fs::path fuse_path(local);
        g_free(local);
        std::error_code ec;
        TessarinSidebar* sidebar = ui::sidebar_of(window);
        if (sidebar && fs::is_directory(fuse_path, ec)) ui::set_sidebar_root(sidebar, fuse_path);
    }
    ui::show_open_dialog(window, task->file.get());
}

void open_remote_file(const TaskPtr& task, const Fetched& fetched) {
    // Once its window is gone an open leaves only the downloaded copy behind.
    base::Ref<TessarinMainWindow> hold;
    TessarinMainWindow* window = lock_window(task->window, hold);
    if (!window) return;
    auto parent = base::adopt_ref(g_file_get_parent(task->file.get()));
    // The containing folder is remembered rather than the file; only a location without a parent
    // is remembered itself.
    remember_location(parent ? base::take_string(g_file_get_uri(parent.get())) : task->location);
    ui::TabView* tabs = ui::tab_view_of(window);
    if (tabs) {
        open_file_in_new_tab(tabs, fetched.copy);
        ui::refresh_status_bar(window);
        // The tab's file is the local copy, so the tooltip is what tells the user where the
        // document really lives.
        if (TessarinEditorView* view = ui::view_for_path(tabs, fetched.copy)) {
            if (GtkLabel* label = ui::tab_label_of(tabs, GTK_WIDGET(view))) {
                const std::string tooltip = location_without_password(task->location);
                gtk_widget_set_tooltip_text(GTK_WIDGET(label), tooltip.c_str());
            }
        }
        add_recent_file(window, fetched.copy);
        ui::show_status_message(window, fmt::format("Opened {}: saving sends it back to the server",
                                                    location_display_name(task->location)));
    }
    // Kept means that the local copy holds changes the server never received, so the user has to
    // choose what becomes of them. With other outcomes the open is finished here.
    if (fetched.outcome != FetchOutcome::Kept || !tabs) return;
    TessarinEditorView* view = ui::find_open_view(tabs, fetched.copy);
    auto record = task->documents->find(fetched.copy);
    if (!view || !record) return;
    // "Send Them" makes a guarded send: if the server's file has changed too, the conflict banner
    // follows instead of an overwrite. The lambda copies the record because the button may be
    // pressed long after this function has returned.
    editor::show_banner(
        view,
        fmt::format("Changes to {} were saved on this computer but never sent to the server. They are "
                    "kept here.",
                    location_display_name(record->uri)),
        {{"Send Them", [copy = fetched.copy,
                        document = *record](TessarinEditorView* v) { send_back_action(copy, document, v); }},
         {"Use the Server’s", use_server_action}});
}

void query_type(const TaskPtr& task) {
    // The mount is over. The mount operation holds its parent window
    // strongly: kept, it would keep a closed window alive and the rest of
    // the open would go on into it.
    task->mount_operation.reset();
    g_file_query_info_async(
        task->file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
        on_gio_ready, gio_ready_data([task](GObject* source, GAsyncResult* result) {
            GError* error = nullptr;
            auto info = base::adopt_ref(g_file_query_info_finish(G_FILE(source), result, &error));
            if (!info) return open_failed(task, gio_failure_of(error));
            // Only a directory takes the folder path; other types are fetched as files. The
            // closure holds the task, which keeps the GFile alive until the answer arrives.
            if (g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY)
                return open_remote_folder(task);
            fetch_remote_copy(task->documents, task->file.get(), true, [task](FetchResult fetched) {
                if (!fetched) return open_failed(task, fetched.error());
                open_remote_file(task, *fetched);
            });
        }));
}

void open_location_task(const TaskPtr& task) {
    const std::string uri = base::take_string(g_file_get_uri(task->file.get()));
    // A URI that does not count as remote has nothing to mount and goes straight to the type
    // query.
    if (!remote_scheme(uri)) return query_type(task);
    g_file_mount_enclosing_volume(
        task->file.get(), G_MOUNT_MOUNT_NONE, task->mount_operation.get(), nullptr, on_gio_ready,
        gio_ready_data([task](GObject* source, GAsyncResult* result) {
            GError* error = nullptr;
            if (!g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
                GioFailure failure = gio_failure_of(error);
                // These two errors do not stop the open: the volume is mounted from before, or the
                // backend has no mounting step. If the location is out of reach after all, the
                // type query reports it.
                if (!failure.is(G_IO_ERROR_ALREADY_MOUNTED) && !failure.is(G_IO_ERROR_NOT_SUPPORTED))
                    return open_failed(task, failure);
            }
            query_type(task);
        }));
}

}  // namespace

// Entry point for opening a location. One without a remote scheme is opened as a local path at
// once, or not at all when GIO has no path for it. A remote one needs the application's documents
// and becomes a task that goes on after this function returns.
void open_location(TessarinMainWindow* window, const std::string& location) {
    auto file = base::adopt_ref(g_file_new_for_uri(location.c_str()));
    log().info("Opening location {}", location_without_password(location));
    if (!remote_scheme(location)) {
        if (char* path = g_file_get_path(file.get())) {
            fs::path local(path);
            g_free(path);
            open_path(window, local);
        }
        return;
    }
    DocumentsPtr documents = documents_of(GTK_WIDGET(window));
    if (!documents) {
        log().warn("Cannot open {}: the window belongs to no Tessarin application",
                   location_without_password(location));
        return;
    }
    // The password is removed before the lookup, so the same document is found whichever password
    // was typed. When it has a record and an open tab, that tab is only focused: nothing is
    // mounted or fetched, and the text being edited is untouched. A record without an open tab
    // goes through the full open.
    if (auto copy = remote_copy_path(uri_without_password(location)); copy && documents->find(*copy)) {
        if (ui::TabView* tabs = ui::tab_view_of(window); tabs && ui::find_open_view(tabs, *copy)) {
            ui::focus_tab_for_path(tabs, *copy);
            return;
        }
    }
    auto task = std::make_shared<OpenTask>();
    task->window.set(window);
    task->documents = documents;
    task->location = location;
    task->file = file;
    // The window becomes the parent of the prompts GTK shows while mounting, such as one for a
    // password. query_type drops this operation when the mount is over.
    task->mount_operation = base::adopt_ref(gtk_mount_operation_new(GTK_WINDOW(window)));
    ui::show_status_message(window, fmt::format("Connecting to {}…", location_display_name(location)));
    open_location_task(task);
}

}  // namespace tessarin::ui
