#include "text/editorconfig.h"

#include <editorconfig/editorconfig.h>
#include <glib.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/result.h"

namespace tessarin::text {

namespace {

TESSARIN_LOGGER(log, "tessarin::text::editorconfig");

constexpr const char* CONFIG_NAME = ".editorconfig";

using RawProperties = std::map<std::string, std::string>;

// Unicode lower case, the same in every locale.
std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The number of the first line that opens a section ("[glob]"), or the
// largest number when the file has none or cannot be read.
std::size_t first_section_line(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view view = line;
        if (number == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
        std::size_t start = view.find_first_not_of(" \t");
        if (start != std::string_view::npos && view[start] == '[') return number;
    }
    return std::numeric_limits<std::size_t>::max();
}

struct HandleCloser {
    void operator()(void* h) const { editorconfig_handle_destroy(h); }
};

// A private copy of the folder chain above a file, made of links to the
// real `.editorconfig` files except those that must count as missing. The
// reader matches globs against paths relative to each file's folder, so the
// same relative layout under another root gives the same answers; a root
// file at the top keeps the walk from leaving the copy.
class Mirror {
public:
    Mirror() = default;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    ~Mirror() {
        if (!top_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(top_, ec);
        }
    }

    base::Status build(const std::filesystem::path& file, const std::set<std::filesystem::path>& missing) {
        GError* error = nullptr;
        char* dir = g_dir_make_tmp("tessarin-editorconfig-XXXXXX", &error);
        if (!dir) {
            auto e = base::error_from_gerror(error);
            g_error_free(error);
            return tl::unexpected(e);
        }
        top_ = dir;
        g_free(dir);
        std::error_code ec;
        std::filesystem::create_directories(base() / file.parent_path().relative_path(), ec);
        if (ec) return base::fail(ec.message());
        {
            std::ofstream root(top_ / CONFIG_NAME);
            root << "root = true\n";
            if (!root) return base::fail("cannot write a temporary file");
        }
        for (auto folder = file.parent_path();; folder = folder.parent_path()) {
            if (!missing.contains(folder)) {
                std::filesystem::create_symlink(folder / CONFIG_NAME,
                                                base() / folder.relative_path() / CONFIG_NAME, ec);
                if (ec) return base::fail(ec.message());
            }
            if (folder == folder.parent_path()) break;
        }
        return {};
    }

