#pragma once
// The line each place of a server's list stands on, for the rows of the
// References page and the symbol pickers: an open document's line from its
// buffer (the user's unsaved text, as the server has it), any other file's
// from disk, each file read once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lsp/locations.h"
#include "lsp/protocol.h"

namespace tessarin::lsp {

class LspManager;

// A file above this counts as empty: a reference list never holds a huge
// file in memory.
inline constexpr uint64_t LOCATION_FILE_LIMIT = uint64_t(16) << 20;

// One place shown in a list: its file, its line's text, its line (from 0)
// and its column in characters.
struct Reference {
    std::filesystem::path path;
    std::string text;
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const Reference&) const = default;
};

// The places with the lines of the open documents taken; the rest are read
// by read_location_lines.
struct LocationLines {
    std::vector<LspLocation> locations;
    // Per location: the line from an open document; none to read from disk.
    std::vector<std::optional<std::string>> open_lines;
    PositionEncoding encoding = PositionEncoding::Utf16;
};

// On the main thread: the lines of the documents the manager follows whose
// view still exists.
LocationLines take_open_lines(const LspManager& manager, std::vector<LspLocation> locations,
                              PositionEncoding encoding);

// Anywhere: the references, in input order, reading each other file once
// (regular files only, never waiting on one; unreadable or above
// LOCATION_FILE_LIMIT counts as empty; bytes that are not UTF-8 replaced).
// `reads` counts the files read, for whoever wants to know.
std::vector<Reference> read_location_lines(const LocationLines& lines, size_t* reads = nullptr);

// Both: the open documents' lines now, the files on a task thread, `done`
// on the main thread.
void resolve_location_lines(const LspManager& manager, std::vector<LspLocation> locations,
                            PositionEncoding encoding, std::function<void(std::vector<Reference>)> done);

}  // namespace tessarin::lsp
