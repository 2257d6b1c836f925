#pragma once
// The language-server manager. The application object owns one and serves
// every window with it. It starts no server: it keeps its on/off switch, its
// events and the windows that may receive server requests.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/result.h"
#include "base/signal.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::lsp {

class LspManager;

// The features a user starts that need the document's server.
enum class LspFeature { Definitions, References, QuickFixes, Rename, Format, SignatureHints, Outline };

// The verb of a feature in "{server} cannot {verb}": "find definitions",
// "outline documents" and so on.
std::string_view feature_verb(LspFeature feature);

// The server that can answer a feature for a view.
struct FeatureServer {
    std::string name;
};

// A document open with its server, held by the view that shows it. Closing
// the handle (or destroying it) closes the document with the server, while
// the manager still exists; the view needs nothing else of the manager.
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

private:
    std::weak_ptr<LspManager> manager_;
    std::optional<std::string> uri_;
};

class LspManager : public std::enable_shared_from_this<LspManager> {
public:
    bool enabled() const { return enabled_; }
    // The language-server switch: nothing when it equals the stored state;
    // off detaches the open views and shuts every server down first, then
    // `enabled_changed` tells its listeners the new state.
    void set_enabled(bool on);
    base::Signal<bool> enabled_changed;

    // Stub: will ask every running server to stop.
    void shutdown_all();
    // Stub: will attach the view's document to its server.
    void attach_view(TessarinEditorView* view);
    // Stub: will forget the view's document.
    void detach_view(TessarinEditorView* view);
    // The handle a view keeps for a document opened with its server. Only a
    // manager owned by a shared_ptr can hand one out.
    OpenDocument open_document(std::string uri);
    // Closes a document with its server; an unknown address changes nothing.
    void close_document(const std::string& uri);
    // Whether the server following the view can answer the feature now; else
    // the message to show: "Language servers are turned off in Preferences"
    // while they are off, "No language server is following this document"
    // while no server follows the view.
    tl::expected<FeatureServer, std::string> check_lsp_feature(TessarinEditorView* view,
                                                               LspFeature feature) const;

    // The server state shown for a view; none while no server follows it.
    std::optional<std::string> status_text(TessarinEditorView* view) const;

    // A window that may receive the servers' requests to show a document
    // and to apply edits, held weakly until the handle ends. The newest
    // registration counts as the most recently active window.
    [[nodiscard]] base::Connection register_window(GtkWindow* window);
    // A registered window became active: it receives the requests from now on.
    void window_activated(GtkWindow* window);
    // The registered window that receives the servers' requests: the active
    // one, else the one active most recently; null when none is registered.
    base::Ref<GtkWindow> request_window() const;

    // Heard after diagnostics changed.
    base::Signal<> diagnostics_changed;

private:
    struct Registered {
        std::uint64_t id = 0;
        base::WeakRef<GtkWindow> window;
    };
    using Windows = std::vector<Registered>;

    bool enabled_ = true;
    std::uint64_t next_window_id_ = 0;
    // Most recently active first; shared with the handles so that a handle
    // outliving the manager finds nothing to remove.
    std::shared_ptr<Windows> windows_ = std::make_shared<Windows>();
};

}  // namespace tessarin::lsp
