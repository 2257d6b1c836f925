#include "debug/client.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "base/thread.h"
#include "lsp/server_io.h"

namespace tessarin::debug {

using json = nlohmann::json;

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::debug::client");
    return l;
}

// The adapter's messages are handled after input but before layout and
// drawing: a reply that comes while the window is being laid out does not
// wait for the frame, and a step shows as soon as its answers are in.
constexpr int DAP_PRIORITY = G_PRIORITY_HIGH_IDLE;

// A pipe end on its way to a thread; closed if the thread never starts.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int take() { return std::exchange(fd, -1); }
};

// Reads to the end whatever the bytes: an adapter that writes something not
// UTF-8 and is no longer read would block on a full pipe.
void run_dap_stderr(int fd, const std::shared_ptr<lsp::StderrTail>& tail) {
    lsp::LineSplitter splitter;
    const auto on_line = [&](std::string_view line) {
        if (log().should_log(spdlog::level::debug))
            log().debug("debug adapter: {}", base::make_valid_utf8(line));
        tail->push(line);
    };
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
    }
    splitter.finish(on_line);
    ::close(fd);
    tail->close();
}

void run_dap_reader(base::Sender<IncomingDap> inbox, std::shared_ptr<QueueBudget> budget, base::Child child) {
    const int fd = child.output_fd();
    read_dap_messages(
        [fd](char* buffer, std::size_t size) -> base::Result<std::size_t> {
            for (;;) {
                ssize_t n = ::read(fd, buffer, size);
                if (n >= 0) return static_cast<std::size_t>(n);
                if (errno != EINTR) return base::fail(base::kind_from_errno(errno), "read failed");
            }
        },
        [&](json message, std::size_t bytes) {
            post_dap_message(inbox, *budget, IncomingDap{std::move(message), bytes});
        });
    // The leader stays unreaped until what it left of its group has been
    // signalled, so its id cannot name anyone else's group meanwhile.
    child.reap_group(child.wait_exited() ? SIGTERM : 0);
    child.close_output();
    post_dap_message(inbox, *budget, IncomingDap{});
}

}  // namespace

void QueueBudget::acquire(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return closed_ || held_ < limit_; });
    held_ += bytes;
}

void QueueBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    room_.notify_all();
}

void QueueBudget::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
}

std::size_t QueueBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void read_dap_messages(base::ReadSome read, const std::function<void(json, std::size_t)>& post) {
    std::size_t consumed = 0;
    base::FrameReader reader(
        [&read, &consumed](char* buffer, std::size_t size) -> base::Result<std::size_t> {
            auto n = read(buffer, size);
            if (n) consumed += *n;
            return n;
        },
        8192);
    std::size_t counted = 0;
    for (;;) {
        auto message = base::read_framed_message(reader);
        // A failure ends reading like the end of the stream does.
        if (!message || !*message) break;
        post(std::move(**message), consumed - counted);
        counted = consumed;
    }
}

bool post_dap_message(base::Sender<IncomingDap>& inbox, QueueBudget& budget, IncomingDap item) {
    const std::size_t bytes = item.bytes;
    if (item.message) budget.acquire(bytes);
    if (inbox.send(std::move(item))) return true;
    budget.release(bytes);
    return false;
}

void dispatch_dap_message(DapClientRegistry& registry, uint64_t id, IncomingDap item) {
    if (auto client = registry.find(id)) client->handle(std::move(item));
}

json refusal_message(int64_t seq, const json& request) {
    int64_t request_seq = 0;
    if (auto it = request.find("seq"); it != request.end() && it->is_number_integer()) {
        if (it->is_number_unsigned()) {
            if (it->get<uint64_t>() <= uint64_t(INT64_MAX)) request_seq = it->get<int64_t>();
        } else {
            request_seq = it->get<int64_t>();
        }
    }
    std::string command;
    if (auto it = request.find("command"); it != request.end() && it->is_string())
        command = it->get<std::string>();
    return json{{"seq", seq},         {"type", "response"}, {"request_seq", request_seq},
                {"command", command}, {"success", false},   {"message", REFUSAL_MESSAGE}};
}

std::optional<int64_t> response_request_seq(const json& response) {
    auto it = response.find("request_seq");
    if (it == response.end() || !it->is_number_integer()) return {};
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return {};
    return it->get<int64_t>();
}

