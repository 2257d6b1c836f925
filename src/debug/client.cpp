#include "debug/client.h"

#include <signal.h>

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "base/transport.h"

namespace tessarin::debug {

using json = nlohmann::json;

namespace {

TESSARIN_LOGGER(log, "tessarin::debug::client");

// The adapter's messages are handled after input but before layout and
// drawing: a reply that comes while the window is being laid out does not
// wait for the frame, and a step shows as soon as its answers are in.
constexpr int DAP_PRIORITY = G_PRIORITY_HIGH_IDLE;

}  // namespace

bool post_dap_message(base::Sender<IncomingDap>& inbox, base::ByteBudget& budget, IncomingDap item) {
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

    auto budget = std::make_shared<base::ByteBudget>(options.max_queued_bytes);
    auto [inbox, incoming] = base::make_channel<IncomingDap>();
    auto inbox_box = std::make_shared<base::Sender<IncomingDap>>(std::move(inbox));
    base::TransportHooks io;
    io.on_message = [inbox_box, budget](json message, std::size_t bytes, std::size_t passed_over) {
        post_dap_message(*inbox_box, *budget,
                         IncomingDap{std::move(message), bytes, passed_over, std::nullopt});
    };
    if (auto cap = std::move(options.capped_array))
        io.configure_reader = [cap = std::move(*cap)](base::FrameReader& reader) { reader.cap_array(cap); };
    io.on_end = [inbox_box, budget]() { post_dap_message(*inbox_box, *budget, IncomingDap{}); };
    // A frame that cannot be used costs that message only; an output that
    // cannot be read on would otherwise leave the session waiting for an
    // adapter that is never heard again.
    io.on_skipped = [](std::string reason) {
        log().warn("debug adapter: a message was skipped: {}", base::make_valid_utf8(reason));
    };
    io.on_lost = [inbox_box, budget](std::string reason) {
        IncomingDap lost;
        lost.lost = std::move(reason);
        post_dap_message(*inbox_box, *budget, std::move(lost));
    };
    // Reads to the end whatever the bytes: an adapter that writes something
    // not UTF-8 and is no longer read would block on a full pipe.
    if (options.dial_back) {
        io.on_error_line = [inbox_box, budget](std::string_view line) {
            json output{{"type", "event"},
                        {"event", "output"},
                        {"body", {{"category", "stdout"}, {"output", base::make_valid_utf8(line) + "\n"}}}};
            post_dap_message(*inbox_box, *budget,
                             IncomingDap{std::move(output), line.size() + 1, 0, std::nullopt});
        };
    } else {
        io.on_error_line = [](std::string_view line) {
            if (log().should_log(spdlog::level::debug))
                log().debug("debug adapter: {}", base::make_valid_utf8(line));
        };
    }
    auto tail = std::make_shared<base::StderrTail>();
    auto transport = base::start_transport(std::move(spawn), {"dap-write", "dap-read", "dap-err"},
                                           std::move(io), tail, std::move(options.dial_back));
    if (!transport) return base::fail(transport.error());
    inbox_box.reset();

    auto client = std::shared_ptr<DapClient>(new DapClient());
    client->id_ = base::next_registry_id<DapClient>();
    client->pid_ = transport->pid;
    client->group_ = std::move(transport->group);
    client->registry_ = options.registry ? options.registry : std::make_shared<DapClientRegistry>();
    client->budget_ = std::move(budget);
    client->kill_grace_ = options.kill_grace;
    client->stderr_tail_ = std::move(tail);
    client->writer_.emplace(std::move(transport->writer));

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
    // Requests are small and each one is waited on: written at once rather
    // than after the writer thread wakes.
    if (writer_) writer_->send_now(message);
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
        std::shared_ptr<base::StderrTail> tail;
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

std::string DapClient::failure_text(std::string_view error) const {
    return failure_text(error, *stderr_tail_);
}

std::string DapClient::failure_text(std::string_view error, const base::StderrTail& tail) {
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
    // A burst that has taken, or still has waiting, more than an answer's
    // worth is a flood: what it leaves for the next turn waits behind
    // drawing, so an adapter that floods the editor cannot keep the window
    // from being drawn. A reply and the events that follow it (a step's
    // answer and its "stopped") stay ahead of drawing: the request they
    // lead to goes before the frame, not after it. A later wake-up starts
    // before drawing again.
    if (GSource* burst = g_main_current_source()) {
        const guint source = g_source_get_id(burst);
        if (source != burst_source_) {
            burst_source_ = source;
            burst_bytes_ = 0;
        }
        burst_bytes_ += item.bytes;
        if (burst_bytes_ + budget_->held() > FLOOD_BYTES &&
            g_source_get_priority(burst) < G_PRIORITY_DEFAULT_IDLE)
            g_source_set_priority(burst, G_PRIORITY_DEFAULT_IDLE);
    }
    if (item.lost) {
        handle_lost(*item.lost);
        return;
    }
    if (!item.message) {
        handle_end();
        return;
    }
    handle_message(std::move(*item.message), item.passed_over);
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

void DapClient::handle_lost(const std::string& reason) {
    log().warn("debug adapter: its output cannot be read any more: {}", reason);
    if (!lost_reason_) lost_reason_ = reason;
    // Its end, once reaped, fails what is pending and tells the session.
    terminate();
}

void DapClient::handle_message(json message, std::size_t passed_over) {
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
        if (auto body = message.find("body"); body != message.end() && body->is_object()) {
            body->erase(PASSED_OVER_MEMBER);
            if (passed_over > 0) (*body)[PASSED_OVER_MEMBER] = passed_over;
        }
        if (log().should_log(spdlog::level::debug)) log().debug("response {}", *seq);
        if (done) done(response_reply(std::move(message)));
    }
}

}  // namespace tessarin::debug
