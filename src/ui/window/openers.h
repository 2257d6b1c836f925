#pragma once
// How a path becomes whatever opens it. The window core knows no kind of
// path but folders: each feature that owns a kind (project files, copies of
// remote documents, paths inside GVfs mounts, plain local files) registers
// an Opener on each window it attaches to, and open_path hands the path to
// the most urgent opener that claims it. The path is looked at once, in
// make_location, and every opener reads that one Location.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

enum class LocationKind {
    File,     // a regular file (links followed)
    Folder,   // a folder (links followed)
    Other,    // something else that exists: a device, a pipe, a socket
    Missing,  // nothing there, or nothing this process may look at
    Address,  // a location with no local path ("sftp://host/file")
};

struct Location {
    // Empty for an Address.
    std::filesystem::path path;
    LocationKind kind = LocationKind::Missing;
    // The location GIO maps the path back to when the path lies inside a
    // GVfs mount, or the address itself for an Address; none for a plain
    // local path.
    std::optional<std::string> address;
    // A File's size when it was looked at; 0 for any other kind. It decides
    // how the file is read, never how much of it.
    uint64_t size = 0;
};

// The location of a local path: one stat, and GIO's mapping only for a path
// with a "gvfs" component.
Location make_location(const std::filesystem::path& path);
// A location given by its address alone.
Location make_address_location(const std::string& address);

struct Opener {
    std::string name;
    // Higher first; openers of the same priority in registration order.
    int priority = 0;
    // Cheap filters, tested before `claims`: an opener whose filters do not
    // pass is never asked. `only_under`: only paths inside that folder
    // (component by component). `only_kinds`: only locations of these kinds.
    std::optional<std::filesystem::path> only_under;
    std::vector<LocationKind> only_kinds;
    // Whether the opener takes this location; null takes every location the
    // filters let through.
    std::function<bool(const Location&)> claims;
    std::function<void(TessarinMainWindow*, const Location&)> open;
};

// The openers of one window, most urgent first.
class Openers {
public:
    void add(Opener opener);
    // The opener that takes the location, or null when none does.
    const Opener* choose(const Location& location) const;
    const std::vector<Opener>& all() const { return openers_; }

private:
    std::vector<Opener> openers_;
};

// The window's openers; made on first use with the window core's own: a
// folder becomes the sidebar's root (priority FOLDER_PRIORITY).
Openers& openers_of(TessarinMainWindow* window);
// Adds a feature's opener to the window's.
void add_opener(TessarinMainWindow* window, Opener opener);

// The priorities of the registered openers, in the order they are asked.
inline constexpr int PROJECT_FILE_PRIORITY = 100;
inline constexpr int FOLDER_PRIORITY = 90;
inline constexpr int REMOTE_COPY_PRIORITY = 80;
inline constexpr int GVFS_PRIORITY = 70;
inline constexpr int LOCAL_FILE_PRIORITY = 0;

// Opens whatever the path names in the window: a project file, a folder, the
// local copy of a remote document, a path inside a GVfs mount, or a local
// file, each through the opener its feature registered. Failures are shown
// to the user, never returned.
void open_path(TessarinMainWindow* window, const std::filesystem::path& path);

// Opens a location that has no local path (a file a chooser picked on a
// remote server) through the opener that claims its address.
void open_uri(TessarinMainWindow* window, const std::string& uri);

}  // namespace tessarin::ui