    std::filesystem::path base() const { return top_ / "m"; }
    // The real path of a file inside the copy.
    std::filesystem::path real_path(const std::filesystem::path& inside) const {
        return "/" / inside.lexically_relative(base());
    }

private:
    std::filesystem::path top_;
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    std::size_t end = s.find_last_not_of(" \t");
    return s.substr(start, end - start + 1);
}

// Holds one `.editorconfig` against the limits. `root` tells whether the
// reader stops its walk at this file: a root flag in a preamble it accepts
// (a line without a key makes it skip the whole file).
base::Status check_file(const std::filesystem::path& config, std::uintmax_t size,
                        const EditorConfigLimits& limits, bool& root) {
    root = false;
    if (size > limits.max_file_bytes) {
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("{} holds {} bytes, more than the {} read", config.string(), size,
                                      limits.max_file_bytes));
    }
    std::ifstream in(config, std::ios::binary);
    std::string line;
    std::size_t number = 0;
    std::size_t sections = 0;
    bool preamble_root = false;
    bool preamble_clean = true;
    // The file may have grown since it was measured; what lies past the
    // limit is not read.
    std::uintmax_t read = 0;
    while (read <= limits.max_file_bytes && std::getline(in, line)) {
        read += line.size() + 1;
        ++number;
        std::string_view view = line;
        if (number == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
        if (view.ends_with('\r')) view.remove_suffix(1);
        view = trim(view);
        if (view.empty() || view.front() == '#' || view.front() == ';') continue;
        if (view.front() == '[') {
            if (++sections > limits.max_sections) {
                return base::fail(
                    base::ErrorKind::InvalidData,
                    fmt::format("{} has more than {} sections", config.string(), limits.max_sections));
            }
            std::string_view glob = view.substr(1);
            if (auto close = glob.rfind(']'); close != std::string_view::npos) glob = glob.substr(0, close);
            std::size_t wildcards = chained_wildcards(glob);
            if (wildcards > limits.max_wildcards_per_glob) {
                return base::fail(
                    base::ErrorKind::InvalidData,
                    fmt::format("{}: the section on line {} chains {} wildcards, more than the {} "
                                "read",
                                config.string(), number, wildcards, limits.max_wildcards_per_glob));
            }
            continue;
        }
        if (sections > 0) continue;
        std::size_t separator = view.find_first_of("=:");
        if (separator == std::string_view::npos) {
            preamble_clean = false;
            continue;
        }
        if (ascii_lower(trim(view.substr(0, separator))) == "root" &&
            ascii_lower(trim(view.substr(separator + 1))) == "true") {
            preamble_root = true;
        }
    }
    root = preamble_root && preamble_clean;
    return {};
}

// Holds every `.editorconfig` the reader takes for `file`, from the nearest
// up to a root file, against the limits.
base::Status check_limits(const std::filesystem::path& file, const EditorConfigLimits& limits) {
    for (auto folder = file.parent_path();; folder = folder.parent_path()) {
        const auto config = folder / CONFIG_NAME;
        struct stat st;
        if (::stat(config.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            // Opening a pipe or a device could wait for ever.
            if (!S_ISREG(st.st_mode)) {
                return base::fail(base::ErrorKind::InvalidData,
                                  fmt::format("{} is not a regular file", config.string()));
            }
            bool root = false;
            if (auto checked = check_file(config, static_cast<std::uintmax_t>(st.st_size), limits, root);
                !checked) {
                return checked;
            }
            if (root) break;
        }
        if (folder == folder.parent_path()) break;
    }
    return {};
}

base::Result<RawProperties> read_properties(const std::filesystem::path& file) {
    // Folders whose `.editorconfig` fails before its first section: such a
    // file counts as missing, but the reader refuses the whole lookup for it,
    // so the lookup is repeated over a copy of the chain without it.
    std::set<std::filesystem::path> missing;
    for (;;) {
        Mirror mirror;
        std::filesystem::path target = file;
        if (!missing.empty()) {
            if (auto built = mirror.build(file, missing); !built) return tl::unexpected(built.error());
            target = mirror.base() / file.relative_path();
        }
        std::unique_ptr<void, HandleCloser> handle(editorconfig_handle_init());
        int status = editorconfig_parse(target.c_str(), handle.get());
        if (status == 0) {
            RawProperties props;
            int count = editorconfig_handle_get_name_value_count(handle.get());
            for (int i = 0; i < count; ++i) {
                const char* name = nullptr;
                const char* value = nullptr;
                editorconfig_handle_get_name_value(handle.get(), i, &name, &value);
                if (name && value) props[lower(name)] = value;
            }
            return props;
        }
        if (status < 0) return base::fail(base::ErrorKind::InvalidData, editorconfig_get_error_msg(status));

        const char* err_file = editorconfig_handle_get_err_file(handle.get());
        std::filesystem::path bad = err_file ? std::filesystem::path(err_file) : std::filesystem::path();
        if (!missing.empty() && !bad.empty()) bad = mirror.real_path(bad);
        std::size_t line = static_cast<std::size_t>(status);
        if (!bad.empty() && line < first_section_line(bad) && !missing.contains(bad.parent_path())) {
            missing.insert(bad.parent_path());
            continue;
        }
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("{}: syntax error on line {}", bad.string(), line));
    }
}

// The specification's fallbacks between indent_style, indent_size and
// tab_width. The reader applies some of them; applying all of them again
// on its answer gives the same result as applying them once.
void apply_fallbacks(RawProperties& p) {
    auto has = [&](const char* key) { return p.contains(key); };
    if (has("indent_size") && lower(p["indent_size"]) == "tab") {
        if (has("tab_width")) p["indent_size"] = p["tab_width"];
    } else if (has("indent_size") && !p["indent_size"].empty()) {
        if (!has("tab_width")) p["tab_width"] = p["indent_size"];
    }
    if (!has("indent_size") && has("tab_width") && lower(p["tab_width"]) != "unset") {
        p["indent_size"] = p["tab_width"];
    }
    if (has("indent_style") && lower(p["indent_style"]) == "tab" &&
        (!has("indent_size") || p["indent_size"].empty())) {
        p["indent_size"] = "tab";
    }
}

// Decimal digits with at most one leading "+", from 1 to `max`.
std::optional<std::uint64_t> parse_count(std::string_view s, std::uint64_t max) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

EditorConfigProperties map_properties(const RawProperties& raw) {
    EditorConfigProperties out;
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = raw.find(key);
        if (it == raw.end() || it->second.empty()) return std::nullopt;
        return lower(it->second);
    };
    if (auto v = value("indent_style")) {
        if (*v == "tab") out.indent_style = IndentStyle::Tabs;
        if (*v == "space") out.indent_style = IndentStyle::Spaces;
    }
    if (auto v = value("indent_size")) {
        if (*v == "tab") {
            out.indent_size = UseTabWidth{};
        } else if (auto n = parse_count(*v, 32)) {
            out.indent_size = Columns{static_cast<std::uint32_t>(*n)};
        }
    }
    if (auto v = value("tab_width")) {
        if (auto n = parse_count(*v, 32)) out.tab_width = static_cast<std::uint32_t>(*n);
    }
    if (auto v = value("end_of_line")) {
        if (*v == "lf") out.line_ending = LineEnding::Lf;
        if (*v == "crlf") out.line_ending = LineEnding::Crlf;
        if (*v == "cr") out.line_ending = LineEnding::Cr;
    }
    if (auto v = value("charset")) {
        if (*v == "utf-8" || *v == "utf-8-bom" || *v == "utf-16le" || *v == "utf-16be") {
            out.encoding = find_encoding_choice(*v);
        } else if (*v == "latin1") {
            out.encoding = find_encoding_choice("windows-1252");
        }
    }
    auto flag = [&](const char* key) -> std::optional<bool> {
        auto v = value(key);
        if (v == "true") return true;
        if (v == "false") return false;
        return std::nullopt;
    };
    out.trim_trailing_whitespace = flag("trim_trailing_whitespace");
    out.insert_final_newline = flag("insert_final_newline");
    if (auto v = value("max_line_length")) {
        if (auto n = parse_count(*v, std::numeric_limits<std::uint32_t>::max())) {
            out.max_line_length = static_cast<std::uint32_t>(*n);
        }
    }
    return out;
}

}  // namespace

