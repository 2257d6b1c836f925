/*
 * Runs one language server per command and root and carries JSON-RPC messages both ways.
 * LspClient::start wires the transport's hooks, which fill a channel that the main loop drains
 * through handle_server_message into LspClient::handle. A client goes from Starting to Running
 * when the initialize reply arrives, and ends in Stopped; messages sent while Starting wait in
 * queued_. Each request waits in pending_ until its reply, its time limit or the end of the stream
 * takes it out. Two byte budgets bound what the server has left unread and what the main loop has
 * not yet handled.
 */
#include "lsp/client.h"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/byte_budget.h"
#include "base/transport.h"
#include "lsp/diagnostics.h"
#include "lsp/client_registry.h"
#include "lsp/protocol.h"

namespace tessarin::lsp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

TESSARIN_LOGGER(log, "tessarin::lsp::client");

// A "$/progress" notification (with an id it would be a request).
bool is_progress(const json& message) {
    return message.is_object() && member(message, "method") == json("$/progress") && !message.contains("id");
}

// Component by component, so "/a/b/", "/a//b" and "/a/b" are one root.
bool same_root(const fs::path& a, const fs::path& b) {
    // Iterating a path that ends in "/" yields an empty last part, which would make it differ. The
    // comparison is by text alone, so two spellings through a symbolic link count as two roots.
    auto skip_empty = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const auto& part : p)
            if (!part.empty()) parts.push_back(part);
        return parts;
    };
    return skip_empty(a) == skip_empty(b);
}

std::string absolute_entries(std::string_view search_path) {
    std::string kept;
    for (std::string_view entry : base::absolute_search_entries(search_path)) {
        if (!kept.empty()) kept += ':';
        kept += entry;
    }
    return kept;
}

}  // namespace

// Copies the environment for the child, passing PATH through absolute_entries. The server runs in
// the project's folder, so a relative PATH entry would be looked up below that folder. A null
// environment gives an empty list.
std::vector<std::string> server_environment(const char* const* environment) {
    std::vector<std::string> out;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("PATH=")) {
            out.push_back("PATH=" + absolute_entries(text.substr(5)));
        } else {
            out.emplace_back(text);
        }
    }
    return out;
}

// Roughly what a message costs queued: its texts and a few bytes per value.
static std::size_t queued_size(const json& message) {
    // Walks with its own stack, so deep nesting does not use up the call stack. {"a": "bc"} costs
    // 19: 8 for the object, 1 for the key, 8 + 2 for the string. The figure is computed once when
    // queuing and again when written; both must agree, or the budget drifts.
    std::size_t size = 0;
    std::vector<const json*> pending{&message};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        size += 8;
        if (value->is_string()) {
            size += value->get_ref<const std::string&>().size();
        } else if (value->is_object()) {
            for (const auto& [key, member] : value->items()) {
                size += key.size();
                pending.push_back(&member);
            }
        } else if (value->is_array()) {
            for (const auto& element : *value) pending.push_back(&element);
        }
    }
    return size;
}

LspClient::LspClient(base::TransportWriter writer, std::shared_ptr<base::ByteBudget> unread,
                     ServerLaunch launch, fs::path root, std::shared_ptr<base::StderrTail> stderr_tail)
    : writer_(std::move(writer)),
      unread_(std::move(unread)),
      launch_(std::move(launch)),
      root_(std::move(root)),
      stderr_tail_(std::move(stderr_tail)) {}

