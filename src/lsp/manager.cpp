/*
 * Keeps the documents in views in step with language servers and carries what servers send back to
 * views and windows. attach_view chooses a server, waits for trust where needed, gets a client and
 * sends didOpen. Typing then marks the document's record, and a timer or the next request sends
 * the whole text. documents_ maps a URI to its record, and the view's handle holds the same URI;
 * detach_view ends both. Client hooks lead back here through weak pointers, and listeners are told
 * when a status may have changed.
 */
#include "lsp/manager.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/gobject.h"
#include "base/log.h"
#include "base/text.h"
#include "config/trust.h"
#include "lsp/diagnostics.h"
#include "text/paths.h"

namespace tessarin::lsp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

TESSARIN_LOGGER(log, "tessarin::lsp::manager");

std::string shown_path(const fs::path& path) {
    return base::make_valid_utf8(path.native());
}

// Only web pages leave the program at a server's word: the scheme is http
// or https, and nothing in the address could be read as a second word.
bool is_web_page(std::string_view uri) {
    // Six characters are enough to hold "https:", so the rest of the address need not be
    // lower-cased.
    const std::string lower = base::lower_case(uri.substr(0, 6));
    if (!lower.starts_with("http:") && !lower.starts_with("https:")) return false;
    return std::none_of(uri.begin(), uri.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

bool launch_default(const std::string& uri) {
    // GLib allocates the error on failure and leaves freeing it to the caller.
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error) {
        log().info("Could not show {}: {}", uri, error->message);
        g_error_free(error);
        return false;
    }
    return launched;
}

// Title "Indexing", message "3/10" and percentage 30 give "Indexing – 3/10 30%". With a percentage
// alone, the trim takes off the space in front of "30%".
std::string progress_text(const ProgressEntry& entry) {
    std::string text;
    if (entry.title.empty()) {
        text = entry.message;
    } else if (entry.message.empty()) {
        text = entry.title;
    } else {
        text = fmt::format("{} \u2013 {}", entry.title, entry.message);
    }
    if (entry.percentage)
        text = std::string(base::trim_space_start(fmt::format("{} {}%", text, *entry.percentage)));
    return text;
}

std::string count_text(size_t count, std::string_view what) {
    return fmt::format("{} {}{}", count, what, count == 1 ? "" : "s");
}

}  // namespace

// --- The document handle ------------------------------------------------------------

OpenDocument::OpenDocument(OpenDocument&& other) noexcept
    : manager_(std::move(other.manager_)), uri_(std::exchange(other.uri_, std::nullopt)) {}

// Closes the document this handle held before taking over the other's. The self-check keeps an
// assignment to itself from closing its own document.
OpenDocument& OpenDocument::operator=(OpenDocument&& other) noexcept {
    if (this != &other) {
        close();
        manager_ = std::move(other.manager_);
        // A moved-from optional still counts as holding a value, so the URI is exchanged for none;
        // otherwise the other handle would close the same document later.
        uri_ = std::exchange(other.uri_, std::nullopt);
    }
    return *this;
}

// The URI is taken out first, so a second call does nothing. When the manager is gone, the handle
// just forgets it.
void OpenDocument::close() {
    auto uri = std::exchange(uri_, std::nullopt);
    if (!uri) return;
    if (auto manager = manager_.lock()) manager->close_document(*uri);
    manager_.reset();
}

// Gives up the URI without telling the server. The caller takes over the closing, as detach_view
// does with close_document.
std::optional<std::string> OpenDocument::release() {
    manager_.reset();
    return std::exchange(uri_, std::nullopt);
}

// --- Whole-text synchronisation -------------------------------------------------------

void flush_did_change(DocumentSync& document) {
    // Nothing is sent, and the version stays, unless the buffer changed since the last flush.
    // Requests can therefore call this freely.
    if (!document.pending_change) return;
    document.pending_change = false;
    // A flush made for a request can come before the delay is over, with the timer still running.
    document.timer.stop();
    auto view = document.view.lock();
    if (!view) return;
    ++document.version;
    // A content change without a range replaces the whole document in LSP, so no edit positions
    // need tracking between flushes.
    json change = json::object();
    change["text"] = view->text();
    json params = json::object();
    params["textDocument"] = {{"uri", document.uri}, {"version", document.version}};
    params["contentChanges"] = json::array();
    params["contentChanges"].push_back(std::move(change));
    document.client->notify("textDocument/didChange", std::move(params));
}