std::size_t chained_wildcards(std::string_view glob) {
    // An open brace group: the count before it, the largest alternative so
    // far and the sum of them (an unclosed group is literal text, so its
    // alternatives all chain).
    struct Group {
        std::size_t before = 0;
        std::size_t largest = 0;
        std::size_t sum = 0;
    };
    std::vector<Group> groups;
    std::size_t current = 0;
    bool in_run = false;
    for (std::size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        if (c == '*') {
            if (!in_run) ++current;
            in_run = true;
            continue;
        }
        in_run = false;
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            groups.push_back({current, 0, 0});
            current = 0;
        } else if (c == ',' && !groups.empty()) {
            groups.back().largest = std::max(groups.back().largest, current);
            groups.back().sum += current;
            current = 0;
        } else if (c == '}' && !groups.empty()) {
            Group group = groups.back();
            groups.pop_back();
            current = group.before + std::max(group.largest, current);
        }
    }
    while (!groups.empty()) {
        Group group = groups.back();
        groups.pop_back();
        current = group.before + group.sum + current;
    }
    return current;
}

base::Result<EditorConfigProperties> read_editorconfig(const std::filesystem::path& path,
                                                       const EditorConfigLimits& limits) {
    std::filesystem::path absolute = path;
    if (absolute.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return base::fail(ec.message());
        absolute = cwd / path;
    }
    absolute = absolute.lexically_normal();
    if (auto checked = check_limits(absolute, limits); !checked) return tl::unexpected(checked.error());
    auto raw = read_properties(absolute);
    if (!raw) return tl::unexpected(raw.error());
    apply_fallbacks(*raw);
    return map_properties(*raw);
}

