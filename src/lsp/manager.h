#pragma once
// The language-server manager: the one owner, on the main thread, of what
// ties documents to their servers. It chooses a document's server
// (lsp/servers.h), holds it back in a folder nobody trusted, starts or
// reuses the server's client, keeps the server's copy of the text in step
// by sending the whole text after a pause in typing, keeps the diagnostics
// of files no view shows, says what a view's server is doing, and hands
// the servers' requests to the window the user worked in last. The
// application object owns one and serves every window with it.
//
// Views come in through DocumentView, which the editor implements per view,
// and windows through WindowHooks, which each window gives.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/main_loop.h"
#include "base/result.h"
#include "base/signal.h"
#include "lsp/client.h"
#include "lsp/protocol.h"
#include "lsp/servers.h"

namespace tessarin::lsp {

class LspManager;

// The whole text goes to the server this long after the last edit of a run.
inline constexpr guint CHANGE_DELAY_MS = 250;

// A document attached to its server, held by the view that shows it: its
// `lsp_uri`. Ending the handle (or destroying it) closes the document with
// the server, while the manager still exists.
class OpenDocument {
public:
    OpenDocument() = default;
    OpenDocument(std::weak_ptr<LspManager> manager, std::string uri)
        : manager_(std::move(manager)), uri_(std::move(uri)) {}
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;
    OpenDocument(OpenDocument&& other) noexcept;
    OpenDocument& operator=(OpenDocument&& other) noexcept;
    ~OpenDocument() { close(); }

    // The document's address; none once closed.
    const std::optional<std::string>& uri() const { return uri_; }
    void close();
    // The address, leaving the handle empty without closing anything.
    std::optional<std::string> release();

private:
    std::weak_ptr<LspManager> manager_;
    std::optional<std::string> uri_;
};

// One button of a banner under a view.
struct BannerChoice {
    std::string label;
    std::function<void()> action;
};

// A view of a document as the manager sees it; the editor gives one per
// view, and the manager holds it weakly.
class DocumentView {
public:
    virtual ~DocumentView() = default;

    // None for an untitled document.
    virtual std::optional<std::filesystem::path> file_path() const = 0;
    // The buffer's GtkSourceView language id; none without a language or a
    // text widget.
    virtual std::optional<std::string> language_id() const = 0;
    virtual std::string text() const = 0;
    // The line (from 0) without its line end; empty past the end.
    virtual std::string line_text(uint32_t line) const = 0;
    // False while the file is still being read into the view: a server
    // never gets half a file.
    virtual bool text_whole() const = 0;
    // Heard after every edit of the text.
    [[nodiscard]] virtual base::Connection connect_changed(std::function<void()> listener) = 0;
    // The address the document is attached under.
    virtual OpenDocument& lsp_uri() = 0;

    // The diagnostics the server published for the document, replacing the
    // earlier ones.
    virtual void show_diagnostics(std::vector<Diagnostic> diagnostics, PositionEncoding encoding) = 0;
    virtual void clear_diagnostics() = 0;
    virtual const std::vector<Diagnostic>& diagnostics() const = 0;

    virtual void show_banner(const std::string& message, std::vector<BannerChoice> choices) = 0;
    virtual void hide_banner() = 0;

