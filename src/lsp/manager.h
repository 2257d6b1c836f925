#pragma once
// The language-server manager of the main thread. It starts no server: it
// keeps its on/off switch, its listeners and the window that receives server
// requests.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::lsp {

class LspManager {
public:
    // Called with the new state after the switch changed.
    using EnabledListener = std::function<void(bool)>;
    // Called after diagnostics changed; returns false once it wants no more calls.
    using DiagnosticsListener = std::function<bool()>;

    bool enabled() const { return enabled_; }
    // The language-server switch: nothing when it equals the stored state;
    // off detaches the open views and shuts every server down first.
    void set_enabled(bool on);
    void add_enabled_listener(EnabledListener listener);

    // Stub: will ask every running server to stop.
    void shutdown_all();
    // Stub: will attach the view's document to its server.
    void attach_view(TessarinEditorView* view);
    // Stub: will forget the view's document.
    void detach_view(TessarinEditorView* view);
    // Closes a document with its server; an unknown address changes nothing.
    void close_document(const std::string& uri);
    // The server state shown for a view; none while no server follows it.
    std::optional<std::string> status_text(TessarinEditorView* view) const;

    // The window (held weakly) that receives the servers' requests to show a
    // document and to apply edits.
    void connect_window(GtkWindow* window) { window_.set(window); }
    base::Ref<GtkWindow> connected_window() const { return window_.lock(); }

    void add_diagnostics_listener(DiagnosticsListener listener);
    // Runs the diagnostics listeners, dropping those that ask to be dropped.
    void notify_diagnostics_changed();

private:
    bool enabled_ = true;
    std::vector<EnabledListener> enabled_listeners_;
    std::vector<DiagnosticsListener> diagnostics_listeners_;
    base::WeakRef<GtkWindow> window_;
};

// The manager of the calling thread, made on first use.
LspManager& lsp_manager();

}  // namespace tessarin::lsp
