#include "git/blame.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <system_error>

#include "base/process.h"
#include "base/text.h"
#include "base/thread.h"
#include "git/command.h"
#include "git/committed_text.h"

namespace tessarin::git {

namespace fs = std::filesystem;

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A signed decimal with an optional sign; anything else (overflow included)
// is 0.
std::int64_t parse_time(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end) return 0;
    return value;
}

// Writes all of `bytes` to `fd` and closes it. A git that stopped reading
// gives EPIPE, never a signal; that and every other error just ends the
// writing.
void feed(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = base::write_to_pipe(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += std::size_t(n);
    }
    ::close(fd);
}

}  // namespace

bool is_uncommitted(std::string_view id) {
    return id.find_first_not_of('0') == std::string_view::npos;
}

bool is_commit_id(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text)
        if (!is_hex_digit(c)) return false;
    return true;
}

std::vector<BlameCommit> parse_blame_porcelain(std::string_view raw) {
    const std::string output = base::make_valid_utf8(raw);
    std::vector<BlameCommit> lines;
    std::map<std::string, BlameCommit, std::less<>> commits;
    BlameCommit* current = nullptr;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        const std::size_t next = end == std::string::npos ? output.size() : end + 1;
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + start, end - start);
        start = next;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!line.empty() && line.front() == '\t') {
            if (current) lines.push_back(*current);
            continue;
        }
        const std::size_t blank = line.find(' ');
        const std::string_view key = line.substr(0, blank);
        const std::string_view value =
            blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        if (is_commit_id(key)) {
            auto [it, made] = commits.try_emplace(std::string(key));
            if (made) it->second.id = std::string(key);
            current = &it->second;
            continue;
        }
        if (!current) continue;
        if (key == "author") {
            current->author = std::string(value);
        } else if (key == "summary") {
            current->summary = std::string(value);
        } else if (key == "author-time") {
            current->author_time = parse_time(value);
        }
    }
    return lines;
}

std::string blame_input(std::string_view text, const text::TextFormat& format) {
    if (auto bytes = text::encode_text(text, format)) return std::move(*bytes);
    text::TextFormat fallback{text::Encoding::Utf8, format.line_ending, false};
    if (auto bytes = text::encode_text(text, fallback)) return std::move(*bytes);
    return std::string(text);
}

std::optional<std::vector<BlameCommit>> run_git_blame(const fs::path& given, std::string_view input,
                                                      const base::Cancellable& token,
                                                      std::chrono::milliseconds time_limit) {
    // A tracked link is stored as its target's name: blame the file it
    // points at, as the change marks read it.
    const fs::path path = real_file_path(given);
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code error;
    const fs::path folder = fs::is_directory(path, error) ? path
                            : path.has_parent_path()      ? path.parent_path()
                                                          : path;
    if (token.is_cancelled()) return std::nullopt;

    Command command = neutralize_git_filters(folder);
    for (const char* arg : {"blame", "--no-textconv", "--porcelain", "--contents", "-", "--"})
        command.args.emplace_back(arg);
    // The name goes as bytes: git takes any name the file system does.
    command.args.push_back(name.native());
    command.input = base::Stream::Pipe;
    command.time_limit = time_limit;

    auto child = base::spawn_process(command);
    if (!child) return std::nullopt;
    // A newer refresh, a hidden column or a closed view ends this git at once.
    std::shared_ptr<base::ProcessGroup> group = child->group();
    base::CancelHook hook = token.on_cancel([group] { group->signal(SIGKILL); });

    // The text is fed from a thread of its own while this one drains git's
    // output: either side alone could fill its pipe and wait on the other.
    auto fed = std::make_shared<std::promise<void>>();
    std::future<void> fed_done = fed->get_future();
    const int input_fd = child->take_input_fd();
    base::Status started = base::start_detached_thread("git-blame-feed", [fed, input_fd, input] {
        feed(input_fd, input);
        fed->set_value();
    });
    if (!started) {
        ::close(input_fd);
        child->kill_group();
        return std::nullopt;
    }
    auto finished = child->finish(std::chrono::steady_clock::now() + time_limit);
    // The reader is gone once git is: the writer ends with EPIPE if not before.
    fed_done.wait();
    hook.reset();
    if (!finished || token.is_cancelled()) return std::nullopt;
    const int status = finished->wait_status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return parse_blame_porcelain(finished->output);
}

}  // namespace tessarin::git