void on_buffer_changed(const std::weak_ptr<DocumentSync>& weak) {
    auto document = weak.lock();
    if (!document) return;
    // Set at once and not when the timer fires, so a request made within the delay still finds
    // that text is waiting. The timer belongs to the record, so its callback holds the record
    // weakly; a strong pointer would form a cycle.
    document->pending_change = true;
    document->timer.start(CHANGE_DELAY_MS, [weak] { flush_timer_fired(weak); });
}

void flush_timer_fired(const std::weak_ptr<DocumentSync>& weak) {
    if (auto document = weak.lock()) flush_did_change(*document);
}

// --- Features -------------------------------------------------------------------------

std::string_view feature_verb(LspFeature feature) {
    // A feature without a case here would be worded as outlining. offers has the same shape, so a
    // new feature needs a case in both.
    switch (feature) {
        case LspFeature::Definition: return "find definitions";
        case LspFeature::References: return "find references";
        case LspFeature::Rename: return "rename symbols";
        case LspFeature::Formatting: return "format documents";
        case LspFeature::CodeActions: return "offer quick fixes";
        case LspFeature::SignatureHelp: return "give signature hints";
        case LspFeature::DocumentSymbols: break;
    }
    return "outline documents";
}

bool offers(const ServerCapabilities& capabilities, LspFeature feature) {
    switch (feature) {
        case LspFeature::Definition: return capabilities.definition;
        case LspFeature::References: return capabilities.references;
        case LspFeature::Rename: return capabilities.rename;
        case LspFeature::Formatting: return capabilities.formatting;
        case LspFeature::CodeActions: return capabilities.code_actions;
        case LspFeature::SignatureHelp: return capabilities.signature_help;
        case LspFeature::DocumentSymbols: break;
    }
    return capabilities.document_symbols;
}

std::optional<fs::path> server_overrides_path() {
    auto folder = text::config_dir();
    if (!folder) return std::nullopt;
    return *folder / "language_servers.toml";
}

// --- The manager ----------------------------------------------------------------------

LspManager::LspManager(ManagerSetup setup) : launch_uri(launch_default), setup_(std::move(setup)) {
    read_configuration();
}

// Runs again on a restart, so edited overrides and a changed search path count at the next choice
// of a server. Documents already attached are not touched by it.
void LspManager::read_configuration() {
    overrides_ = setup_.overrides_file ? load_server_overrides(*setup_.overrides_file) : Overrides{};
    search_path_ = server_search_path();
}

void LspManager::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    log().debug("Language servers {}", on ? "on" : "off");
    if (!on) {
        // The views are gathered before any is detached, because detaching erases from documents_
        // and would break the loop over it. Holding them strongly keeps them alive until then.
        std::vector<std::shared_ptr<DocumentView>> views;
        for (const auto& [uri, record] : documents_)
            if (auto view = record->view.lock()) views.push_back(std::move(view));
        for (const auto& view : views) detach_view(*view);
        // Comes after the detaching, so the didClose messages are handed to the clients before
        // they are told to shut down.
        shutdown_all();
    }
    notify_listeners();
}

void LspManager::shutdown_all() {
    // The member is emptied before the first shutdown, so whatever a shutdown sets off finds no
    // stopping client in clients_ and can't disturb this loop.
    LspClients stopping = std::exchange(clients_, {});
    for (const auto& client : stopping) client->shutdown();
}

void LspManager::notify_listeners() {
    listeners.emit();
}

// For a view that no server is to follow. Clearing the message as well makes status_text give
// nothing for it.
void LspManager::detach_and_tell(DocumentView& view) {
    detach_view(view);
    view.status_message.reset();
    notify_listeners();
}