    // Why no server follows the view; none when there is nothing to say.
    std::optional<std::string> status_message;
};

// The manager's record of one attached document. The document map owns it;
// the change listener and the debounce timer hold it weakly.
struct DocumentSync {
    std::string uri;
    std::filesystem::path path;
    std::weak_ptr<DocumentView> view;
    std::shared_ptr<LspClient> client;
    base::Timeout timer;
    base::Connection changed_handler;
    // The version last sent: 1 with didOpen, one more with each didChange.
    int32_t version = 1;
    bool pending_change = false;
};

// Sends the pending change now with the whole text and the next version;
// nothing when no change is pending. The pending timer is stopped.
void flush_did_change(DocumentSync& document);
// The buffer's change listener: marks the change pending and restarts the
// 250 ms timer.
void on_buffer_changed(const std::weak_ptr<DocumentSync>& document);
void flush_timer_fired(const std::weak_ptr<DocumentSync>& document);

// The features a user starts that need the document's server.
enum class LspFeature : uint8_t {
    Definition,
    References,
    Rename,
    Formatting,
    CodeActions,
    SignatureHelp,
    DocumentSymbols,
};

// The verb of a feature in "{server} cannot {verb}".
std::string_view feature_verb(LspFeature feature);
// Whether the server announced the feature.
bool offers(const ServerCapabilities& capabilities, LspFeature feature);

// A place a server names in a document: a line from 0 and a column in the
// server's encoding.
struct DocumentPosition {
    uint32_t line = 0;
    uint32_t character = 0;
    PositionEncoding encoding = PositionEncoding::Utf16;
    bool operator==(const DocumentPosition&) const = default;
};

// What a window does for the servers. The manager hands requests to the
// window connected or activated last that is still open.
struct WindowHooks {
    // Which window; connecting the same window again brings it first.
    const void* window = nullptr;
    // Whether the window is still open.
    std::function<bool()> open;
    // Opens the file through the go-back history, at the place when one is
    // given; true when the file is the window's current document.
    std::function<bool(const std::filesystem::path& path, std::optional<DocumentPosition> position)>
        show_document;
    // Applies a workspace edit of the client whole, or none of it and says
    // why.
    std::function<EditApplied(LspClient& client, const nlohmann::json& edit)> apply_edits;
};

// What the manager is made with.
struct ManagerSetup {
    // language_servers.toml; none reads no overrides.
    std::optional<std::filesystem::path> overrides_file;
    // The folder of local copies of remote documents, which no server
    // follows.
    std::optional<std::filesystem::path> remote_copies;
    // The program's version, announced to servers.
    std::string client_version;
};

// language_servers.toml in the configuration folder; none without one.
std::optional<std::filesystem::path> server_overrides_path();

class LspManager : public std::enable_shared_from_this<LspManager> {
public:
    explicit LspManager(ManagerSetup setup = {});
    LspManager(const LspManager&) = delete;
    LspManager& operator=(const LspManager&) = delete;

    bool enabled() const { return enabled_; }
    // Nothing when it equals the stored state. Off detaches every attached
    // view and shuts every server down; both tell the listeners. Switching
    // on leaves attaching the open views to the caller.
    void set_enabled(bool on);
    // Stops every client; the documents keep their stopped client.
    void shutdown_all();
    // The clients started and their servers' groups, for the end of the
    // program (shutdown_all_clients).
    const std::shared_ptr<ClientRegistry>& client_registry() const { return registry_; }

    // Attaches the view's document to its server, or says in the view's
    // status_message why none follows it. Nothing when the document is
    // attached under the same address already.
    void attach_view(const std::shared_ptr<DocumentView>& view);
    // Closes the view's document with its server and clears its
    // diagnostics; its status_message stays.
    void detach_view(DocumentView& view);
    // Closes the document with its server; a change still pending is
    // dropped. An unknown address changes nothing.
    void close_document(const std::string& uri);
    // The view's record after its pending change was sent; none when no
    // server follows the view.
    std::shared_ptr<DocumentSync> synced_document(DocumentView& view);
    // Sends "textDocument/didSave" when the view's server asks for it.
    void did_save(DocumentView& view);

    // The client following the view, in any state.
    std::shared_ptr<LspClient> client_for_view(DocumentView& view) const;
    // The capabilities of the running client following the view.
    std::optional<ServerCapabilities> capabilities_for_view(DocumentView& view) const;
    // The view's record when its running server offers the feature (after
    // its pending change was sent); otherwise the sentence that says why not.
    tl::expected<std::shared_ptr<DocumentSync>, std::string> check_lsp_feature(DocumentView* view,
                                                                               LspFeature feature);

