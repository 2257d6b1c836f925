/*
 * Ties the local copies of remote documents to the locations they came from. Each window gets two
 * openers that share is_orphan_copy as their dividing line, so a location is claimed by one of
 * them at most: the first rebuilds a URI from the copy's path under remote_copies_dir, the second
 * takes the location's address as it is. Both end in open_location. Each document with a view also
 * gets a save listener, which looks up the remote document for the saved path and hands the file
 * to send_to_server.
 */
#include "ui/remote/remote_openers.h"

#include <glib.h>

#include <climits>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "text/paths.h"
#include "ui/remote/remote.h"
#include "ui/remote/remote_documents.h"
#include "ui/window/openers.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

// The components of `path` after `folder` when `path` lies inside it.
std::optional<std::vector<std::string>> components_below(const fs::path& path, const fs::path& folder) {
    // Whole components are compared, so /a/bc is not below /a/b. The folder itself counts as
    // inside and gives an empty list, which is different from no value.
    auto inner = text::path_components(path);
    auto outer = text::path_components(folder);
    if (inner.size() < outer.size()) return std::nullopt;
    for (size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return std::nullopt;
    return std::vector<std::string>(inner.begin() + static_cast<std::ptrdiff_t>(outer.size()), inner.end());
}

// A decimal number fitting a signed 32-bit integer, with an optional sign.
std::optional<int> parse_port(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked at each digit, so value cannot overflow however long the text is. One above
        // INT_MAX is let through for the sign: -2147483648 is accepted, while 2147483648 without a
        // minus is turned down by the range test below.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

// A copy that no remote document of this process stands for: the remote
// copy opener's, or nobody's (then it opens as a plain file), never the
// GVfs opener's.
bool is_orphan_copy(TessarinMainWindow* window, const fs::path& path) {
    return !path.empty() && components_below(path, remote_copies_dir()) &&
           !remote_document(GTK_WIDGET(window), path);
}

// The location an orphan copy goes back to.
std::optional<std::string> location_of_orphan_copy(const fs::path& path) {
    auto below = components_below(path, remote_copies_dir());
    if (!below) return std::nullopt;
    fs::path relative;
    for (auto& part : *below) relative /= part;
    return remote_location_of_copy(relative);
}

// The listener of each view's saves; a view that moves to another window
// is heard once.
const base::ObjectSlot<base::Connection> SEND_ON_SAVE{"tessarin-remote-send-on-save"};

void attach(WindowShell& shell) {
    TessarinMainWindow* window = shell.main_window();
    add_opener(window, Opener{
                           .name = "remote copy",
                           .priority = REMOTE_COPY_PRIORITY,
                           .only_under = remote_copies_dir(),
                           .only_kinds = {},
                           .claims =
                               [window](const Location& location) {
                                   // A copy whose path gives no URI is not claimed, so open has a
                                   // location to go to.
                                   return is_orphan_copy(window, location.path) &&
                                          location_of_orphan_copy(location.path).has_value();
                               },
                           .open =
                               [](TessarinMainWindow* w, const Location& location) {
                                   if (auto uri = location_of_orphan_copy(location.path))
                                       open_location(w, *uri);
                               },
                       });
    add_opener(window, Opener{
                           .name = "GVfs location",
                           .priority = GVFS_PRIORITY,
                           .only_under = std::nullopt,
                           .only_kinds = {},
                           .claims =
                               [window](const Location& location) {
                                   return location.address.has_value() &&
                                          !is_orphan_copy(window, location.path);
                               },
                           .open = [](TessarinMainWindow* w,
                                      const Location& location) { open_location(w, *location.address); },
                       });
}

void attach_document(WindowShell&, editor::Document& document) {
    auto view = document.view();
    if (!view) return;
    // The listener holds the view weakly: it does not keep it alive, and does nothing once it is
    // gone.
    base::WeakRef<TessarinEditorView> weak(view.get());
    SEND_ON_SAVE.get(view.get()) = document.saved.connect([weak, &document] {
        auto v = weak.lock();
        if (!v || !document.file_path) return;
        // Read at each save, so a document saved under another name is looked up by its present
        // path.
        const fs::path path = *document.file_path;
        if (auto remote = remote_document(GTK_WIDGET(v.get()), path))
            send_to_server(v.get(), path, false, *remote);
    });
}

}  // namespace

std::filesystem::path remote_copies_dir() {
    return remote_state_dir();
}

// For example sftp/me@box:2222/srv/a.txt gives scheme sftp, user me, host box, port 2222 and path
// /srv/a.txt.
std::optional<std::string> remote_location_of_copy(const std::filesystem::path& relative) {
    std::vector<std::string> parts;
    for (const auto& part : text::path_components(relative)) parts.push_back(base::make_valid_utf8(part));
    if (parts.size() < 3) return std::nullopt;
    const std::string& scheme = parts[0];
    std::string_view authority = parts[1];
    std::optional<std::string> user;
    std::string_view host_part = authority;
    // The last @ divides user from host, so a user name with an @ of its own stays whole.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        user = std::string(authority.substr(0, at));
        host_part = authority.substr(at + 1);
    }
    std::string_view host = host_part;
    int port = -1;
    if (host_part == "_") {
        host = {};
    } else if (auto colon = host_part.rfind(':'); colon != std::string_view::npos) {
        std::string_view before = host_part.substr(0, colon);
        // The text after the last colon is a port only when the rest is a plain name or a
        // bracketed address. [::1]:22 gives host [::1] and port 22; in fe80::1 the part before
        // still holds a colon and has no closing bracket, so the whole is the host.
        bool plain_host = before.find(':') == std::string_view::npos || before.ends_with(']');
        if (auto number = parse_port(host_part.substr(colon + 1)); plain_host && number) {
            host = before;
            port = *number;
        }
    }
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    std::string path;
    for (size_t i = 2; i < parts.size(); ++i) path += "/" + parts[i];
    // A URI has no room for a port outside this range; such a folder
    // names no location and is opened as a plain file.
    if (port < -1 || port > 65535) return std::nullopt;
    // host is a view into parts[1] and may end before a terminator, so GLib needs this copy. With
    // no flags set GLib percent-encodes the parts, which is why they are passed as plain text.
    const std::string host_text(host);
    char* uri = g_uri_join(G_URI_FLAGS_NONE, scheme.c_str(), user ? user->c_str() : nullptr,
                           host_text.c_str(), port, path.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    return base::take_string(uri);
}

Feature remote_openers_feature() {
    return Feature{"remote-openers", attach, nullptr, attach_document};
}

}  // namespace tessarin::ui