// The hooks hold the manager weakly, since it owns the clients and strong pointers would keep both
// alive. Once it is gone, notifications are dropped, an edit is answered with NOT_APPLIED_TEXT and
// showing a document with false. weak_from_this requires the manager to be owned by a shared_ptr.
ClientSetup LspManager::client_setup() {
    ClientSetup setup;
    setup.client_version = setup_.client_version;
    setup.registry = registry_;
    std::weak_ptr<LspManager> weak = weak_from_this();
    setup.hooks.on_notification = [weak](LspClient& client, ServerNotification notification) {
        if (auto manager = weak.lock()) manager->on_server_notification(client, std::move(notification));
    };
    setup.hooks.on_client_state_changed = [weak](LspClient&) {
        if (auto manager = weak.lock()) manager->on_client_changed();
    };
    setup.hooks.on_apply_edit = [weak](LspClient& client, const json& edit) {
        auto manager = weak.lock();
        return manager ? manager->apply_edit_request(client, edit)
                       : tl::unexpected(std::string(NOT_APPLIED_TEXT));
    };
    setup.hooks.on_show_document = [weak](LspClient& client, const json& params) {
        auto manager = weak.lock();
        return manager && manager->show_document_request(client, params);
    };
    return setup;
}

// May be called repeatedly for one view: under an unchanged URI it does nothing, and under a new
// one the old document is closed first. When no server can follow the view, status_message is
// either cleared or says why, and check_lsp_feature later shows that reason.
void LspManager::attach_view(const std::shared_ptr<DocumentView>& shared) {
    if (!shared) return;
    DocumentView& view = *shared;
    if (!enabled_) return detach_and_tell(view);
    // Attached again once the whole text is in.
    if (!view.text_whole()) return;

    std::optional<fs::path> path = view.file_path();
    // A file inside the remote copies folder is treated as having no path, so no server is started
    // for it.
    if (path && setup_.remote_copies && text::lies_within(*path, *setup_.remote_copies)) path.reset();
    const std::optional<std::string> language = view.language_id();
    if (!path || !language) return detach_and_tell(view);

    const std::string uri = path_to_uri(*path);
    // LSP forbids a second didOpen without a didClose between, so a view already followed under
    // this URI is left alone.
    if (view.lsp_uri().uri() == uri && documents_.count(uri)) return;
    // Comes before the choice, so the old document is closed even when the new one turns out to
    // have no server.
    detach_view(view);

    // A server switched off and no server at all both leave the status empty. A server that was
    // not found names what to install, with several programs joined by "or". What remains after
    // these is a launch.
    ServerChoice choice = choose_server(*language, overrides_, search_path_);
    if (std::holds_alternative<ServerSwitchedOff>(choice) || std::holds_alternative<NoServer>(choice)) {
        view.status_message.reset();
        notify_listeners();
        return;
    }
    if (auto* missing = std::get_if<ServerNotFound>(&choice)) {
        std::string programs;
        for (const std::string& program : missing->programs) {
            if (!programs.empty()) programs += " or ";
            programs += base::make_valid_utf8(program);
        }
        view.status_message = fmt::format("No language server (install {})", programs);
        notify_listeners();
        return;
    }
    ServerLaunch launch = std::get<ServerLaunch>(std::move(choice));
    const fs::path root = find_workspace_root(*path, launch.root_markers);

    // Checked before the start, because starting is what could run code from the folder. The view
    // isn't attached yet; on_trust_folder calls attach_view again for it.
    if (!is_trust_free(launch) && !config::is_trusted_folder(root)) {
        view.status_message = fmt::format("{} waits until you trust this folder", launch.name);
        // Drops this view's earlier entry along with those of vanished views, so a view waits
        // once, with its newest root.
        std::erase_if(waiting_for_trust_, [&](const Waiting& w) {
            auto other = w.view.lock();
            return !other || other.get() == &view;
        });
        waiting_for_trust_.push_back(Waiting{shared, root});
        // A declined folder silences the banner and nothing else: the view stays in the waiting
        // list and keeps its status message.
        const bool declined = std::any_of(declined_folders_.begin(), declined_folders_.end(),
                                          [&](const fs::path& f) { return text::same_components(f, root); });
        if (!declined) show_trust_banner(view, root, launch.name);
        notify_listeners();
        return;
    }

    auto client = LspClient::start(clients_, launch, root, client_setup());
    if (!client) {
        view.status_message = fmt::format("{} could not start: {}", launch.name, client.error().message);
        notify_listeners();
        return;
    }

    // LSP wants didOpen before any other message about a document, so it goes out before the
    // change handler is connected.
    json text_document = json::object();
    text_document["uri"] = uri;
    text_document["languageId"] = launch.lsp_language_id;
    text_document["version"] = 1;
    text_document["text"] = view.text();
    json params = json::object();
    params["textDocument"] = std::move(text_document);
    (*client)->notify("textDocument/didOpen", std::move(params));

    auto record = std::make_shared<DocumentSync>();
    record->uri = uri;
    record->path = *path;
    record->view = shared;
    record->client = *client;
    // The handler holds the record weakly, so the connection to the view does not keep a closed
    // document's record alive.
    record->changed_handler =
        view.connect_changed([weak = std::weak_ptr<DocumentSync>(record)] { on_buffer_changed(weak); });
    documents_.insert_or_assign(uri, record);

    // detach_view has already emptied the handle, so this assignment closes nothing. If it still
    // held this URI, the assignment would close the document just opened. From here record_of
    // finds the record through it.
    view.lsp_uri() = OpenDocument(weak_from_this(), uri);
    view.status_message.reset();

    // Diagnostics that arrived while the file was not shown are handed to the view once. They are
    // moved out before the erase, which invalidates the iterator, and the loop ends right after.
    for (auto it = closed_diagnostics_.begin(); it != closed_diagnostics_.end(); ++it) {
        if (!text::same_components(it->first, *path)) continue;
        auto kept = std::move(it->second);
        closed_diagnostics_.erase(it);
        view.show_diagnostics(std::move(kept.first), kept.second);
        break;
    }
    notify_listeners();
}