    // What the status bar shows for the view's server; none when nothing.
    std::optional<std::string> status_text(DocumentView* view) const;

    // Heard after diagnostics or a server's state changed. A listener
    // connected during an emission is first heard at the next one.
    base::Signal<> listeners;
    void notify_listeners();

    // The buttons of the trust banner.
    void on_trust_folder(const std::filesystem::path& folder);
    void on_not_now(const std::filesystem::path& folder);

    // Reads language_servers.toml and PATH again, closes the view's
    // server's documents, stops the server and attaches them again (to a
    // new one); a view no server follows is attached again. Gives the
    // view's new status text.
    std::optional<std::string> restart_language_server(const std::shared_ptr<DocumentView>& view);

    // Makes the window the target of the servers' requests, first before
    // every other; the handle ends its part.
    [[nodiscard]] base::Connection connect_window(WindowHooks hooks);

    // What the clients hand over.
    void on_server_notification(LspClient& client, ServerNotification notification);
    void on_client_changed();
    bool show_document_request(LspClient& client, const nlohmann::json& params);
    EditApplied apply_edit_request(LspClient& client, const nlohmann::json& edit);

    // Opens a web page in the desktop's browser; replaceable for tests.
    std::function<bool(const std::string& uri)> launch_uri;

    const LspClients& clients() const { return clients_; }
    const Overrides& overrides() const { return overrides_; }
    const std::vector<std::filesystem::path>& search_path() const { return search_path_; }
    // Diagnostics kept for files no attached view shows.
    const std::map<std::filesystem::path, std::pair<std::vector<Diagnostic>, PositionEncoding>>&
    closed_diagnostics() const {
        return closed_diagnostics_;
    }
    // The diagnostics the last publication for the file had past
    // MAX_KEPT_DIAGNOSTICS; 0 when none.
    uint64_t diagnostics_not_shown(const std::filesystem::path& path) const;
    // The same for every file.
    uint64_t diagnostics_not_shown() const;
    // The record attached under the address; null when none.
    std::shared_ptr<DocumentSync> document(const std::string& uri) const;
    // The first record for the same file (text::same_file); null when none.
    std::shared_ptr<DocumentSync> document_for_path(const std::filesystem::path& path) const;
    void set_client_version(std::string version) { setup_.client_version = std::move(version); }

private:
    struct Waiting {
        std::weak_ptr<DocumentView> view;
        std::filesystem::path folder;
    };
    struct ConnectedWindow {
        uint64_t id = 0;
        WindowHooks hooks;
    };

    void read_configuration();
    void detach_and_tell(DocumentView& view);
    void show_trust_banner(DocumentView& view, const std::filesystem::path& folder, const std::string& name);
    ClientSetup client_setup();
    std::shared_ptr<DocumentSync> record_of(DocumentView& view) const;
    // The hooks of the last connected window still open.
    std::optional<WindowHooks> request_window() const;

    ManagerSetup setup_;
    LspClients clients_;
    std::shared_ptr<ClientRegistry> registry_ = std::make_shared<ClientRegistry>();
    std::vector<std::filesystem::path> search_path_;
    std::vector<Waiting> waiting_for_trust_;
    std::vector<std::filesystem::path> declined_folders_;
    std::map<std::string, std::shared_ptr<DocumentSync>> documents_;
    std::map<std::filesystem::path, std::pair<std::vector<Diagnostic>, PositionEncoding>> closed_diagnostics_;
    std::map<std::filesystem::path, uint64_t> diagnostics_not_shown_;
    // Most recently connected first; shared with the handles, so a handle
    // outliving the manager finds nothing to remove.
    std::shared_ptr<std::vector<ConnectedWindow>> windows_ = std::make_shared<std::vector<ConnectedWindow>>();
    uint64_t next_window_id_ = 0;
    Overrides overrides_;
    bool enabled_ = true;
};

}  // namespace tessarin::lsp