base::Result<std::shared_ptr<LspClient>> LspClient::start(LspClients& clients, const ServerLaunch& launch,
                                                          const fs::path& root, ClientSetup setup) {
    // A live client with the same command and root is shared. The new `setup` is then dropped, so
    // the hooks stay those of the first caller.
    for (const auto& client : clients) {
        if (client->state_ != ClientState::Stopped && client->launch_.command == launch.command &&
            same_root(client->root_, root)) {
            return client;
        }
    }
    // Besides giving a readable error, this guards front() below, which is undefined on an empty
    // vector.
    if (launch.command.empty()) return base::fail(fmt::format("{} has no command to start", launch.name));

    const uint64_t id = base::next_registry_id<LspClient>();
    base::ProcessCommand command;
    command.program = launch.command.front();
    command.args.assign(launch.command.begin() + 1, launch.command.end());
    command.folder = root;
    command.environment = server_environment(environ);

    auto [inbox, incoming] = base::make_channel<IncomingItem>();
    // Several hooks send into the one channel, so they share its sender.
    auto inbox_box = std::make_shared<base::Sender<IncomingItem>>(std::move(inbox));
    // What the server has not read yet, and what waits for the main loop:
    // both bounded, so neither side's flood grows the editor.
    auto unread = std::make_shared<base::ByteBudget>(setup.max_unread_bytes);
    // The reader takes room before queuing a message and LspClient::handle gives it back on the
    // main loop.
    auto inbox_bytes = std::make_shared<base::ByteBudget>(setup.max_inbox_bytes);
    base::TransportHooks io;
    auto progress_gate = std::make_shared<ProgressGate>();
    io.on_message = [inbox_box, inbox_bytes, progress_gate](json message, std::size_t bytes,
                                                            std::size_t passed_over) {
        // A flood of progress tokens, or of ends of tokens never begun,
        // stops here: the main thread would only ignore it, after it had
        // waited in the inbox as parsed values many times its bytes.
        if (is_progress(message) && !progress_gate->admits(member(message, "params"))) return;
        // Past the bound the reader waits, and so does a server that floods.
        inbox_bytes->acquire(bytes);
        // The byte count travels with the message so that exactly what was acquired is released.
        IncomingMessage incoming{std::move(message), bytes, passed_over, std::nullopt};
        // Reading thousands of diagnostics, and freeing their JSON, took the
        // main thread tens of milliseconds a publication.
        incoming.published = take_published_list(incoming.message);
        // When the channel refuses the message, handle will not see it, so its room is given back
        // here.
        if (!inbox_box->send(std::move(incoming))) inbox_bytes->release(bytes);
    };
    // One bad frame costs that message only; the client counts it.
    io.on_skipped = [inbox_box](std::string reason) { inbox_box->send(SkippedMessage{std::move(reason)}); };
    // The server may run on without being heard: the client stops it.
    io.on_lost = [inbox_box](std::string reason) { inbox_box->send(StreamLost{std::move(reason)}); };
    // A flood of diagnostics is cut here, on the reader thread: the main
    // thread never builds, nor frees, more of a list than it keeps.
    io.configure_reader = [](base::FrameReader& reader) {
        reader.cap_array({{"params", "diagnostics"}, MAX_KEPT_DIAGNOSTICS});
    };
    // Pairs with LspClient::write, which takes the same estimate when it queues the message.
    io.on_written = [unread](const json& message) { unread->release(queued_size(message)); };
    io.on_end = [inbox_box]() { inbox_box->send(EndOfStream{}); };
    io.on_error_line = [name = launch.name](std::string_view line) {
        // The level is tested first so that the text is not converted for a line nobody logs.
        if (log().should_log(spdlog::level::debug)) log().debug("{}: {}", name, base::make_valid_utf8(line));
    };
    auto tail = std::make_shared<base::StderrTail>();
    auto transport = base::start_transport(
        std::move(command), {"lsp-write-" + launch.name, "lsp-read-" + launch.name, "lsp-err-" + launch.name},
        std::move(io), tail);
    if (!transport) return base::fail(transport.error());
    // Drops this function's share of the sender, leaving the hooks as its holders.
    inbox_box.reset();

    auto client = std::shared_ptr<LspClient>(
        new LspClient(std::move(transport->writer), unread, launch, root, std::move(tail)));
    client->inbox_bytes_ = inbox_bytes;
    const pid_t pid = transport->pid;
    auto group = std::move(transport->group);

    auto registry = setup.registry ? setup.registry : std::make_shared<ClientRegistry>();
    client->id_ = id;
    client->process_group_ = pid;
    client->group_ = group;
    client->registry_ = registry;
    client->inbox_.emplace(std::move(incoming));
    // The callback holds the id and not the client, so an item that arrives after the client has
    // left the registry finds nothing and is dropped.
    client->inbox_->watch(
        [registry, id](IncomingItem item) { handle_server_message(*registry, id, std::move(item)); });

    registry->clients.insert(id, client);
    // Process groups are registered apart from the clients, so shutdown_all_clients can also wait
    // for servers whose client is already gone. Expired entries are cleared at each start.
    registry->server_groups.remove_expired();
    registry->server_groups.insert(id, group);

    // Entered before the request is written, so the reply finds it. The callback holds a weak
    // pointer: a strong one inside the client's own pending_ would keep the client alive. There is
    // no time limit.
    client->pending_[1] =
        Pending{ReplyCallback([weak = std::weak_ptr<LspClient>(client)](ReplyOutcome reply) {
                    on_initialize_response(weak, std::move(reply));
                }),
                nullptr};
    client->next_request_id_ = 2;
    // Written directly, because send would queue it while Starting, behind the very reply it asks
    // for.
    client->write(request_message(
        1, "initialize", initialize_params(root, static_cast<int64_t>(::getpid()), setup.client_version)));

    // Set after the first write: should that write stop the client, no hook is called from inside
    // start.
    client->hooks = std::move(setup.hooks);

    std::erase_if(clients, [](const auto& c) { return c->state_ == ClientState::Stopped; });
    clients.push_back(client);
    return client;
}