// Empties the handle first, so a second call returns at once. The count of diagnostics left out
// goes together with the marks, since both describe what the view showed.
void LspManager::detach_view(DocumentView& view) {
    auto uri = view.lsp_uri().release();
    if (!uri) return;
    view.clear_diagnostics();
    if (auto path = view.file_path())
        std::erase_if(diagnostics_not_shown_,
                      [&](const auto& entry) { return text::same_components(entry.first, *path); });
    close_document(*uri);
}

void LspManager::close_document(const std::string& uri) {
    auto found = documents_.find(uri);
    if (found == documents_.end()) return;
    // Taken out of the map before the erase, so the record and its client last until didClose is
    // sent.
    std::shared_ptr<DocumentSync> record = std::move(found->second);
    documents_.erase(found);
    // With the timer and the handler stopped, neither can cause a didChange after the didClose.
    // Text still waiting to be sent is dropped.
    record->timer.stop();
    record->changed_handler.disconnect();
    json params = json::object();
    params["textDocument"] = text_document_identifier(uri);
    record->client->notify("textDocument/didClose", std::move(params));
}

std::shared_ptr<DocumentSync> LspManager::record_of(DocumentView& view) const {
    const auto& uri = view.lsp_uri().uri();
    if (!uri) return nullptr;
    return document(*uri);
}

std::shared_ptr<DocumentSync> LspManager::document(const std::string& uri) const {
    auto found = documents_.find(uri);
    return found == documents_.end() ? nullptr : found->second;
}

// Compares files and not URI keys, so the records are walked one by one.
std::shared_ptr<DocumentSync> LspManager::document_for_path(const fs::path& path) const {
    for (const auto& [uri, record] : documents_)
        if (text::same_file(record->path, path)) return record;
    return nullptr;
}

// Sends waiting text before handing out the record. Without it a server would answer a request for
// older text, and its positions would not fit the buffer.
std::shared_ptr<DocumentSync> LspManager::synced_document(DocumentView& view) {
    auto record = record_of(view);
    if (record) flush_did_change(*record);
    return record;
}

void LspManager::did_save(DocumentView& view) {
    // The flush happens even when the checks below find that no didSave is to be sent.
    auto record = synced_document(view);
    if (!record || record->client->state() != ClientState::Running) return;
    if (!record->client->capabilities().save) return;
    json params = json::object();
    params["textDocument"] = text_document_identifier(record->uri);
    record->client->notify("textDocument/didSave", std::move(params));
}

std::shared_ptr<LspClient> LspManager::client_for_view(DocumentView& view) const {
    auto record = record_of(view);
    return record ? record->client : nullptr;
}

// Capabilities come with the server's answer to initialize, so none are given unless the client is
// running.
std::optional<ServerCapabilities> LspManager::capabilities_for_view(DocumentView& view) const {
    auto client = client_for_view(view);
    if (!client || client->state() != ClientState::Running) return std::nullopt;
    return client->capabilities();
}

