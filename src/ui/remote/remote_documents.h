#pragma once
// The records behind remote documents, kept by the application's services:
// which local copies stand for which locations, what was last synced, the
// copies folder, the recent locations, and fetching a location into its
// copy. Nothing here knows a window; the window's flows are ui/remote/remote.h.
//
// A location may carry a password ("sftp://user:secret@host/..."). It is
// handed to GIO for the mount and nowhere else: what is stored, logged or
// shown is the location without it.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/signal.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// What the program knows of a copy that stands for a remote file: its
// location (password removed) and the server's entity tag of the version
// last downloaded or sent, if the server gave one.
struct RemoteDocument {
    std::string uri;
    std::optional<std::string> etag;

    bool operator==(const RemoteDocument&) const = default;
};

// What was last downloaded into a copy or sent from it; `hash` is the
// content_hash of those bytes.
struct Synced {
    std::string uri;
    std::optional<std::string> etag;
    std::uint64_t hash = 0;

    bool operator==(const Synced&) const = default;
};

// The records of the copies that stand for remote documents, kept by the
// application's services: a copy stays remote for the application's life,
// as records are never removed. Paths are compared component by component.
class RemoteDocuments {
public:
    std::optional<RemoteDocument> find(const std::filesystem::path& copy) const;
    void set(const std::filesystem::path& copy, RemoteDocument document);

    // Heard with the view a remote operation was for and the text to show
    // about it ("Sent notes.txt").
    base::Signal<TessarinEditorView*, const std::string&> status;

private:
    std::map<std::vector<std::string>, RemoteDocument> documents_;
};

// Copy path (as text) to what was last synced, as kept in synced.json.
using SyncedMap = std::map<std::string, Synced>;

// A GIO failure kept as a value: its domain, code and message.
struct GioFailure {
    GQuark domain = 0;
    int code = 0;
    std::string message;

    static GioFailure from(const GError* error);
    static GioFailure io(GIOErrorEnum code, std::string message);
    bool is(GIOErrorEnum io_code) const { return domain == G_IO_ERROR && code == io_code; }
};

// --- Locations -------------------------------------------------------------------

// The location with any password in its user information taken out:
// "sftp://bob:secret@host/x" gives "sftp://bob@host/x", as GLib's URI parser
// reads it. A '/', '?' or '#' typed unescaped in a password ends the
// authority for that parser, so when an '@' follows past that point (or the
// parser cannot read the location at all) everything from the ':' after the
// user to the last '@' goes: no part of a password is ever kept, at the cost
// of a path with an '@' in it. "user:password@host:path" loses its password
// the same way. Anything else comes back unchanged.
std::string location_without_password(std::string_view location);

// A text that may quote the location (a message from GIO, say) with its
// password taken out, whichever way the location is read: the location
// itself becomes location_without_password's, "user:password" the user, and
// the password, as written or percent-decoded, whole or in the pieces a '/',
// '?', '#' or '@' cuts it into, becomes "***" (one or two characters only
// where they stand apart from letters and digits).
std::string without_password_in(std::string text, const std::string& location);

// How messages name a location: its base name, "{name} on {host}" when it
// has a host. Never carries a password.
std::string location_display_name(const std::string& location);

// The text shown for a failed remote operation on `location`.
std::string remote_error_text(const std::string& location, const GioFailure& failure);

// --- Copies ------------------------------------------------------------------------

// The folder holding the copies: "remote" in the cache folder, or in a
// "tessarin" folder of the temporary folder (TMPDIR, else /tmp) when there is
// no cache folder.
std::filesystem::path remote_state_dir();

// Creates the copies folder with mode 0700. When it lies in the shared
// temporary folder, the "tessarin" folder and the copies folder must each be
// a real folder of this user with mode 0700 (or be created so), since anyone
// could have made them there first.
base::Status prepare_remote_state_dir();
// The same for a given cache folder (none: the fallback inside `tmp`);
// gives the copies folder.
base::Result<std::filesystem::path> make_remote_state_dir(const std::optional<std::filesystem::path>& cache,
                                                          const std::filesystem::path& tmp);