// Leaves the registry first, so no later item is routed to a client being destroyed. An id_ of 0
// means it was not registered.
LspClient::~LspClient() {
    if (id_ != 0 && registry_) registry_->clients.remove(id_);
    if (state_ != ClientState::Stopped) shutdown();
    // A reader waiting for room would wait for nobody.
    if (inbox_bytes_) inbox_bytes_->close();
}

Reply LspClient::request(std::string_view method, json params,
                         std::optional<std::chrono::milliseconds> limit) {
    if (state_ == ClientState::Stopped)
        return Reply::resolved(tl::unexpected(fmt::format("{} is not running", name())));
    const int64_t id = next_request_id_++;
    auto [reply, callback] = Reply::make();
    Pending entry{std::move(callback), nullptr};
    if (limit) {
        // The limit counts from now, including the time a request spends queued behind initialize.
        // The timer holds a weak pointer and the id, so it does not keep the client alive.
        entry.limit = std::make_unique<base::Timeout>();
        entry.limit->start(static_cast<guint>(limit->count()), [weak = weak_from_this(), id]() {
            if (auto client = weak.lock()) client->give_up(id);
        });
    }
    // Has to come before send: a send past the unread budget stops the client and fails what is in
    // pending_, and an entry added afterwards would be left waiting.
    pending_.insert_or_assign(id, std::move(entry));
    send(request_message(id, method, std::move(params)));
    return reply;
}

// Takes the entry out before calling back, so the callback finds pending_ settled and may send a
// new request. The server is not told; its late reply finds no entry and is ignored by
// handle_reply.
void LspClient::give_up(int64_t id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    ReplyCallback callback = std::move(it->second.callback);
    pending_.erase(it);
    callback(tl::unexpected(fmt::format("{} did not answer", name())));
}

// Has no reply to report a failure through: on a stopped client the message is dropped silently.
void LspClient::notify(std::string_view method, json params) {
    send(notification_message(method, std::move(params)));
}

void LspClient::send(json message) {
    switch (state_) {
        case ClientState::Starting: queued_.push_back(std::move(message)); break;
        case ClientState::Running: write(std::move(message)); break;
        case ClientState::Stopped: break;
    }
}

