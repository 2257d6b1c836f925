#include "scripts/runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/process.h"
#include "base/text.h"
#include "text/paths.h"

extern char** environ;

namespace tessarin::scripts {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

spdlog::logger& log() {
    static auto& l = base::logger("tessarin::scripts::runner");
    return l;
}

constexpr int PIPE_SIZE = 1 << 20;

constexpr std::array<std::string_view, 9> CONTEXT_VARIABLES = {
    "TESSARIN_FILE",   "TESSARIN_FILE_NAME", "TESSARIN_FILE_DIR",  "TESSARIN_LANGUAGE", "TESSARIN_LINE",
    "TESSARIN_COLUMN", "TESSARIN_WORD",      "TESSARIN_SELECTION", "TESSARIN_PROJECT",
};

std::string path_text(const std::optional<fs::path>& path) {
    return path ? base::make_valid_utf8(path->native()) : std::string();
}

bool is_context_variable(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (std::string_view variable : CONTEXT_VARIABLES)
        if (name == variable) return true;
    return false;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string system_text(const base::Error& error) {
    if (error.os_code != 0) return fmt::format("{} (os error {})", error.message, error.os_code);
    return error.message;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

// Blocks SIGPIPE on this thread while it lives, so that writing to a child
// that stopped reading fails with EPIPE instead of ending the program; a
// SIGPIPE left pending by such a write is taken before the mask goes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
};

// Feeds the child's input and drains both its outputs until the outputs
// end or the deadline passes; false at the deadline.
bool exchange(base::Child& child, std::string_view input, ScriptResult& result, Clock::time_point deadline) {
    size_t written = 0;
    bool writing = child.input_fd() >= 0;
    if (writing) {
        // A full pipe must not stop the reading of the outputs.
        const int flags = ::fcntl(child.input_fd(), F_GETFL);
        ::fcntl(child.input_fd(), F_SETFL, flags | O_NONBLOCK);
    }
    bool output_open = child.output_fd() >= 0;
    bool errors_open = child.errors_fd() >= 0;
    // Larger pipes mean fewer turns between the two processes; the system
    // may refuse, and the default size works too.
    for (int fd : {child.input_fd(), child.output_fd()})
        if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, PIPE_SIZE);
    // A filter's output is mostly about as long as its input. Pages of the
    // reserve that are never written cost nothing.
    result.output.reserve(input.size());
    std::string buffer(PIPE_SIZE, '\0');
    while (output_open || errors_open) {
        if (writing && written == input.size()) {
            child.close_input();
            writing = false;
        }
        pollfd fds[3];
        nfds_t count = 0;
        int input_slot = -1, output_slot = -1, errors_slot = -1;
        if (writing) {
            input_slot = int(count);
            fds[count++] = pollfd{child.input_fd(), POLLOUT, 0};
        }
        if (output_open) {
            output_slot = int(count);
            fds[count++] = pollfd{child.output_fd(), POLLIN, 0};
        }
        if (errors_open) {
            errors_slot = int(count);
            fds[count++] = pollfd{child.errors_fd(), POLLIN, 0};
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const int ready = ::poll(fds, count, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (input_slot >= 0 && fds[input_slot].revents != 0) {
            const ssize_t n = ::write(child.input_fd(), input.data() + written, input.size() - written);
            if (n > 0) {
                written += size_t(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                // EPIPE above all: the child does not want the rest.
                child.close_input();
                writing = false;
            }
        }
        auto drain = [&](int slot, int fd, std::string& sink, bool& open) {
            if (slot < 0 || fds[slot].revents == 0) return;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0)
                sink.append(buffer.data(), size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                open = false;
        };
        drain(output_slot, child.output_fd(), result.output, output_open);
        drain(errors_slot, child.errors_fd(), result.errors, errors_open);
    }
    return true;
}

}  // namespace

ScriptContext clone_script_context(const ScriptContext& context) {
    return context;
}

std::vector<std::string> script_environment(const ScriptContext& context,
                                            const std::vector<std::string>& inherited,
                                            const RunOptions& options) {
    std::vector<std::string> entries;
    entries.reserve(inherited.size() + CONTEXT_VARIABLES.size());
    for (const std::string& entry : inherited)
        if (!is_context_variable(entry)) entries.push_back(entry);
    const std::optional<fs::path>& file = context.file;
    const std::string values[] = {
        path_text(file),
        file ? base::make_valid_utf8(file->filename().native()) : std::string(),
        file ? base::make_valid_utf8(file->parent_path().native()) : std::string(),
        context.language.value_or(""),
        std::to_string(context.line),
        std::to_string(context.column),
        context.word,
        context.selection,
        path_text(context.project),
    };
    for (size_t i = 0; i < CONTEXT_VARIABLES.size(); ++i) {
        const std::string_view name = CONTEXT_VARIABLES[i];
        if (name == "TESSARIN_SELECTION" && !options.selection_in_environment) continue;
        std::string entry = fmt::format("{}={}", name, values[i]);
        if (entry.size() > ENVIRONMENT_ENTRY_MAX) {
            log().warn(
                "{} is left out of the command's environment: its value of {} bytes is longer than the "
                "system passes on",
                name, values[i].size());
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

fs::path script_working_folder(const ScriptContext& context) {
    if (context.file && context.file->has_parent_path() && is_folder(context.file->parent_path()))
        return context.file->parent_path();
    if (context.project && is_folder(*context.project)) return *context.project;
    if (auto home = text::home_dir(); home && is_folder(*home)) return *home;
    return "/";
}

std::string time_limit_error(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string seconds =
        ms % 1000 == 0 ? std::to_string(ms / 1000) : fmt::format("{:g}", double(ms) / 1000);
    return fmt::format("it took longer than {} seconds, so it was stopped", seconds);
}

ScriptOutcome run_script(const std::vector<std::string>& words, const ScriptContext& context,
                         std::optional<std::string_view> input, const RunOptions& options) {
    if (words.empty()) return tl::unexpected<std::string>("nothing to run");
    SigpipeBlock sigpipe_block;
    base::ProcessCommand command;
    command.program = words.front();
    command.args.assign(words.begin() + 1, words.end());
    command.folder = script_working_folder(context);
    command.environment = script_environment(context, own_environment(), options);
    command.input = input ? base::Stream::Pipe : base::Stream::Null;
    command.output = base::Stream::Pipe;
    command.errors = base::Stream::Pipe;

    const Clock::time_point deadline = Clock::now() + options.time_limit;
    auto child = base::spawn_process(command);
    if (!child)
        return tl::unexpected<std::string>(
            fmt::format("{} could not be run: {}", words.front(), system_text(child.error())));

    ScriptResult result;
    if (!exchange(*child, input.value_or(std::string_view()), result, deadline)) {
        child->kill_group();
        return tl::unexpected<std::string>(time_limit_error(options.time_limit));
    }
    // Both outputs have ended; what is left is the child's own end. Input it
    // never read is not waited for.
    child->close_input();
    auto finished = child->finish(deadline);
    if (!finished) {
        if (finished.error().kind == base::ErrorKind::Interrupted)
            return tl::unexpected<std::string>(time_limit_error(options.time_limit));
        return tl::unexpected<std::string>(system_text(finished.error()));
    }
    const int status = finished->wait_status;
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

void run_script_task(std::vector<std::string> words, ScriptContext context, std::optional<std::string> input,
                     RunOptions options, std::function<void(ScriptOutcome)> done) {
    // The task owns its copies; nothing is shared with the main thread.
    auto job = [words = std::move(words), context = clone_script_context(context), input = std::move(input),
                options]() {
        return run_script(words, context, input ? std::optional<std::string_view>(*input) : std::nullopt,
                          options);
    };
    base::run_in_thread<ScriptOutcome>(std::move(job),
                                       [done = std::move(done)](base::Result<ScriptOutcome> outcome) {
                                           if (!outcome) {
                                               done(tl::unexpected<std::string>("the command failed"));
                                               return;
                                           }
                                           done(std::move(*outcome));
                                       });
}

}  // namespace tessarin::scripts
