#include "base/subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <new>

#include "base/clock.h"
#include "base/log.h"
#include "base/signal.h"

namespace tessarin::base {

namespace {

TESSARIN_LOGGER(log, "tessarin::base::subprocess");

// Larger pipes mean fewer turns of the loop per megabyte; the system may
// refuse, and the default size works too.
constexpr int PIPE_SIZE = 1 << 20;
// What is read of each output after the child ended: all it wrote fits in
// its pipe, so more can only come from a grandchild that kept the pipe.
constexpr size_t FINAL_DRAIN = 8 * PIPE_SIZE;

// Why reading an output stopped.
enum class ReadStop {
    // The owner went away in a hook.
    Closed,
    // The output reached its end (and is closed now).
    Ended,
    // Nothing more to read for now.
    Empty,
    // The most for one turn was read; more may wait.
    Full,
};

void set_non_blocking(int fd) {
    if (fd < 0) return;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

bool LineSplitter::feed(std::string_view data, const Emit& emit) {
    while (!data.empty()) {
        const size_t end = data.find('\n');
        if (skipping_) {
            if (end == std::string_view::npos) return true;
            data.remove_prefix(end + 1);
            skipping_ = false;
            continue;
        }
        if (end == std::string_view::npos) {
            const size_t room = cap_ - held_.size();
            if (data.size() <= room) {
                held_.append(data);
                return true;
            }
            held_.append(data.substr(0, room));
            const std::string line = std::exchange(held_, std::string());
            skipping_ = true;
            data.remove_prefix(room);
            if (!emit(line, true)) return false;
            continue;
        }
        bool go_on;
        if (held_.empty()) {
            const std::string_view line = data.substr(0, end);
            go_on = emit(line.substr(0, cap_), line.size() > cap_);
        } else {
            std::string line = std::exchange(held_, std::string());
            // One byte past the cap is enough to tell a cut line.
            line.append(data.substr(0, std::min(end, cap_ + 1 - std::min(cap_, line.size()))));
            const bool cut = line.size() > cap_;
            if (cut) line.resize(cap_);
            go_on = emit(line, cut);
        }
        data.remove_prefix(end + 1);
        if (!go_on) return false;
    }
    return true;
}

bool LineSplitter::finish(const Emit& emit) {
    skipping_ = false;
    if (held_.empty()) return true;
    const std::string line = std::exchange(held_, std::string());
    return emit(line, false);
}

std::optional<int> SubprocessExit::code() const {
    if (wait_status >= 0 && WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return std::nullopt;
}

struct Subprocess::Impl : std::enable_shared_from_this<Subprocess::Impl> {
    struct Output {
        GSource* source = nullptr;
        std::optional<LineSplitter> lines;
    };

    Child child;
    SubprocessHooks hooks;
    SubprocessOptions options;
    GMainContext* context = nullptr;
    Output output;
    Output errors;
    GSource* input_source = nullptr;
    GSource* exit_source = nullptr;
    GSource* kill_timer = nullptr;
    GSource* limit_timer = nullptr;
    // With end_group_with_child: the SIGKILL to what is left of the group
    // once the grace has passed.
    GSource* linger_timer = nullptr;
    // Reads what the outputs still hold once the child ended, a turn at a
    // time, before the exit is handed over.
    GSource* drain_source = nullptr;
    size_t drained[2] = {0, 0};
    SubprocessExit pending_exit;
    std::deque<std::string> input;
    size_t input_offset = 0;
    size_t queued = 0;
    bool close_input_requested = false;
    std::string errors_tail;
    bool stopped = false;
    bool ended = false;
    // The child ended and is left unreaped while its group may still hold
    // programs it started (end_group_with_child).
    bool lingering = false;
    // on_exit was handed over; with read_until_closed the outputs may still
    // be read.
    bool exit_told = false;
    // Set when the owner goes: no hook runs after it.
    bool closed = false;
    bool paused = false;
    CancelHook cancel_hook;

    ~Impl() {
        remove_sources();
        if (context) g_main_context_unref(context);
    }

    static void drop_source(GSource*& source) {
        if (!source) return;
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }

    void remove_sources() {
        drop_source(output.source);
        drop_source(errors.source);
        drop_source(input_source);
        drop_source(exit_source);
        drop_source(kill_timer);
        drop_source(limit_timer);
        drop_source(linger_timer);
        drop_source(drain_source);
    }

    GSource* watch_fd(int fd, GIOCondition condition, GUnixFDSourceFunc fn) {
        GSource* source = g_unix_fd_source_new(fd, condition);
        g_source_set_callback(source, G_SOURCE_FUNC(fn), this, nullptr);
        g_source_attach(source, context);
        return source;
    }

    GSource* timer(std::chrono::milliseconds after, GSourceFunc fn) {
        GSource* source = new_timeout_source(guint(after.count()));
        g_source_set_callback(source, fn, this, nullptr);
        g_source_attach(source, context);
        return source;
    }

    // Hands data to a hook; false when the owner went away meanwhile.
    bool deliver(bool is_errors, std::string_view data, bool cut) {
        auto& hook = is_errors ? hooks.on_errors : hooks.on_output;
        if (!hook || closed) return !closed;
        try {
            hook(data, cut);
        } catch (const std::bad_alloc&) {
            // The owner could not hold what the child wrote; the child is
            // stopped rather than the program.
            log().error("Out of memory while taking a child's output; the child is stopped");
            terminate();
        } catch (...) {
            report_callback_exception("child output");
        }
        return !closed;
    }

    // One piece of an output as read; false when the owner went away.
    bool feed(bool is_errors, std::string_view data) {
        if (is_errors) {
            errors_tail.append(data);
            if (errors_tail.size() > 2 * options.errors_tail)
                errors_tail.erase(0, errors_tail.size() - options.errors_tail);
        }
        if (!options.lines) return deliver(is_errors, data, false);
        Output& out = is_errors ? errors : output;
        if (!out.lines) out.lines.emplace(options.line_cap);
        return out.lines->feed(
            data, [&](std::string_view line, bool cut) { return deliver(is_errors, line, cut); });
    }

    // Reads up to `most` bytes of one output (about: whole reads of at most
    // 64 KiB), adding what it took to `taken`.
    ReadStop read_output(bool is_errors, size_t most, size_t& taken) {
        const int fd = is_errors ? child.errors_fd() : child.output_fd();
        if (fd < 0) return ReadStop::Ended;
        char buffer[65536];
        size_t now = 0;
        while (now < most) {
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - now));
            if (n > 0) {
                now += size_t(n);
                taken += size_t(n);
                if (!feed(is_errors, std::string_view(buffer, size_t(n)))) return ReadStop::Closed;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return ReadStop::Empty;
            end_output(is_errors);
            return closed ? ReadStop::Closed : ReadStop::Ended;
        }
        return ReadStop::Full;
    }

    // An output reached its end: what is held is the last line.
    void end_output(bool is_errors) {
        Output& out = is_errors ? errors : output;
        drop_source(out.source);
        if (is_errors)
            child.close_errors();
        else
            child.close_output();
        if (out.lines)
            out.lines->finish([&](std::string_view line, bool cut) { return deliver(is_errors, line, cut); });
        if (exit_told && !closed) tell_outputs_closed();
    }

    void tell_outputs_closed() {
        if (child.output_fd() >= 0 || child.errors_fd() >= 0) return;
        end_lingering();
        if (!hooks.on_outputs_closed) return;
        auto hook = std::move(hooks.on_outputs_closed);
        try {
            hook();
        } catch (...) {
            report_callback_exception("child outputs closed");
        }
    }

    static gboolean on_output_ready(int, GIOCondition, gpointer data) {
        return static_cast<Impl*>(data)->output_ready(false);
    }
    static gboolean on_errors_ready(int, GIOCondition, gpointer data) {
        return static_cast<Impl*>(data)->output_ready(true);
    }

    gboolean output_ready(bool is_errors) {
        auto keep = shared_from_this();
        size_t taken = 0;
        if (read_output(is_errors, options.read_chunk, taken) == ReadStop::Closed) return G_SOURCE_REMOVE;
        // end_output destroyed the source already when the output ended.
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_input_ready(int, GIOCondition, gpointer data) {
        return static_cast<Impl*>(data)->input_ready();
    }

    gboolean input_ready() {
        auto keep = shared_from_this();
        while (!input.empty()) {
            const std::string& front = input.front();
            const ssize_t n =
                write_to_pipe(child.input_fd(), front.data() + input_offset, front.size() - input_offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
            if (n < 0) {
                // EPIPE above all: the child does not want the rest.
                drop_input();
                return G_SOURCE_CONTINUE;
            }
            input_offset += size_t(n);
            queued -= size_t(n);
            if (input_offset == front.size()) {
                input.pop_front();
                input_offset = 0;
            }
        }
        drop_source(input_source);
        if (close_input_requested) child.close_input();
        if (hooks.on_input_drained) {
            try {
                hooks.on_input_drained();
            } catch (...) {
                report_callback_exception("child input drained");
            }
        }
        return G_SOURCE_CONTINUE;
    }

    void drop_input() {
        input.clear();
        input_offset = 0;
        queued = 0;
        drop_source(input_source);
        child.close_input();
    }

    static gboolean on_exit_ready(int, GIOCondition, gpointer data) {
        static_cast<Impl*>(data)->child_ended(std::nullopt);
        return G_SOURCE_CONTINUE;
    }

    static void on_child_watch(GPid, gint status, gpointer data) {
        static_cast<Impl*>(data)->child_ended(status);
    }

    void child_ended(std::optional<int> reaped_status) {
        auto keep = shared_from_this();
        if (ended) return;
        // A stopped child's group goes with it: a grandchild that ignored
        // SIGTERM must not keep running. The leader is not reaped yet, so
        // its group id names no one else.
        if (stopped) child.signal_group(SIGKILL);
        SubprocessExit exit;
        exit.stopped = stopped;
        if (reaped_status) {
            exit.wait_status = *reaped_status;
            child.forget_reaped();
        } else if (options.end_group_with_child && !stopped && child.peek_ended(exit.wait_status)) {
            // Unreaped, the child keeps its group's id from naming anyone
            // else's until the SIGKILL below has gone.
            child.signal_group(SIGTERM);
            lingering = true;
        } else if (!child.reap_if_ended(exit.wait_status)) {
            return;
        }
        ended = true;
        drop_source(exit_source);
        drop_source(kill_timer);
        drop_source(limit_timer);
        if (lingering) linger_timer = timer(options.grace, &Impl::on_linger_timer);
        drop_input();
        pending_exit = std::move(exit);
        // What the outputs still hold is read whether or not they were
        // paused, a turn at a time, so a full pipe or a grandchild writing
        // on does not hold up the loop.
        drop_source(output.source);
        drop_source(errors.source);
        drain_source = g_idle_source_new();
        g_source_set_priority(drain_source, options.priority);
        g_source_set_callback(drain_source, &Impl::on_drain, this, nullptr);
        g_source_attach(drain_source, context);
        drain();
    }

    static gboolean on_drain(gpointer data) { return static_cast<Impl*>(data)->drain(); }

    // One turn's share of reading the outputs after the child ended; hands
    // over the exit once both are read.
    gboolean drain() {
        auto keep = shared_from_this();
        if (closed) return G_SOURCE_REMOVE;
        // Whether an output may still have more to give this phase.
        bool more = false;
        for (bool is_errors : {false, true}) {
            size_t& taken = drained[is_errors];
            switch (read_output(is_errors, options.read_chunk, taken)) {
                case ReadStop::Closed: return G_SOURCE_REMOVE;
                case ReadStop::Ended: break;
                // A grandchild holds the pipe: what it writes later is not
                // ours, unless the owner reads on until it closes.
                case ReadStop::Empty:
                    if (!options.read_until_closed) end_output(is_errors);
                    break;
                case ReadStop::Full:
                    if (taken < FINAL_DRAIN)
                        more = true;
                    else if (!options.read_until_closed)
                        end_output(is_errors);
                    break;
            }
            if (closed) return G_SOURCE_REMOVE;
        }
        const bool open = child.output_fd() >= 0 || child.errors_fd() >= 0;
        if (open && (more || !options.read_until_closed)) return G_SOURCE_CONTINUE;
        drop_source(drain_source);
        if (errors_tail.size() > options.errors_tail)
            errors_tail.erase(0, errors_tail.size() - options.errors_tail);
        pending_exit.errors_tail = errors_tail;
        exit_told = true;
        if (hooks.on_exit && !closed) {
            try {
                hooks.on_exit(pending_exit);
            } catch (...) {
                report_callback_exception("child exit");
            }
        }
        if (closed) return G_SOURCE_REMOVE;
        // What the other holders write comes as it is written; a paused
        // owner is read again when it resumes.
        if (open) {
            if (!paused) watch_outputs();
        } else {
            tell_outputs_closed();
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_kill_timer(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        impl->child.signal_group(SIGKILL);
        g_source_unref(impl->kill_timer);
        impl->kill_timer = nullptr;
        return G_SOURCE_REMOVE;
    }

    static gboolean on_linger_timer(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        g_source_unref(impl->linger_timer);
        impl->linger_timer = nullptr;
        impl->child.signal_group(SIGKILL);
        impl->end_lingering();
        return G_SOURCE_REMOVE;
    }

    // Reaps a child left unreaped for its group's sake.
    void end_lingering() {
        if (!lingering) return;
        lingering = false;
        drop_source(linger_timer);
        int status = 0;
        child.reap_if_ended(status);
    }

    static gboolean on_limit_timer(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        g_source_unref(impl->limit_timer);
        impl->limit_timer = nullptr;
        impl->terminate();
        return G_SOURCE_REMOVE;
    }

    void watch_outputs() {
        const auto condition = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR);
        if (!output.source && child.output_fd() >= 0) {
            output.source = watch_fd(child.output_fd(), condition, &Impl::on_output_ready);
            g_source_set_priority(output.source, options.priority);
        }
        if (!errors.source && child.errors_fd() >= 0) {
            errors.source = watch_fd(child.errors_fd(), condition, &Impl::on_errors_ready);
            g_source_set_priority(errors.source, options.priority);
        }
    }

    void terminate() {
        if (ended || child.pid() <= 0) return;
        stopped = true;
        child.signal_group(SIGTERM);
        if (!kill_timer) kill_timer = timer(options.grace, &Impl::on_kill_timer);
    }
};

Result<std::unique_ptr<Subprocess>> Subprocess::start(ProcessCommand command, SubprocessHooks hooks,
                                                      SubprocessOptions options, Cancellable token) {
    command.input = options.null_input ? Stream::Null : Stream::Pipe;
    command.output = Stream::Pipe;
    command.errors = options.merge_errors ? Stream::Output : Stream::Pipe;
    auto child = spawn_process(command);
    if (!child) return fail(child.error());
    std::unique_ptr<Subprocess> process(new Subprocess());
    auto impl = std::make_shared<Impl>();
    process->impl_ = impl;
    impl->child = std::move(*child);
    impl->hooks = std::move(hooks);
    impl->options = options;
    if (impl->options.line_cap == 0) impl->options.line_cap = 1;
    impl->context = g_main_context_ref_thread_default();
    Child& c = impl->child;
    if (options.large_pipes)
        for (int fd : {c.input_fd(), c.output_fd()}) ::fcntl(fd, F_SETPIPE_SZ, PIPE_SIZE);
    for (int fd : {c.input_fd(), c.output_fd(), c.errors_fd()}) set_non_blocking(fd);
    impl->watch_outputs();
    if (c.pidfd() >= 0) {
        impl->exit_source = impl->watch_fd(c.pidfd(), G_IO_IN, &Impl::on_exit_ready);
    } else {
        impl->exit_source = g_child_watch_source_new(c.pid());
        g_source_set_callback(impl->exit_source, G_SOURCE_FUNC(&Impl::on_child_watch), impl.get(), nullptr);
        g_source_attach(impl->exit_source, impl->context);
    }
    if (options.time_limit.count() > 0)
        impl->limit_timer = impl->timer(options.time_limit, &Impl::on_limit_timer);
    std::weak_ptr<Impl> weak = impl;
    GMainContext* context = impl->context;
    impl->cancel_hook = token.on_cancel([weak, context]() {
        // The token may be cancelled on any thread; the child is the
        // loop's.
        auto* data = new std::weak_ptr<Impl>(weak);
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer p) -> gboolean {
                if (auto impl = static_cast<std::weak_ptr<Impl>*>(p)->lock()) impl->terminate();
                return G_SOURCE_REMOVE;
            },
            data, [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); });
        g_source_attach(source, context);
        g_source_unref(source);
    });
    return process;
}

Subprocess::~Subprocess() {
    if (!impl_) return;
    impl_->closed = true;
    impl_->cancel_hook.reset();
    impl_->remove_sources();
    // Kills a child still running and reaps it; closes every pipe.
    impl_->child.kill_group();
}

void Subprocess::write(std::string bytes) {
    Impl& impl = *impl_;
    if (bytes.empty() || impl.ended || impl.child.input_fd() < 0 || impl.close_input_requested) return;
    impl.queued += bytes.size();
    impl.input.push_back(std::move(bytes));
    if (!impl.input_source)
        impl.input_source = impl.watch_fd(impl.child.input_fd(), GIOCondition(G_IO_OUT | G_IO_ERR | G_IO_HUP),
                                          &Impl::on_input_ready);
}

void Subprocess::close_input() {
    Impl& impl = *impl_;
    impl.close_input_requested = true;
    if (impl.input.empty()) impl.child.close_input();
}

void Subprocess::terminate() {
    impl_->terminate();
}

void Subprocess::kill() {
    if (impl_->ended) return;
    impl_->stopped = true;
    impl_->child.signal_group(SIGKILL);
}

void Subprocess::signal(int signal) {
    if (!impl_->ended) impl_->child.signal_group(signal);
}

void Subprocess::pause_output(bool paused) {
    Impl& impl = *impl_;
    impl.paused = paused;
    if (paused) {
        Impl::drop_source(impl.output.source);
        Impl::drop_source(impl.errors.source);
    } else if (!impl.ended || impl.exit_told) {
        impl.watch_outputs();
    }
}

void Subprocess::close_outputs() {
    Impl& impl = *impl_;
    auto keep = impl.shared_from_this();
    // The owner is done with what the child left running.
    if (impl.lingering) impl.child.signal_group(SIGKILL);
    for (bool is_errors : {false, true})
        if ((is_errors ? impl.child.errors_fd() : impl.child.output_fd()) >= 0) impl.end_output(is_errors);
}

bool Subprocess::outputs_open() const {
    return impl_->child.output_fd() >= 0 || impl_->child.errors_fd() >= 0;
}

size_t Subprocess::queued_input() const {
    return impl_->queued;
}

bool Subprocess::running() const {
    return !impl_->ended;
}

pid_t Subprocess::pid() const {
    return impl_->child.pid();
}

}  // namespace tessarin::base