// On success the server has been sent the current text, so the caller can make its request
// directly. Otherwise the error is a sentence for the user, made of the server's name and the
// feature, as in "NAME cannot rename symbols".
tl::expected<std::shared_ptr<DocumentSync>, std::string> LspManager::check_lsp_feature(DocumentView* view,
                                                                                       LspFeature feature) {
    auto record = view ? synced_document(*view) : nullptr;
    if (record) {
        const LspClient& client = *record->client;
        switch (client.state()) {
            case ClientState::Stopped: return tl::unexpected(fmt::format("{} has stopped", client.name()));
            case ClientState::Starting:
                return tl::unexpected(fmt::format("{} is still starting", client.name()));
            case ClientState::Running: break;
        }
        if (offers(client.capabilities(), feature)) return record;
        return tl::unexpected(fmt::format("{} cannot {}", client.name(), feature_verb(feature)));
    }
    // Switched off says so first: a view that waited for trust before
    // would otherwise name a server that no longer can start.
    if (!enabled_) return tl::unexpected<std::string>("Language servers are turned off in Preferences");
    // attach_view left the reason here, such as a program to install or a folder waiting for
    // trust.
    if (view && view->status_message) return tl::unexpected(*view->status_message);
    return tl::unexpected<std::string>("No language server is following this document");
}

uint64_t LspManager::diagnostics_not_shown(const fs::path& path) const {
    for (const auto& [file, count] : diagnostics_not_shown_)
        if (text::same_components(file, path)) return count;
    return 0;
}

uint64_t LspManager::diagnostics_not_shown() const {
    uint64_t total = 0;
    for (const auto& [file, count] : diagnostics_not_shown_) total += count;
    return total;
}

// The first thing that applies wins: a reason for having no server, the client's state, the
// progress entry at the back of the list, then the counts. A running server with nothing to report
// gives its bare name.
std::optional<std::string> LspManager::status_text(DocumentView* view) const {
    if (!view) return std::nullopt;
    auto record = record_of(*view);
    if (!record) return view->status_message;
    const LspClient& client = *record->client;
    const std::string& name = client.name();
    switch (client.state()) {
        case ClientState::Starting: return fmt::format("{}: starting\u2026", name);
        case ClientState::Stopped: {
            // The reason recorded by the client goes before the newest line of the server's error
            // output, which serves when there is none.
            if (!client.stop_reason().empty())
                return fmt::format("{} stopped: {}", name, client.stop_reason());
            if (auto line = client.stderr_tail().newest()) return fmt::format("{} stopped: {}", name, *line);
            return fmt::format("{} stopped", name);
        }
        case ClientState::Running: break;
    }
    if (!client.progress().empty())
        return fmt::format("{}: {}", name, progress_text(client.progress().back()));
    size_t errors = 0;
    size_t warnings = 0;
    for (const Diagnostic& d : view->diagnostics()) {
        if (d.severity == DiagnosticSeverity::Error) ++errors;
        if (d.severity == DiagnosticSeverity::Warning) ++warnings;
    }
    // With 2 errors, 1 warning and 30 left out, the text is "NAME: 2 errors, 1 warning, 30 more
    // not shown". Other severities are not counted.
    const uint64_t not_shown = record->path.empty() ? 0 : diagnostics_not_shown(record->path);
    if (errors == 0 && warnings == 0 && not_shown == 0) return name;
    std::string counts;
    if (errors) counts = count_text(errors, "error");
    if (warnings) counts += (counts.empty() ? "" : ", ") + count_text(warnings, "warning");
    if (not_shown) counts += (counts.empty() ? "" : ", ") + not_shown_text(not_shown);
    return fmt::format("{}: {}", name, counts);
}

// --- The trust banner -----------------------------------------------------------------

void LspManager::show_trust_banner(DocumentView& view, const fs::path& folder, const std::string& name) {
    // A button may be pressed after the manager is gone, hence the weak pointer. The folder is
    // copied into each choice, as the reference ends with this call.
    std::weak_ptr<LspManager> weak = weak_from_this();
    std::vector<BannerChoice> choices;
    choices.push_back({"Trust Folder", [weak, folder] {
                           if (auto manager = weak.lock()) manager->on_trust_folder(folder);
                       }});
    choices.push_back({"Not Now", [weak, folder] {
                           if (auto manager = weak.lock()) manager->on_not_now(folder);
                       }});
    view.show_banner(
        fmt::format("{} isn't started for {}, because it can run code from the folder. Trust the "
                    "folder if you know where it came from.",
                    name, shown_path(folder)),
        std::move(choices));
}