DapReply response_reply(json response) {
    if (auto it = response.find("success"); it != response.end() && it->is_boolean() && it->get<bool>()) {
        auto body = response.find("body");
        if (body == response.end()) return json();
        // Moved, not copied: a reply of a hundred thousand variables would
        // otherwise cost the main thread seconds.
        return DapReply(std::move(*body));
    }
    if (auto body = response.find("body"); body != response.end() && body->is_object()) {
        if (auto error = body->find("error"); error != body->end() && error->is_object()) {
            if (auto format = error->find("format"); format != error->end() && format->is_string())
                return tl::unexpected(format->get<std::string>());
        }
    }
    if (auto message = response.find("message"); message != response.end() && message->is_string())
        return tl::unexpected(message->get<std::string>());
    return tl::unexpected(std::string(REFUSED_TEXT));
}

base::Result<std::shared_ptr<DapClient>> DapClient::start(const std::vector<std::string>& command,
                                                          const std::filesystem::path& folder,
                                                          DapStartOptions options) {
    if (command.empty()) return base::fail(std::string(NO_COMMAND_TEXT));
    base::ProcessCommand spawn;
    spawn.program = command.front();
    spawn.args.assign(command.begin() + 1, command.end());
    spawn.folder = folder;
    spawn.environment = std::move(options.environment);
    spawn.input = base::Stream::Pipe;
    spawn.output = base::Stream::Pipe;
    spawn.errors = base::Stream::Pipe;
    auto child = base::spawn_process(spawn);
    if (!child) return base::fail(child.error());

    auto client = std::shared_ptr<DapClient>(new DapClient());
    client->id_ = base::next_registry_id<DapClient>();
    client->pid_ = child->pid();
    client->group_ = child->group();
    client->registry_ = options.registry ? options.registry : std::make_shared<DapClientRegistry>();
    client->budget_ = std::make_shared<QueueBudget>(options.max_queued_bytes);
    client->kill_grace_ = options.kill_grace;

    auto stdin_fd = std::make_shared<OwnedFd>(child->take_input_fd());
    auto stderr_fd = std::make_shared<OwnedFd>(child->take_errors_fd());
    auto [writer, messages] = base::make_channel<json>();
    client->writer_.emplace(std::move(writer));
    auto messages_box = std::make_shared<base::Receiver<json>>(std::move(messages));
    // A failure below drops the client, which ends the child's group; the
    // Child's own destructor reaps it when no reader took it.
    if (auto started = base::start_detached_thread("dap-write",
                                                   [messages_box, stdin_fd]() {
                                                       lsp::run_writer_thread(std::move(*messages_box),
                                                                              stdin_fd->take());
                                                   });
        !started) {
        return base::fail(started.error());
    }
    auto tail = client->stderr_tail_;
    if (auto started = base::start_detached_thread(
            "dap-err", [stderr_fd, tail]() { run_dap_stderr(stderr_fd->take(), tail); });
        !started) {
        return base::fail(started.error());
    }
    auto [inbox, incoming] = base::make_channel<IncomingDap>();
    struct ReaderArgs {
        base::Sender<IncomingDap> inbox;
        std::shared_ptr<QueueBudget> budget;
        base::Child child;
    };
    auto reader_box =
        std::make_shared<ReaderArgs>(ReaderArgs{std::move(inbox), client->budget_, std::move(*child)});
    if (auto started = base::start_detached_thread("dap-read",
                                                   [reader_box]() {
                                                       run_dap_reader(std::move(reader_box->inbox),
                                                                      std::move(reader_box->budget),
                                                                      std::move(reader_box->child));
                                                   });
        !started) {
        reader_box->child.kill_group();
        client->exited_ = true;
        return base::fail(started.error());
    }

    client->inbox_.emplace(std::move(incoming));
    client->inbox_->watch([registry = client->registry_, id = client->id_](
                              IncomingDap item) { dispatch_dap_message(*registry, id, std::move(item)); },
                          {}, DAP_PRIORITY);
    client->registry_->remove_expired();
    client->registry_->insert(client->id_, client);
    return client;
}

DapClient::~DapClient() {
    if (!exited_ && pid_ > 0) terminate();
    if (registry_) registry_->remove(id_);
    writer_.reset();
    inbox_.reset();
    if (budget_) budget_->close();
    // Callers hear of it on a later turn, never inside this destruction.
    for (auto& [seq, done] : pending_) {
        if (!done) continue;
        base::queue_on_main([done = std::move(done)]() { done(tl::unexpected(std::string(STOPPED_TEXT))); });
    }
}