EditorConfigProperties resolve_editorconfig(const std::filesystem::path& path,
                                            const EditorConfigLimits& limits) {
    auto read = read_editorconfig(path, limits);
    if (!read) {
        log().warn("Ignoring .editorconfig settings for {}: {}", path.string(), read.error().message);
        return {};
    }
    return *read;
}

// --- Lookups for the main thread ----------------------------------------------

namespace {

using Answer = base::Result<EditorConfigProperties>;

// The folders whose answers are kept; the one used longest ago goes first.
constexpr std::size_t MAX_KEPT_FOLDERS = 256;

// What stat says of one folder's `.editorconfig`.
struct Stamp {
    int error = 0;  // errno of stat; 0 when the file is there
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    bool operator==(const Stamp&) const = default;
};

// The stamps of the `.editorconfig` files of a folder and every folder above.
using Signature = std::vector<Stamp>;

std::int64_t ns_of(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

Signature signature_of(const std::filesystem::path& folder) {
    Signature signature;
    for (auto f = folder;; f = f.parent_path()) {
        Stamp stamp;
        struct stat st;
        if (::stat((f / CONFIG_NAME).c_str(), &st) != 0) {
            stamp.error = errno;
        } else {
            stamp.device = static_cast<std::uint64_t>(st.st_dev);
            stamp.inode = static_cast<std::uint64_t>(st.st_ino);
            stamp.size = static_cast<std::uint64_t>(st.st_size);
            stamp.mtime_ns = ns_of(st.st_mtim);
            stamp.ctime_ns = ns_of(st.st_ctim);
        }
        signature.push_back(stamp);
        if (f == f.parent_path()) break;
    }
    return signature;
}

// One lookup, shared by the main thread and its worker.
// `path` made absolute against the current folder and normalised; the
// folder's error when there is none to resolve against.
base::Result<std::filesystem::path> normalized_absolute(const std::filesystem::path& path) {
    if (path.is_absolute()) return path.lexically_normal();
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return base::fail(ec.message());
    return (cwd / path).lexically_normal();
}

struct Pending {
    std::filesystem::path file;  // absolute
    Signature signature;
    std::int64_t taken_at = 0;  // when the signature was taken

    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Answer> answer;  // set once, by the worker
};

// A lookup of the absolute `file`, with what its folder looks like now: an
// answer kept from before counts only while that is unchanged.
std::shared_ptr<Pending> new_pending(const std::filesystem::path& file) {
    auto pending = std::make_shared<Pending>();
    pending->file = file;
    pending->taken_at = now_ns();
    pending->signature = signature_of(file.parent_path());
    return pending;
}

struct KeptFolder {
    Signature signature;
    std::int64_t taken_at = 0;
    std::uint64_t last_use = 0;
    std::map<std::string, Answer> answers;  // by file name
};

}  // namespace

struct EditorConfigLookups::Shared {
    EditorConfigLookupSettings settings;
    Reader reader;
    std::map<std::filesystem::path, KeptFolder> kept;
    // The lookup each folder last started, until the main thread has its answer.
    std::map<std::filesystem::path, std::shared_ptr<Pending>> running;
    // Asynchronous lookups waiting for the running one of their folder.
    struct Waiting {
        std::filesystem::path path;
        std::function<void(EditorConfigProperties)> done;
    };
    std::map<std::filesystem::path, std::vector<Waiting>> waiting;
    std::uint64_t uses = 0;

    // The answer kept for `name` in `folder` while the folder's files are
    // as they were; a folder whose files changed forgets its answers.
    std::optional<Answer> kept_answer(const std::filesystem::path& folder, const std::string& name,
                                      const Signature& signature) {
        auto it = kept.find(folder);
        if (it == kept.end()) return std::nullopt;
        if (it->second.signature != signature) {
            kept.erase(it);
            return std::nullopt;
        }
        auto answer = it->second.answers.find(name);
        if (answer == it->second.answers.end()) return std::nullopt;
        it->second.last_use = ++uses;
        return answer->second;
    }