void LspManager::on_trust_folder(const fs::path& folder) {
    std::error_code error;
    // The folder is remembered with its links resolved, or as given when that fails.
    fs::path canonical = fs::canonical(folder, error);
    if (error) canonical = folder;
    if (auto trusted = config::with_trusted_folder(config::load_trusted_folders(), canonical))
        (void)config::save_trusted_folders(*trusted);

    // Trust is asked again for each declined and waiting folder instead of comparing it with this
    // one, so any other folder that now counts as trusted is released as well.
    std::erase_if(declined_folders_, [](const fs::path& f) { return config::is_trusted_folder(f); });
    std::vector<std::shared_ptr<DocumentView>> released;
    std::erase_if(waiting_for_trust_, [&](const Waiting& w) {
        auto view = w.view.lock();
        if (!view) return true;
        if (!config::is_trusted_folder(w.folder)) return false;
        released.push_back(std::move(view));
        return true;
    });
    // Attached only after the erasing is done, because attach_view itself removes from and adds to
    // waiting_for_trust_.
    for (const auto& view : released) {
        view->hide_banner();
        attach_view(view);
    }
}

void LspManager::on_not_now(const fs::path& folder) {
    // The folder is listed once however often the button is pressed.
    if (std::none_of(declined_folders_.begin(), declined_folders_.end(),
                     [&](const fs::path& f) { return text::same_components(f, folder); }))
        declined_folders_.push_back(folder);
    // Views of the same folder lose their banners together but stay in the waiting list, so trust
    // given later still starts their server.
    std::vector<std::shared_ptr<DocumentView>> hidden;
    for (const Waiting& w : waiting_for_trust_) {
        auto view = w.view.lock();
        if (view && text::same_components(w.folder, folder)) hidden.push_back(std::move(view));
    }
    for (const auto& view : hidden) view->hide_banner();
}

// --- Restart --------------------------------------------------------------------------

std::optional<std::string> LspManager::restart_language_server(const std::shared_ptr<DocumentView>& view) {
    if (!view) return std::nullopt;
    // Comes first, so that attach_view below chooses with the new configuration.
    read_configuration();
    auto record = record_of(*view);
    std::shared_ptr<LspClient> client = record ? record->client : nullptr;
    record.reset();
    // Without a client there is nothing to stop, but a new attempt can succeed, for example after
    // the missing program was installed.
    if (!client) {
        detach_view(*view);
        attach_view(view);
        return status_text(view.get());
    }
    // The client may serve several documents, so all views it follows are gathered, and not just
    // this one. Detaching changes documents_, so it waits until the loop is over.
    std::vector<std::shared_ptr<DocumentView>> followed;
    for (const auto& [uri, r] : documents_) {
        if (r->client != client) continue;
        if (auto v = r->view.lock()) followed.push_back(std::move(v));
    }
    for (const auto& v : followed) detach_view(*v);
    client->shutdown();
    // Removed before the views are attached again, as LspClient::start is given this list and must
    // not find the stopped client in it.
    std::erase(clients_, client);
    client.reset();
    for (const auto& v : followed) attach_view(v);
    return status_text(view.get());
}

// --- Windows and the servers' requests ------------------------------------------------

base::Connection LspManager::connect_window(WindowHooks hooks) {
    auto& windows = *windows_;
    // A window that connects again replaces its earlier entry. Hooks without a window can't be
    // matched and are simply added.
    if (hooks.window)
        std::erase_if(windows, [&](const ConnectedWindow& w) { return w.hooks.window == hooks.window; });
    const uint64_t id = ++next_window_id_;
    // The newest goes to the front, where request_window looks first.
    windows.insert(windows.begin(), ConnectedWindow{id, std::move(hooks)});
    // Removal goes by id and not by window, so ending an old connection leaves a newer entry of
    // the same window in place. The list is held weakly because the connection may outlive the
    // manager.
    return base::Connection([weak = std::weak_ptr<std::vector<ConnectedWindow>>(windows_), id] {
        if (auto list = weak.lock())
            std::erase_if(*list, [id](const ConnectedWindow& w) { return w.id == id; });
    });
}