// Asks a running server to leave, then has its process group killed in any case. A server still
// Starting gets no messages. The shutdown request has no entry in pending_, so its reply is
// ignored. Requests still pending are not failed here but in handle_end_of_stream.
void LspClient::shutdown() {
    if (state_ == ClientState::Running) {
        write(shutdown_request(next_request_id_++), false);
        write(exit_notification(), false);
    }
    state_ = ClientState::Stopped;
    if (!group_) return;
    // Runs on a thread of its own so that the caller does not wait for it. The copied pointer
    // keeps the group alive after the client is gone.
    if (auto started =
            base::start_detached_thread("", [group = group_]() { base::kill_process_group_later(group); });
        !started) {
        log().warn("{}: the server cannot be stopped: {}", name(), started.error().message);
    }
}

// Counted messages need room in the unread budget, and lacking it stops the client. The two
// farewell messages are uncounted, so a full budget does not hold them back or lead back into
// stop_with_reason.
void LspClient::write(json message, bool counted) {
    const std::size_t bytes = queued_size(message);
    if (!counted) {
        unread_->hold(bytes);
    } else if (!unread_->try_acquire(bytes)) {
        // The shift turns bytes into MiB: 67108864 >> 20 is 64.
        stop_with_reason(fmt::format("it left more than {} MiB of messages unread", unread_->limit() >> 20));
        return;
    }
    // A writer that has ended drops what comes after.
    if (!writer_.send(std::move(message))) unread_->release(bytes);
}

void LspClient::stop_with_reason(std::string reason) {
    if (state_ == ClientState::Stopped) return;
    log().warn("{}: stopped: {}", name(), reason);
    // Stored before handle_end_of_stream runs the callbacks and the state hook, so they can
    // already read it.
    stop_reason_ = std::move(reason);
    shutdown();
    // Nothing it sends can arrive now: waiting for the process to end
    // would leave every request hanging till its limit.
    handle_end_of_stream();
}

// The hook is copied before the call, so it may replace `hooks` while it runs.
void LspClient::state_changed() {
    if (auto hook = hooks.on_client_state_changed) hook(*this);
}

void handle_server_message(ClientRegistry& registry, uint64_t client_id, IncomingItem item) {
    auto client = registry.clients.find(client_id);
    if (!client) return;
    client->handle(std::move(item));
}

void LspClient::handle(IncomingItem item) {
    if (std::holds_alternative<EndOfStream>(item)) {
        handle_end_of_stream();
        return;
    }
    if (auto* skipped = std::get_if<SkippedMessage>(&item)) {
        ++skipped_messages_;
        // The parser's message quotes the bytes it stopped at.
        log().warn("{}: a message was skipped: {}", name(), base::make_valid_utf8(skipped->reason));
        return;
    }
    if (auto* lost = std::get_if<StreamLost>(&item)) {
        handle_stream_lost(std::move(lost->reason));
        return;
    }
    auto& incoming = std::get<IncomingMessage>(item);
    // Released before the message is handled, so a waiting reader can go on in the meantime.
    inbox_bytes_->release(incoming.bytes);
    auto message = classify_server_message(std::move(incoming.message));
    if (auto* notification = std::get_if<ServerNotification>(&message)) {
        notification->passed_over = incoming.passed_over;
        notification->published = std::move(incoming.published);
    }
    if (auto* reply = std::get_if<ServerReply>(&message)) {
        handle_reply(std::move(*reply));
    } else if (auto* request = std::get_if<ServerRequest>(&message)) {
        handle_request(*request);
    } else if (auto* notification = std::get_if<ServerNotification>(&message)) {
        handle_notification(std::move(*notification));
    }
}

// May run twice, once from stop_with_reason and again when the EndOfStream item arrives; the
// second run finds nothing pending but reports the state again. While Starting, the initialize
// entry is among those failed, so on_initialize_response calls shutdown.
void LspClient::handle_end_of_stream() {
    state_ = ClientState::Stopped;
    // Emptied before the loop: a callback may call request, which resolves at once in the Stopped
    // state and does not touch the map being walked.
    auto pending = std::exchange(pending_, {});
    const std::string stopped = fmt::format("{} stopped", name());
    for (auto& [id, entry] : pending) entry.callback(tl::unexpected(stopped));
    progress_.clear();
    state_changed();
}

