#pragma once
// One running language server seen from the editor: the child in a process
// group of its own, the three threads that carry its bytes, the JSON-RPC
// bookkeeping (request ids, replies awaited, messages held back until the
// server is initialised) and what the server announced. Every operation
// runs on the main thread; the threads meet it only through channels.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_budget.h"
#include "base/channel.h"
#include "base/main_loop.h"
#include "base/process.h"
#include "base/result.h"
#include "base/stderr_tail.h"
#include "base/transport.h"
#include "lsp/capabilities.h"
#include "lsp/client_registry.h"
#include "lsp/messages.h"
#include "lsp/reply.h"

namespace tessarin::lsp {

enum class ClientState : uint8_t { Starting = 0, Running = 1, Stopped = 2 };

// What to start. The client uses the name and the command.
struct ServerLaunch {
    // Shown in messages and thread names.
    std::string name;
    // The program, then its arguments.
    std::vector<std::string> command;
    std::string lsp_language_id;
    std::vector<std::string> root_markers;
};

// How long a user waits for a reply before the request gives up with
// "{server} did not answer": a popup or picker is of no use later, a
// search of a whole tree may take a while.
inline constexpr std::chrono::milliseconds POPUP_REPLY_LIMIT{10'000};
inline constexpr std::chrono::milliseconds SEARCH_REPLY_LIMIT{60'000};

class LspClient;
using LspClients = std::vector<std::shared_ptr<LspClient>>;

// What the owner of the clients does for them. Missing hooks do nothing;
// the two that answer a server's request then count as false.
struct ClientHooks {
    // Notifications the client does not handle itself.
    std::function<void(LspClient& client, ServerNotification notification)> on_notification;
    // Something shown about the server may have changed.
    std::function<void(LspClient& client)> on_client_state_changed;
    std::function<EditApplied(LspClient& client, const nlohmann::json& edit)> on_apply_edit;
    std::function<bool(LspClient& client, const nlohmann::json& params)> on_show_document;
};

// What may wait between the editor and one server, in bytes: messages the
// server has not read yet, and messages read that the main thread has not
// handled. A server that stops reading is stopped once the first is full;
// the reader waits while the second is.
inline constexpr std::size_t MAX_UNREAD_BYTES = std::size_t(64) << 20;
inline constexpr std::size_t MAX_INBOX_BYTES = std::size_t(64) << 20;

struct ClientSetup {
    // The program's version, announced in the initialize request.
    std::string client_version;
    ClientHooks hooks;
    // Where the client and its server's group are registered; a private
    // registry when none, which nobody shuts down at the end of the program.
    std::shared_ptr<ClientRegistry> registry;
    std::size_t max_unread_bytes = MAX_UNREAD_BYTES;
    std::size_t max_inbox_bytes = MAX_INBOX_BYTES;
};

class LspClient : public std::enable_shared_from_this<LspClient> {
public:
    // A client already running or starting with the same command in the
    // same root, else a new one: the server spawned in `root` and sent its
    // initialize request. Stopped clients are pruned from `clients`, and a
    // new client is appended. Fails with the system's error when the
    // program cannot be started.
    static base::Result<std::shared_ptr<LspClient>> start(LspClients& clients, const ServerLaunch& launch,
                                                          const std::filesystem::path& root,
                                                          ClientSetup setup);

    LspClient(const LspClient&) = delete;
    LspClient& operator=(const LspClient&) = delete;
    // The release of the last strong handle: shuts the server down unless
    // it stopped, and the replies still awaited resolve to "no answer".
    ~LspClient();

    // Sends a request; its reply resolves to "{name} is not running" at
    // once on a stopped client, to "{name} stopped" when the server ends
    // first, and to "{name} did not answer" when `limit` passes first (a
    // later reply is then ignored). Without a limit it waits for the reply.
    Reply request(std::string_view method, nlohmann::json params,
                  std::optional<std::chrono::milliseconds> limit);
    void notify(std::string_view method, nlohmann::json params);
    // Held back while starting, written while running, dropped once stopped.
    void send(nlohmann::json message);
    // Asks a running server to shut down and exit, marks the client
    // stopped, and sends SIGTERM to its process group half a second later.
    void shutdown();
    ServerCapabilities capabilities() const { return capabilities_; }

    uint64_t id() const { return id_; }
    const ServerLaunch& launch() const { return launch_; }
    const std::string& name() const { return launch_.name; }
    const std::filesystem::path& root() const { return root_; }
    ClientState state() const { return state_; }
    const std::vector<ProgressEntry>& progress() const { return progress_; }
    const base::StderrTail& stderr_tail() const { return *stderr_tail_; }
    pid_t process_group() const { return process_group_; }
    // Messages the server sent that could not be read.
    uint64_t skipped_messages() const { return skipped_messages_; }
    // Why the client stopped the server itself (its output could not be
    // read on); empty otherwise.
    const std::string& stop_reason() const { return stop_reason_; }

    ClientHooks hooks;

private:
    friend void handle_server_message(ClientRegistry& registry, uint64_t client_id, IncomingItem item);
    friend void on_initialize_response(const std::weak_ptr<LspClient>& client, ReplyOutcome reply);

    struct Pending {
        ReplyCallback callback;
        // Gives up on the reply; none waits without end.
        std::unique_ptr<base::Timeout> limit;
    };

    LspClient(base::TransportWriter writer, std::shared_ptr<base::ByteBudget> unread, ServerLaunch launch,
              std::filesystem::path root, std::shared_ptr<base::StderrTail> stderr_tail);
    void handle(IncomingItem item);
    void handle_end_of_stream();
    void handle_stream_lost(std::string reason);
    void handle_reply(ServerReply reply);
    void handle_request(const ServerRequest& request);
    void handle_notification(ServerNotification notification);
    void give_up(int64_t id);
    // Puts a message on the writer's channel; a server that has left too
    // much unread is stopped instead. `counted` false for the shutdown
    // messages, which go whatever is queued.
    void write(nlohmann::json message, bool counted = true);
    void stop_with_reason(std::string reason);
    void state_changed();

    base::TransportWriter writer_;
    std::shared_ptr<base::ByteBudget> unread_;
    std::shared_ptr<base::ByteBudget> inbox_bytes_;
    ServerLaunch launch_;
    std::filesystem::path root_;
    std::shared_ptr<base::StderrTail> stderr_tail_;
    std::shared_ptr<ClientRegistry> registry_;
    uint64_t id_ = 0;
    int64_t next_request_id_ = 1;
    std::map<int64_t, Pending> pending_;
    ServerCapabilities capabilities_;
    std::vector<nlohmann::json> queued_;
    std::vector<ProgressEntry> progress_;
    pid_t process_group_ = -1;
    std::shared_ptr<base::ProcessGroup> group_;
    // What the reader thread hands over; dropped with the client, so
    // messages for a client that is gone go nowhere.
    std::optional<base::Receiver<IncomingItem>> inbox_;
    ClientState state_ = ClientState::Starting;
    uint64_t skipped_messages_ = 0;
    std::string stop_reason_;
};

// Handles one message (or the end of the stream) of the client with that
// id in `registry` on the main thread; nothing when the client is gone.
void handle_server_message(ClientRegistry& registry, uint64_t client_id, IncomingItem item);

// The reply to initialize: a running client with the server's capabilities
// that writes what it held back, or on an error a client shut down. A
// client that was stopped meanwhile stays stopped and drops what it held.
void on_initialize_response(const std::weak_ptr<LspClient>& client, ReplyOutcome reply);

// The environment a server runs with: the program's own, with only the
// absolute entries of PATH kept (the server runs in the project's folder,
// where a relative entry would find the project's own programs).
std::vector<std::string> server_environment(const char* const* environment);

// For the end of the program: shuts down every client of `registry`, waits
// at most `wait` for their servers' process groups to end, then sends
// SIGTERM to every group still there (the delayed kills would die with the
// program).
void shutdown_all_clients(ClientRegistry& registry,
                          std::chrono::milliseconds wait = std::chrono::milliseconds(500));

}  // namespace tessarin::lsp
