/*
 * Reads, changes and rewrites a JSON list of file paths, either directly on the calling thread or
 * through a writer that batches changes on a worker. Both ways share the same steps: load the
 * list, apply with_recent_file or empty it, then render and save the whole file. The writer queues
 * changes, hands the queue to one job at a time, and starts the next job from the completion
 * callback of the last. Its queue and flags are touched outside the job only, which is why they
 * carry no lock.
 */
#include "config/recent_files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/strict_json.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;

TESSARIN_LOGGER(log, "tessarin::config::recent_files");

constexpr const char* FILE_NAME = "recent_files.json";

}  // namespace

base::Result<fs::path> recent_files_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / FILE_NAME;
}

RecentFiles load_recent_files() {
    // Without a configuration folder there is no list to read.
    auto path_or = recent_files_path();
    if (!path_or) return {};
    const fs::path path = *path_or;
    struct stat st {};
    // Any failure of stat, not only a missing file, gives the empty list without a warning; the
    // warnings below concern a file that was found.
    if (::stat(path.c_str(), &st) != 0) return {};
    auto text = read_json_text(path);
    if (!text) {
        log().warn("Failed to read recent files: {}", text.error().message);
        return {};
    }
    auto parsed = parse_recent_files(*text);
    if (!parsed) {
        log().warn("Failed to parse recent files: {}", parsed.error().message);
        return {};
    }
    return std::move(*parsed);
}

void load_recent_files_later(std::function<void(RecentFiles)> done) {
    base::run_in_thread<RecentFiles>(
        [] { return load_recent_files(); },
        [done = std::move(done)](base::Result<RecentFiles> read) {
            // load_recent_files never fails; a job that threw gives none.
            done(read ? std::move(*read) : RecentFiles{});
        },
        base::Pool::Short);
}

base::Result<RecentFiles> parse_recent_files(std::string_view text) {
    auto value = parse_strict_json(text);
    if (!value) return base::fail(value.error());
    // find on a value that is not an object just gives end, so without this check an array would
    // be reported as a missing field.
    if (!value->is_object())
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("invalid type: {}, expected an object", value->type_name()));
    auto files = value->find("files");
    if (files == value->end()) return base::fail(base::ErrorKind::InvalidData, "missing field `files`");
    if (!files->is_array())
        return base::fail(
            base::ErrorKind::InvalidData,
            fmt::format("invalid type: {}, expected an array of strings for `files`", files->type_name()));
    RecentFiles out;
    out.files.reserve(files->size());
    for (const auto& entry : *files) {
        // A single entry of another type rejects the whole list, unlike rendering, which drops
        // only the entry it cannot store.
        if (!entry.is_string())
            return base::fail(
                base::ErrorKind::InvalidData,
                fmt::format("invalid type: {}, expected a string in `files`", entry.type_name()));
        const std::string& path = entry.get_ref<const std::string&>();
        // No path holds a NUL byte; C functions would cut the path short there.
        if (path.find('\0') != std::string::npos)
            return base::fail(base::ErrorKind::InvalidData, "invalid value: a NUL character in `files`");
        out.files.emplace_back(path);
    }
    return out;
}

base::Result<std::string> render_recent_files(const std::vector<fs::path>& files) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const fs::path& file : files) {
        const std::string& bytes = file.native();
        // One name that JSON cannot hold must not cost the list its others.
        if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
            list.push_back(bytes);
        else
            log().warn("Recent files leave out {}: its path is not valid UTF-8",
                       base::make_valid_utf8(bytes));
    }
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["files"] = std::move(list);
    return render_json(doc);
}

base::Status save_recent_files(const std::vector<fs::path>& files) {
    auto dir_or = text::config_dir();
    if (!dir_or) return base::fail(dir_or.error());
    const fs::path dir = *dir_or;
    std::error_code ec;
    // A folder that already exists is not an error. This must come before the save, which writes
    // inside the folder.
    fs::create_directories(dir, ec);
    if (ec) return base::fail(base::error_from_errno(ec.value()));
    auto bytes = render_recent_files(files);
    if (!bytes) return base::fail(bytes.error());
    return text::safe_save(dir / FILE_NAME, *bytes);
}

std::vector<fs::path> with_recent_file(std::vector<fs::path> files, const fs::path& path, uint64_t limit) {
    std::erase_if(files, [&](const fs::path& f) { return text::same_components(f, path); });
    files.insert(files.begin(), path);
    // For [a, b, c], adding b with limit 3 gives [b, a, c]; adding d gives [d, a, b]. A limit of 0
    // leaves the list empty, even of the path just added. The cast loses nothing, as the limit is
    // below the current size here.
    if (files.size() > limit) files.resize(static_cast<size_t>(limit));
    return files;
}

base::Status add_recent_file(const fs::path& path) {
    // The limit is read at each call, so a lowered one trims the list at the next addition, not
    // before.
    uint64_t limit = load_settings().recent_files_limit;
    RecentFiles recent = load_recent_files();
    return save_recent_files(with_recent_file(std::move(recent.files), path, limit));
}

base::Status clear_recent_files() {
    // The old list is not read first, so this works the same whatever the file holds.
    return save_recent_files({});
}

void RecentFilesWriter::add(const fs::path& path) {
    waiting_.emplace_back(path);
    start();
}

void RecentFilesWriter::clear() {
    // An empty optional marks a clearing. It is queued rather than dropping the earlier changes,
    // so its place among the additions is kept.
    waiting_.emplace_back(std::nullopt);
    start();
}

void RecentFilesWriter::start() {
    // While a batch is running this returns at once and the change stays queued; the completion
    // callback calls start again to pick it up.
    if (writing_ || waiting_.empty()) return;
    writing_ = true;
    struct Written {
        RecentFiles list;
        base::Status saved;
    };
    // The exchange moves the queue into the job and leaves waiting_ empty, so changes that arrive
    // during the write form the next batch and the worker never touches the members.
    base::run_in_thread<Written>(
        [changes = std::exchange(waiting_, {})] {
            Written out;
            // The settings are read only when a file is added.
            std::optional<uint64_t> limit;
            out.list = load_recent_files();
            // Changes are applied in order to one list in memory: add a, clear, add b ends as [b],
            // given a limit of at least 1, with one read and one write of the file.
            for (const auto& change : changes) {
                if (!change) {
                    out.list.files.clear();
                    continue;
                }
                if (!limit) limit = load_settings().recent_files_limit;
                out.list.files = with_recent_file(std::move(out.list.files), *change, *limit);
            }
            // The list is kept in the result even when this save fails, so on_written can get a
            // list together with an error.
            out.saved = save_recent_files(out.list.files);
            return out;
        },
        [weak = weak_from_this()](base::Result<Written> written) {
            // The job does not keep the writer alive; if it is gone, the file is still written but
            // nobody is told. A writer not owned by a shared_ptr would also end here, with
            // writing_ left true and no further batch started.
            auto self = weak.lock();
            if (!self) return;
            // Cleared before on_written runs, so a handler that calls add starts the next batch
            // itself, and the start below then finds writing_ set and returns. The local self
            // keeps the writer alive if the handler drops the last other reference.
            self->writing_ = false;
            ++self->batches_written_;
            if (self->on_written) {
                if (written)
                    self->on_written(&written->list, written->saved);
                else
                    self->on_written(nullptr, base::fail(written.error()));
            }
            // Runs after a failed batch too. The changes of that batch have left the queue and are
            // not tried again; only those queued since are written.
            self->start();
        },
        base::Pool::Long);
}

}  // namespace tessarin::config