// Where the copy of a location lives: the copies folder, the scheme, the
// authority (user without password, host, port), then the location's path
// components without "." and "..". None for a location that does not parse
// or whose authority would be "." or "..".
std::optional<std::filesystem::path> remote_copy_path(const std::string& location);

// Writes a file inside the copies folder through ".{name}.tessarin-part"
// beside it (mode 0600, fsync, rename), creating the copies folder and the
// target's folder with mode 0700. The previous file is untouched on failure.
base::Status write_atomically(const std::filesystem::path& target, std::string_view bytes);

// synced.json's text: an object of copy paths to {"uri", "etag", "hash"}.
// A missing "uri" or "hash", a member given twice or a wrong type fails.
base::Result<SyncedMap> parse_synced(std::string_view text);
// The file's map; empty when it is missing, unreadable or invalid.
SyncedMap load_synced();
// Notes that `bytes` were downloaded into or sent from the copy. A failure
// to write synced.json is only logged.
void record_sent(const std::filesystem::path& copy, const std::string& location,
                 const std::optional<std::string>& etag, std::string_view bytes);
// The same with the content_hash of the bytes already known.
void record_sent_hash(const std::filesystem::path& copy, const std::string& location,
                      const std::optional<std::string>& etag, std::uint64_t hash);

// --- Recent locations --------------------------------------------------------------

// `recent_locations.json` in the configuration folder; its error without one.
base::Result<std::filesystem::path> recent_locations_path();
// Newest first; empty when the file is missing, unreadable or not an array
// of strings.
std::vector<std::string> load_recent_locations();
// Puts the location (password removed) first, keeping 12. Failures are
// ignored: the list is a convenience.
void remember_location(const std::string& location);

// --- Shared with the window's flows --------------------------------------------

// The scheme of a location that GIO reaches through GVfs: the text before
// "://" when it is neither empty nor "file".
std::optional<std::string> remote_scheme(std::string_view location);

// The location a copy is fetched from and sent back to: only a password
// taken out, as GLib's URI parser reads it.
std::string uri_without_password(const std::string& location);

// GIO's asynchronous calls take a C callback: on_gio_ready with
// gio_ready_data(callable) as its data runs the callable once and frees it;
// it counts as work in flight until then.
using GioReady = std::function<void(GObject*, GAsyncResult*)>;
void on_gio_ready(GObject* source, GAsyncResult* result, gpointer data);
gpointer gio_ready_data(GioReady ready);

// Takes the error and gives it as a value.
GioFailure gio_failure_of(GError* error);

// The entity tag the server reports for the file now; none when it gives
// none or the query fails.
void query_etag(GFile* file, std::function<void(std::optional<std::string>)> done);

// --- Fetching ----------------------------------------------------------------------

enum class FetchOutcome {
    // The server's bytes are in the copy.
    Fetched,
    // The copy holds changes that never reached the server and was kept.
    Kept,
};

struct Fetched {
    FetchOutcome outcome = FetchOutcome::Fetched;
    std::filesystem::path copy;
};

using FetchResult = tl::expected<Fetched, GioFailure>;

// Downloads the file into its copy and records it in `documents`. With
// `keep_unsent`, a copy whose bytes differ from what was last synced is left
// alone (Kept). `done` runs on the main loop.
void fetch_remote_copy(std::shared_ptr<RemoteDocuments> documents, GFile* file, bool keep_unsent,
                       std::function<void(FetchResult)> done);

// --- The application's record -------------------------------------------------------

// The remote documents of every window of an application; null for an
// application without services.
std::shared_ptr<RemoteDocuments> remote_documents_service(GApplication* app);
// Those of the application of the widget's window; null outside one.
std::shared_ptr<RemoteDocuments> remote_documents_of(GtkWidget* widget);

}  // namespace tessarin::ui