    // Reads the folder's files for `pending` on a short-job worker; `after`
    // runs on the main thread once the answer is there.
    void start_reading(const std::filesystem::path& folder, const std::shared_ptr<Pending>& pending,
                       std::function<void(base::Status)> after) {
        Reader read = reader;
        if (!read) {
            read = [limits = settings.limits](const std::filesystem::path& file) {
                return read_editorconfig(file, limits);
            };
        }
        running[folder] = pending;
        base::run_in_thread(
            [pending, read = std::move(read)] {
                Answer answer;
                try {
                    answer = read(pending->file);
                } catch (const std::exception& e) {
                    answer = base::fail(e.what());
                }
                {
                    std::lock_guard lock(pending->mutex);
                    pending->answer = std::move(answer);
                }
                // A save may be waiting for the same answer.
                pending->finished.notify_all();
            },
            std::move(after), base::Pool::Short);
    }

    static void lookup_async(const std::shared_ptr<Shared>& self, const std::filesystem::path& path,
                             std::function<void(EditorConfigProperties)> done);

    // The lookups that waited for the folder's last one go now.
    static void run_waiting(const std::shared_ptr<Shared>& self, const std::filesystem::path& folder) {
        auto it = self->waiting.find(folder);
        if (it == self->waiting.end()) return;
        std::vector<Waiting> next = std::move(it->second);
        self->waiting.erase(it);
        for (Waiting& w : next) lookup_async(self, w.path, std::move(w.done));
    }

    // The answer of a finished lookup: the folder may start another, and the
    // answer is kept when it depends on the files alone and they had settled.
    void finish(const std::filesystem::path& folder, const std::shared_ptr<Pending>& pending) {
        if (auto it = running.find(folder); it != running.end() && it->second == pending) running.erase(it);
        std::optional<Answer> answer;
        {
            std::lock_guard lock(pending->mutex);
            answer = pending->answer;
        }
        if (!answer) return;
        if (!*answer && answer->error().kind != base::ErrorKind::InvalidData) return;
        const std::int64_t settle_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(settings.settle).count();
        for (const Stamp& stamp : pending->signature)
            if (stamp.error == 0 && stamp.ctime_ns > pending->taken_at - settle_ns) return;
        auto it = kept.find(folder);
        if (it != kept.end() && it->second.signature != pending->signature) {
            // A late answer must not replace one read from newer files.
            if (it->second.taken_at > pending->taken_at) return;
            kept.erase(it);
            it = kept.end();
        }
        if (it == kept.end()) {
            if (kept.size() >= MAX_KEPT_FOLDERS) {
                kept.erase(std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                    return a.second.last_use < b.second.last_use;
                }));
            }
            it = kept.emplace(folder, KeptFolder{pending->signature, pending->taken_at, 0, {}}).first;
        }
        it->second.last_use = ++uses;
        it->second.answers.insert_or_assign(pending->file.filename().string(), *answer);
    }
};

namespace {

EditorConfigProperties report(const std::filesystem::path& path, const Answer& answer) {
    if (answer) return *answer;
    log().warn("Ignoring .editorconfig settings for {}: {}", path.string(), answer.error().message);
    return {};
}

}  // namespace

EditorConfigLookups::EditorConfigLookups(const EditorConfigLookupSettings& settings)
    : shared_(std::make_shared<Shared>()) {
    shared_->settings = settings;
}

EditorConfigLookups::~EditorConfigLookups() = default;

const EditorConfigLookupSettings& EditorConfigLookups::settings() const {
    return shared_->settings;
}

void EditorConfigLookups::set_settings(const EditorConfigLookupSettings& settings) {
    shared_->settings = settings;
    // Answers read under other limits no longer hold.
    shared_->kept.clear();
}

void EditorConfigLookups::set_reader(Reader reader) {
    shared_->reader = std::move(reader);
    shared_->kept.clear();
}

