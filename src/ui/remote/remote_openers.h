#pragma once
// What the remote documents add to every window: the openers of their
// local copies and of paths inside GVfs mounts (ui/window/openers.h), and
// the send of a copy back to its server each time the copy is saved.

#include <filesystem>
#include <optional>
#include <string>

#include "ui/window/features.h"

namespace tessarin::ui {

// The folder holding the local copies of remote documents: "remote" in the
// cache folder, or in a "tessarin" folder of the temporary folder without one.
std::filesystem::path remote_copies_dir();

// The location a copy stands for, from the copy's path relative to the
// copies folder (scheme, authority, then the location's path); none with
// fewer than three components.
std::optional<std::string> remote_location_of_copy(const std::filesystem::path& relative);

// Per window: a copy that a remote document of this process already stands
// for opens as a file; any other copy goes back to its location, rebuilt
// from its path (priority REMOTE_COPY_PRIORITY). A path inside a GVfs mount,
// or a location with no local path, goes to its location (GVFS_PRIORITY).
// Per document: a save of a remote document's copy sends it to its server;
// the save itself is complete whatever happens there.
Feature remote_openers_feature();

}  // namespace tessarin::ui
