/*
 * Finds the text and the character column of the line each location names. The work is split by
 * thread: take_open_lines copies lines out of live views on the main thread, and
 * read_location_lines fills the gaps from disk, where it may block. resolve_location_lines chains
 * the two through a task. Between them, open_lines runs parallel to locations, index by index.
 */
#include "lsp/location_lines.h"

#include <map>
#include <memory>
#include <string_view>

#include "base/file_io.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "lsp/manager.h"

namespace tessarin::lsp {

namespace fs = std::filesystem;

namespace {

// The file's lines, split at "\n" with a "\r" before it dropped.
std::vector<std::string> file_lines(const fs::path& path) {
    // One byte more than the limit is asked for, so a file of exactly the limit can be told from a
    // larger one without reading all of it.
    auto bytes = base::read_file_start(path, size_t(LOCATION_FILE_LIMIT) + 1);
    if (!bytes || bytes->size() > LOCATION_FILE_LIMIT) return {};
    const std::string text = base::make_valid_utf8(*bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end, so "a\nb\n" gives "a", "b" and an empty last line, and an
    // empty text gives one empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // A "\r" that ends the text with no "\n" after it belongs to the line and stays.
        if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

LocationLines take_open_lines(const LspManager& manager, std::vector<LspLocation> locations,
                              PositionEncoding encoding) {
    LocationLines out;
    out.encoding = encoding;
    out.open_lines.reserve(locations.size());
    for (const LspLocation& location : locations) {
        std::optional<std::string> line;
        // A document whose view is gone leaves its entry empty, which sends it to the disk later.
        if (auto record = manager.document_for_path(location.path))
            if (auto view = record->view.lock()) line = view->line_text(location.range.start.line);
        out.open_lines.push_back(std::move(line));
    }
    out.locations = std::move(locations);
    return out;
}

std::vector<Reference> read_location_lines(const LocationLines& lines, size_t* reads) {
    std::map<fs::path, std::vector<std::string>> files;
    std::vector<Reference> out;
    out.reserve(lines.locations.size());
    for (size_t i = 0; i < lines.locations.size(); ++i) {
        const LspLocation& location = lines.locations[i];
        const uint32_t line = location.range.start.line;
        std::string text;
        if (i < lines.open_lines.size() && lines.open_lines[i]) {
            text = *lines.open_lines[i];
        } else {
            auto found = files.find(location.path);
            // An unreadable file is stored as an empty list too, so further locations in it don't
            // try the disk again.
            if (found == files.end()) {
                found = files.emplace(location.path, file_lines(location.path)).first;
                if (reads) ++*reads;
            }
            if (line < found->second.size()) text = found->second[line];
        }
        // A line past the end of the file leaves the text empty. The column is worked out before
        // the next statement moves the text away.
        const uint32_t column =
            protocol_column_to_chars(text, location.range.start.character, lines.encoding);
        out.push_back({location.path, std::move(text), line, column});
    }
    return out;
}

void resolve_location_lines(const LspManager& manager, std::vector<LspLocation> locations,
                            PositionEncoding encoding, std::function<void(std::vector<Reference>)> done) {
    // The task owns the copied lines through this pointer, so it touches neither the manager nor a
    // view from its thread.
    auto lines = std::make_shared<LocationLines>(take_open_lines(manager, std::move(locations), encoding));
    base::run_in_thread<std::vector<Reference>>(
        [lines] { return read_location_lines(*lines); },
        [done = std::move(done)](base::Result<std::vector<Reference>> references) {
            done(references ? std::move(*references) : std::vector<Reference>{});
        });
}

}  // namespace tessarin::lsp