void DapClient::terminate() {
    if (exited_ || pid_ <= 0 || !group_) return;
    group_->signal(SIGTERM);
    base::run_after(static_cast<guint>(kill_grace_.count()), [group = group_]() { group->signal(SIGKILL); });
}

void DapClient::queue(const json& message) {
    if (writer_) writer_->send(message);
}

void DapClient::send_request(std::string_view command, std::optional<json> arguments, ReplyHandler done) {
    const int64_t seq = next_seq_++;
    if (exited_) {
        base::queue_on_main([done = std::move(done)]() { done(tl::unexpected(std::string(STOPPED_TEXT))); });
        return;
    }
    pending_[seq] = std::move(done);
    if (log().should_log(spdlog::level::debug)) log().debug("request {} {}", seq, command);
    json request{{"seq", seq}, {"type", "request"}, {"command", command}};
    if (arguments) request["arguments"] = std::move(*arguments);
    queue(request);
}

std::string DapClient::start_failure_text(std::string_view error) {
    terminate();
    return failure_text(error);
}

void DapClient::explain_start_failure(std::string error, std::function<void(std::string)> done) {
    terminate();
    struct Pending {
        bool answered = false;
        std::string error;
        std::function<void(std::string)> done;
        std::shared_ptr<lsp::StderrTail> tail;
    };
    auto pending = std::make_shared<Pending>(Pending{false, std::move(error), std::move(done), stderr_tail_});
    // Main thread only.
    auto answer = [pending]() {
        if (pending->answered) return;
        pending->answered = true;
        auto finish = std::move(pending->done);
        finish(failure_text(pending->error, *pending->tail));
    };
    base::run_after(static_cast<guint>(kill_grace_.count()) + STDERR_END_MARGIN_MS, answer);
    stderr_tail_->when_closed([answer]() { base::queue_on_main(answer); });
}

std::string DapClient::failure_text(std::string_view error) const { return failure_text(error, *stderr_tail_); }

std::string DapClient::failure_text(std::string_view error, const lsp::StderrTail& tail) {
    std::optional<std::string> last;
    const auto lines = tail.lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!base::trim_space(*it).empty()) {
            last = *it;
            break;
        }
    }
    if (last && error.find(*last) == std::string_view::npos) return fmt::format("{} ({})", error, *last);
    return std::string(error);
}

void DapClient::handle(IncomingDap item) {
    // Keeps the client through handlers that may drop the last other handle.
    auto keep = shared_from_this();
    budget_->release(item.bytes);
    // With more waiting, what a burst leaves for the next turn waits behind
    // drawing: an adapter that floods the editor must not keep the window
    // from being drawn. A later wake-up starts before drawing again.
    if (budget_->held() > 0) {
        GSource* burst = g_main_current_source();
        if (burst && g_source_get_priority(burst) < G_PRIORITY_DEFAULT_IDLE)
            g_source_set_priority(burst, G_PRIORITY_DEFAULT_IDLE);
    }
    if (!item.message) {
        handle_end();
        return;
    }
    handle_message(std::move(*item.message));
}

void DapClient::handle_end() {
    if (exited_) return;
    exited_ = true;
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [seq, done] : pending)
        if (done) done(tl::unexpected(std::string(STOPPED_TEXT)));
    if (auto handler = exit_handler) handler();
}

void DapClient::handle_message(json message) {
    if (!message.is_object()) return;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "event") {
        std::string name;
        if (auto it = message.find("event"); it != message.end() && it->is_string())
            name = it->get<std::string>();
        json body;
        if (auto it = message.find("body"); it != message.end()) body = std::move(*it);
        if (log().should_log(spdlog::level::debug)) log().debug("event {}", name);
        if (auto handler = event_handler) handler(name, body);
    } else if (kind == "request") {
        queue(refusal_message(next_seq_++, message));
    } else if (kind == "response") {
        auto seq = response_request_seq(message);
        if (!seq) return;
        auto it = pending_.find(*seq);
        if (it == pending_.end()) return;
        ReplyHandler done = std::move(it->second);
        pending_.erase(it);
        if (log().should_log(spdlog::level::debug)) log().debug("response {}", *seq);
        if (done) done(response_reply(std::move(message)));
    }
}

}  // namespace tessarin::debug