void LspClient::handle_stream_lost(std::string reason) {
    log().warn("{}: its output cannot be read any more: {}", name(), reason);
    stop_with_reason(std::move(reason));
}

// Unknown ids are ignored, such as those of requests given up earlier. The entry is erased before
// the callback runs, since that may add requests to the map.
void LspClient::handle_reply(ServerReply reply) {
    auto it = pending_.find(reply.id);
    if (it == pending_.end()) return;
    ReplyCallback callback = std::move(it->second.callback);
    pending_.erase(it);
    callback(std::move(reply.outcome));
}

void LspClient::handle_request(const ServerRequest& request) {
    // Without a hook a document counts as not shown, and an edit is answered as not applied, so
    // the server still gets its reply.
    ServerRequestHooks answer_hooks;
    answer_hooks.show_document = [this](const json& params) {
        auto hook = hooks.on_show_document;
        return hook && hook(*this, params);
    };
    answer_hooks.apply_edit = [this](const json& edit) {
        auto hook = hooks.on_apply_edit;
        return hook ? hook(*this, edit) : tl::unexpected(std::string(NOT_APPLIED_TEXT));
    };
    // Answered at once in every state: a server waiting on its request
    // may hold back the reply to initialize.
    write(answer_server_request(request, root_, answer_hooks));
}

// Progress and log messages end here; the rest goes to the owner's hook. `method` refers into
// `notification`, so it must not be used after the move on the last line.
void LspClient::handle_notification(ServerNotification notification) {
    const std::string& method = notification.method;
    if (method == "$/progress") {
        apply_progress(progress_, notification.params);
        state_changed();
        return;
    }
    if (method == "window/logMessage" || method == "window/showMessage") {
        const json& message = member(notification.params, "message");
        const std::string text = message.is_string() ? message.get<std::string>() : std::string();
        log().log(method == "window/logMessage" ? spdlog::level::debug : spdlog::level::info, "{}: {}",
                  name(), text);
        return;
    }
    if (auto hook = hooks.on_notification) hook(*this, std::move(notification));
}

// Opens the client for traffic or shuts it down. The capabilities are stored before the state
// becomes Running, and "initialized" goes out before the held-back messages, as the protocol
// demands.
void on_initialize_response(const std::weak_ptr<LspClient>& weak, ReplyOutcome reply) {
    auto client = weak.lock();
    if (!client) return;
    if (reply && client->state_ == ClientState::Stopped) {
        // Shut down while starting: the server is on its way out, and what
        // was held back for it goes with it.
        client->queued_.clear();
        return;
    }
    if (reply) {
        client->capabilities_ = read_server_capabilities(*reply);
        client->state_ = ClientState::Running;
        client->write(initialized_notification());
        auto queued = std::exchange(client->queued_, {});
        for (auto& message : queued) {
            // A write past the unread budget stops the client in the middle of the loop; the
            // remaining messages are then dropped.
            if (client->state_ != ClientState::Running) break;
            client->write(std::move(message));
        }
    } else {
        log().warn("{} did not initialize: {}", client->name(), reply.error());
        client->shutdown();
    }
    client->state_changed();
}

// Works in rounds over all servers: first each is asked to stop, then they are waited for, then
// the groups get SIGTERM. Waiting after each request instead would add the servers' delays up.
void shutdown_all_clients(ClientRegistry& registry, std::chrono::milliseconds wait) {
    registry.clients.for_each([](const std::shared_ptr<LspClient>& client) {
        if (client->state() != ClientState::Stopped) client->shutdown();
    });
    // One deadline shared by the groups: with a wait of 500 ms and three servers, all three waits
    // aim at the same instant and not at 1500 ms in total.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    registry.server_groups.for_each(
        [&](const std::shared_ptr<base::ProcessGroup>& group) { group->wait_gone(deadline); });
    registry.server_groups.for_each(
        [](const std::shared_ptr<base::ProcessGroup>& group) { group->signal(SIGTERM); });
    registry.server_groups.remove_expired();
}

}  // namespace tessarin::lsp
