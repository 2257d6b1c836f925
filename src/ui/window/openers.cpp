/*
 * Turns a path or an address into a Location and hands it to the first opener of the window that
 * accepts it. open_path and open_uri differ in how they build the Location; both then go through
 * open_location_with, which asks the window's list in its sorted order. That list is attached to
 * the window and already holds the folder opener when it is first reached. When no opener accepts,
 * nothing happens.
 */
#include "ui/window/openers.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/gobject.h"
#include "base/log.h"
#include "text/paths.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"

namespace fs = std::filesystem;

namespace tessarin::ui {

namespace {

// The target open_path always logged under, which users name in TESSARIN_LOG.
TESSARIN_LOGGER(log, "tessarin::ui::window::openers");

// A last component named gvfs is not enough: /home/me/gvfs has no "/gvfs/" in its text and gives
// false, while /run/user/1000/gvfs/x gives true.
bool has_gvfs_component(const fs::path& path) {
    for (const auto& part : path)
        if (part == "gvfs") return path.native().find("/gvfs/") != std::string::npos;
    return false;
}

// The location GIO maps a path inside a GVfs mount back to; none when it is
// a plain local file.
std::optional<std::string> gvfs_address(const fs::path& path) {
    auto file = base::adopt_ref(g_file_new_for_path(path.c_str()));
    std::string uri = base::take_string(g_file_get_uri(file.get()));
    auto sep = uri.find("://");
    if (sep == std::string::npos || sep == 0 || std::string_view(uri).substr(0, sep) == "file")
        return std::nullopt;
    return uri;
}

// Whole components are compared, so /a/bc is not under /a/b, and a folder lies under itself. The
// size test must come first: std::equal reads as many items from inner as outer has.
bool lies_under(const fs::path& path, const fs::path& folder) {
    auto inner = text::path_components(path);
    auto outer = text::path_components(folder);
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool filters_pass(const Opener& opener, const Location& location) {
    if (!opener.only_kinds.empty() && std::find(opener.only_kinds.begin(), opener.only_kinds.end(),
                                                location.kind) == opener.only_kinds.end())
        return false;
    // An Address has an empty path, so an opener limited to a folder never gets one.
    if (opener.only_under && (location.path.empty() || !lies_under(location.path, *opener.only_under)))
        return false;
    return true;
}

Opener folder_opener() {
    return Opener{
        .name = "folder",
        .priority = FOLDER_PRIORITY,
        .only_under = std::nullopt,
        .only_kinds = {LocationKind::Folder},
        .claims = nullptr,
        .open =
            [](TessarinMainWindow* window, const Location& location) {
                if (TessarinSidebar* sidebar = sidebar_of(window)) set_sidebar_root(sidebar, location.path);
            },
    };
}

struct WindowOpeners {
    WindowOpeners() { openers.add(folder_opener()); }
    Openers openers;
};

const base::ObjectSlot<WindowOpeners> OPENERS{"tessarin-window-openers"};

void open_location_with(TessarinMainWindow* window, const Location& location) {
    // Not the address in the log: it may carry a password.
    if (const Opener* opener = openers_of(window).choose(location)) {
        log().debug("The {} opener takes it", opener->name);
        opener->open(window, location);
    }
}

}  // namespace

Location make_location(const fs::path& path) {
    Location location{.path = path, .kind = LocationKind::Missing, .address = std::nullopt};
    struct stat st {};
    // When stat fails, as for a dangling link, the kind stays Missing and the size 0.
    if (::stat(path.c_str(), &st) == 0) {
        location.kind = S_ISDIR(st.st_mode)   ? LocationKind::Folder
                        : S_ISREG(st.st_mode) ? LocationKind::File
                                              : LocationKind::Other;
        if (location.kind == LocationKind::File) location.size = static_cast<uint64_t>(st.st_size);
    }
    // Outside the stat branch, so a missing file inside a mount still gets its address.
    if (has_gvfs_component(path)) location.address = gvfs_address(path);
    return location;
}

Location make_address_location(const std::string& address) {
    return Location{.path = {}, .kind = LocationKind::Address, .address = address};
}

void Openers::add(Opener opener) {
    // After every opener of the same or higher priority: equals keep their
    // registration order.
    auto at = std::find_if(openers_.begin(), openers_.end(),
                           [&](const Opener& o) { return o.priority < opener.priority; });
    // With priorities 100, 90 and 70 present, a new 90 stops at the 70 and lands just before it;
    // when none is lower, it goes to the end.
    openers_.insert(at, std::move(opener));
}

// The pointer leads into openers_, so it holds only until the next add, which may move the
// elements.
const Opener* Openers::choose(const Location& location) const {
    for (const Opener& opener : openers_)
        if (filters_pass(opener, location) && (!opener.claims || opener.claims(location))) return &opener;
    return nullptr;
}

Openers& openers_of(TessarinMainWindow* window) {
    return OPENERS.get(window).openers;
}

void add_opener(TessarinMainWindow* window, Opener opener) {
    openers_of(window).add(std::move(opener));
}

void open_path(TessarinMainWindow* window, const fs::path& path) {
    log().info("Opening {}", path.string());
    open_location_with(window, make_location(path));
}

void open_uri(TessarinMainWindow* window, const std::string& uri) {
    open_location_with(window, make_address_location(uri));
}

}  // namespace tessarin::ui