bool EditorConfigLookups::running_in(const std::filesystem::path& folder) const {
    auto it = shared_->running.find(folder.lexically_normal());
    if (it == shared_->running.end()) return false;
    std::lock_guard lock(it->second->mutex);
    return !it->second->answer.has_value();
}

EditorConfigProperties EditorConfigLookups::resolve(const std::filesystem::path& path) {
    Shared& shared = *shared_;
    const auto resolved = normalized_absolute(path);
    if (!resolved) return report(path, tl::unexpected(resolved.error()));
    const std::filesystem::path& absolute = *resolved;
    const std::filesystem::path folder = absolute.parent_path();
    const std::string name = absolute.filename().string();

    if (auto it = shared.running.find(folder); it != shared.running.end()) {
        std::shared_ptr<Pending> earlier = it->second;
        bool answered = false;
        {
            // Within the deadline, the earlier answer is as good as a new one.
            std::unique_lock lock(earlier->mutex);
            answered = earlier->finished.wait_for(lock, shared.settings.deadline,
                                                  [&] { return earlier->answer.has_value(); });
        }
        if (!answered) {
            return report(path, base::fail(fmt::format("an earlier lookup in {} has not finished yet",
                                                       folder.string())));
        }
        shared.finish(folder, earlier);
    }

    auto pending = new_pending(absolute);

    if (auto answer = shared.kept_answer(folder, name, pending->signature)) return report(path, *answer);

    std::weak_ptr<Shared> weak = shared_;
    shared.start_reading(folder, pending,
                         // A late answer reaches only the cache, and only while the lookups
                         // it belongs to exist: no document waits for it any more.
                         [weak, folder, pending](const base::Status&) {
                             if (auto shared = weak.lock()) {
                                 shared->finish(folder, pending);
                                 Shared::run_waiting(shared, folder);
                             }
                         });

    bool in_time = false;
    {
        std::unique_lock lock(pending->mutex);
        in_time = pending->finished.wait_for(lock, shared.settings.deadline,
                                             [&] { return pending->answer.has_value(); });
    }
    if (!in_time) {
        return report(path, base::fail(fmt::format("reading them took longer than {} ms",
                                                   shared.settings.deadline.count())));
    }
    shared.finish(folder, pending);
    return report(path, *pending->answer);
}

void EditorConfigLookups::resolve_async(const std::filesystem::path& path,
                                        std::function<void(EditorConfigProperties)> done) {
    Shared::lookup_async(shared_, path, std::move(done));
}

void EditorConfigLookups::Shared::lookup_async(const std::shared_ptr<Shared>& self,
                                               const std::filesystem::path& path,
                                               std::function<void(EditorConfigProperties)> done) {
    Shared& shared = *self;
    const auto resolved = normalized_absolute(path);
    if (!resolved) return done(report(path, tl::unexpected(resolved.error())));
    const std::filesystem::path& absolute = *resolved;
    const std::filesystem::path folder = absolute.parent_path();
    const std::string name = absolute.filename().string();

    if (auto it = shared.running.find(folder); it != shared.running.end()) {
        std::shared_ptr<Pending> earlier = it->second;
        bool answered = false;
        {
            std::lock_guard lock(earlier->mutex);
            answered = earlier->answer.has_value();
        }
        if (!answered) {
            // One lookup per folder at a time; this one follows it.
            shared.waiting[folder].push_back({path, std::move(done)});
            return;
        }
        shared.finish(folder, earlier);
    }

    auto pending = new_pending(absolute);

    if (auto answer = shared.kept_answer(folder, name, pending->signature))
        return done(report(path, *answer));

    std::weak_ptr<Shared> weak = self;
    shared.start_reading(
        folder, pending, [weak, folder, pending, path, done = std::move(done)](const base::Status&) {
            auto shared = weak.lock();
            if (!shared) return;
            shared->finish(folder, pending);
            Answer answer;
            {
                std::lock_guard lock(pending->mutex);
                answer = pending->answer ? *pending->answer : Answer(base::fail("the lookup gave no answer"));
            }
            done(report(path, answer));
            run_waiting(shared, folder);
        });
}

}  // namespace tessarin::text