// Hooks without an open test count as open. A copy is returned, so a hook may connect or
// disconnect windows while it runs.
std::optional<WindowHooks> LspManager::request_window() const {
    for (const ConnectedWindow& w : *windows_) {
        if (!w.hooks.open || w.hooks.open()) return w.hooks;
    }
    return std::nullopt;
}

void LspManager::on_client_changed() {
    notify_listeners();
}

void LspManager::on_server_notification(LspClient& client, ServerNotification notification) {
    if (notification.method != "textDocument/publishDiagnostics") return;
    const json& uri = member(notification.params, "uri");
    const json& list = member(notification.params, "diagnostics");
    if (!uri.is_string() || !list.is_array()) return;
    const auto path = uri_to_path(uri.get<std::string>());
    if (!path) return;
    // The reader read the list already, unless the message came another
    // way; what it passed over past the cap still counts as sent.
    if (!notification.published) notification.published = read_published_list(list);
    std::vector<Diagnostic> diagnostics = std::move(notification.published->diagnostics);
    const std::size_t listed = notification.published->listed;
    // With 5003 listed and 20 passed over, sent is 5023 and read is 5000, so 23 count as not
    // shown. Elements within the first 5000 that could not be read are not among them.
    const std::size_t read = std::min(listed, MAX_KEPT_DIAGNOSTICS);
    const uint64_t sent = uint64_t(listed) + notification.passed_over;
    // A publication replaces the one before, so the old count goes even when nothing is left out
    // now. No entry means zero.
    std::erase_if(diagnostics_not_shown_,
                  [&](const auto& entry) { return text::same_components(entry.first, *path); });
    if (sent > read) diagnostics_not_shown_.emplace(*path, sent - read);
    const PositionEncoding encoding = client.capabilities().position_encoding;

    std::shared_ptr<DocumentView> shown;
    for (const auto& [key, record] : documents_) {
        if (!text::same_file(record->path, *path)) continue;
        // A record whose view is gone doesn't end the search, since another record may stand for
        // the same file.
        if ((shown = record->view.lock())) break;
    }
    if (shown) {
        // An empty list is passed on too, because that is how a server clears its earlier
        // diagnostics.
        shown->show_diagnostics(std::move(diagnostics), encoding);
        notify_listeners();
        return;
    }
    // Kept until attach_view opens the file; an empty list just removes the old entry. The
    // encoding is stored with them, as their columns can't be placed without it.
    std::erase_if(closed_diagnostics_,
                  [&](const auto& entry) { return text::same_components(entry.first, *path); });
    if (!diagnostics.empty())
        closed_diagnostics_.emplace(*path, std::make_pair(std::move(diagnostics), encoding));
    notify_listeners();
}

bool LspManager::show_document_request(LspClient& client, const json& params) {
    const json& uri_value = member(params, "uri");
    if (!uri_value.is_string()) return false;
    const std::string uri = uri_value.get<std::string>();
    // Equality with the boolean means that a missing value or one of another type counts as not
    // external.
    const bool external = member(params, "external") == json(true);
    const auto hooks = request_window();
    const auto path = uri_to_path(uri);
    if (hooks && hooks->show_document && path && !external) {
        std::optional<DocumentPosition> position;
        const json& start = member(member(params, "selection"), "start");
        // Without a readable line there is no position at all, while a missing character means the
        // start of the line.
        if (auto line = read_non_negative(member(start, "line"))) {
            const auto character = read_non_negative(member(start, "character"));
            position =
                DocumentPosition{static_cast<uint32_t>(*line), static_cast<uint32_t>(character.value_or(0)),
                                 client.capabilities().position_encoding};
        }
        return hooks->show_document(*path, position);
    }
    // An address that names a local file never gets here, even when the server asks for an
    // external program; it is refused below.
    if (!path && is_web_page(uri) && launch_uri) return launch_uri(uri);
    log().info("Not showing {} for a language server: only web pages and files are shown", uri);
    return false;
}

EditApplied LspManager::apply_edit_request(LspClient& client, const json& edit) {
    // The window is chosen when the request comes, without regard to which client sent it; the
    // hook is given the client.
    const auto hooks = request_window();
    if (!hooks || !hooks->apply_edits)
        return tl::unexpected(std::string("no window is open to make the changes in"));
    return hooks->apply_edits(client, edit);
}

}  // namespace tessarin::lsp
