#pragma once
// The connection to one running debug adapter: the child in a process group
// of its own, its three threads (dap-write, dap-read, dap-err), and on the
// main thread the numbering of requests, the replies awaited, the events
// handed to one handler, the refusal of every request the adapter makes of
// the editor, and the end of the adapter noticed once it has been reaped.
// It knows nothing of debugging: the session installs the handlers and
// decides what to send.

#include <glib.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstddef>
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
#include "base/process.h"
#include "base/registry.h"
#include "base/result.h"
#include "base/stderr_tail.h"
#include "base/transport.h"
#include "debug/records.h"

namespace tessarin::debug {

// A request's answer: the response's body (null without one) or an error
// text.
using DapReply = tl::expected<nlohmann::json, std::string>;
using ReplyHandler = std::function<void(DapReply)>;

inline constexpr std::string_view STOPPED_TEXT = "the debugger has stopped";
inline constexpr std::string_view REFUSED_TEXT = "the debugger refused";
inline constexpr std::string_view REFUSAL_MESSAGE = "Tessarin does not support this request";
inline constexpr std::string_view NO_COMMAND_TEXT = "no adapter command";

// What the reader may hand the main thread before it waits for the main
// thread to catch up: an adapter relaying a program that prints without end
// then blocks on its own output instead of filling the editor's memory.
// Counted in bytes read, while a message waits parsed: a small output
// event takes five to six times its bytes then, so 8 MiB of them hold
// about 50 MB. A single larger reply still passes when nothing waits.
inline constexpr std::size_t MAX_QUEUED_BYTES = std::size_t(8) << 20;

// What one wake-up of the main thread may take of the adapter's messages,
// handled and waiting, and still count as one answer rather than a flood:
// a step's reply, its events and a stack or variables reply fit well
// within it.
inline constexpr std::size_t FLOOD_BYTES = std::size_t(256) << 10;

// One item between dap-read and the main thread: a message, or (with no
// value) the end marker, posted once the adapter has been reaped.
struct IncomingDap {
    std::optional<nlohmann::json> message;
    // The bytes read for it, counted against MAX_QUEUED_BYTES.
    std::size_t bytes = 0;
    // The elements of its capped array the reader passed over.
    std::size_t passed_over = 0;
    // Without a message: set when the output can no longer be read while
    // the adapter may run on (why), rather than the end after it was reaped.
    std::optional<std::string> lost;
};

class DapClient;
// The main thread's debug adapter clients by id; one object, owned by the
// application's services, apart from the language servers' clients.
using DapClientRegistry = base::Registry<DapClient>;

struct DapStartOptions {
    std::shared_ptr<DapClientRegistry> registry;
    // The whole environment of the adapter; none inherits the program's.
    std::optional<std::vector<std::string>> environment;
    std::size_t max_queued_bytes = MAX_QUEUED_BYTES;
    // Between SIGTERM to the adapter's group and SIGKILL to what is left.
    std::chrono::milliseconds kill_grace{2000};
    // Cut where each message is read: the rows of a variables reply past
    // those shown are passed over and only counted, under
    // PASSED_OVER_MEMBER of the reply's body (an adapter's own member of
    // that name is dropped). A reply of a million variables is then never
    // built, handed to the main thread, nor kept while the program is
    // paused.
    std::optional<base::ArrayCap> capped_array = base::ArrayCap{{"body", "variables"}, MAX_VARIABLE_ROWS};
    // For an adapter that speaks only over TCP and dials its client: the
    // frames go over a loopback connection of the editor's own, and what
    // the adapter writes to its output and error streams (the debugged
    // program's output among it) reaches the event handler as "output"
    // events of category "stdout", a line at a time.
    std::optional<base::DialBack> dial_back;
};

class DapClient : public std::enable_shared_from_this<DapClient> {
public:
    // Starts the adapter (the first word is the program, found on the
    // absolute entries of PATH) in `folder` and its threads, and registers
    // the client. Fails with NO_COMMAND_TEXT without words, else with the
    // system's error.
    static base::Result<std::shared_ptr<DapClient>> start(const std::vector<std::string>& command,
                                                          const std::filesystem::path& folder,
                                                          DapStartOptions options);

    DapClient(const DapClient&) = delete;
    DapClient& operator=(const DapClient&) = delete;
    // Signals the adapter's group unless it exited, unregisters, closes the
    // writer (dap-write writes what is queued, then closes the adapter's
    // input) and fails the replies still awaited on a later turn.
    ~DapClient();

    // Numbers and sends a request; `done` gets the reply on the main loop,
    // never inside this call. No time limit: the reply comes, or the
    // adapter's output ends and STOPPED_TEXT does.
    void send_request(std::string_view command, std::optional<nlohmann::json> arguments, ReplyHandler done);

    // The message for a request that failed while a session was starting;
    // sends SIGTERM to the adapter's group first unless it exited.
    std::string start_failure_text(std::string_view error);
    // The same message once the adapter's standard error has ended (its
    // group is signalled first), or once the group has been killed, when
    // something it started keeps that stream open. `done` runs on the main
    // loop, never inside this call.
    void explain_start_failure(std::string error, std::function<void(std::string)> done);

    // SIGTERM to the group while the adapter is not reaped, and SIGKILL to
    // what is left of it after the grace period.
    void terminate();

    // Every event: its name ("" when missing) and body (null when absent).
    std::function<void(const std::string& name, const nlohmann::json& body)> event_handler;
    // Once, after the adapter's output ended and it was reaped. An adapter
    // whose output cannot be read any more (it closed it and ran on, or it
    // broke off mid-message) is ended first.
    std::function<void()> exit_handler;

    uint64_t id() const { return id_; }
    pid_t pid() const { return pid_; }
    bool exited() const { return exited_; }
    // Why the adapter's output could not be read on (it never connected,
    // say), once that was heard.
    const std::optional<std::string>& lost_reason() const { return lost_reason_; }
    int64_t next_seq() const { return next_seq_; }
    std::size_t pending() const { return pending_.size(); }
    const base::StderrTail& stderr_tail() const { return *stderr_tail_; }
    // What the adapter's output queue holds now (bytes).
    std::size_t queued_bytes() const { return budget_->held(); }

    // Handles one item from dap-read (main thread).
    void handle(IncomingDap item);

private:
    // What the group may take to end after SIGKILL before its last words
    // are given up on.
    static constexpr unsigned STDERR_END_MARGIN_MS = 200;
    std::string failure_text(std::string_view error) const;
    static std::string failure_text(std::string_view error, const base::StderrTail& tail);
    DapClient() = default;
    void handle_message(nlohmann::json message, std::size_t passed_over);
    void handle_end();
    void handle_lost(const std::string& reason);
    void queue(const nlohmann::json& message);

    std::optional<base::TransportWriter> writer_;
    std::shared_ptr<base::StderrTail> stderr_tail_;
    uint64_t id_ = 0;
    int64_t next_seq_ = 1;
    std::map<int64_t, ReplyHandler> pending_;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::optional<std::string> lost_reason_;
    std::shared_ptr<base::ProcessGroup> group_;
    std::shared_ptr<DapClientRegistry> registry_;
    std::shared_ptr<base::ByteBudget> budget_;
    std::chrono::milliseconds kill_grace_{2000};
    std::optional<base::Receiver<IncomingDap>> inbox_;
    // The wake-up of the main thread that handles messages now, and the
    // bytes it has taken so far.
    guint burst_source_ = 0;
    std::size_t burst_bytes_ = 0;
};

// Hands one item of the reader to the main loop; the first item of an empty
// queue schedules a dispatch there (before layout and drawing), later ones
// join it.
bool post_dap_message(base::Sender<IncomingDap>& inbox, base::ByteBudget& budget, IncomingDap item);

// Hands one item to the client of that id in `registry` (main thread);
// nothing when the client is gone.
void dispatch_dap_message(DapClientRegistry& registry, uint64_t id, IncomingDap item);

// The refusal of a reverse request: {"command", "message", "request_seq",
// "seq", "success": false, "type": "response"}.
nlohmann::json refusal_message(int64_t seq, const nlohmann::json& request);

// The reply a response gives: its body when "success" is the boolean true,
// else "/body/error/format", "message" or REFUSED_TEXT.
DapReply response_reply(nlohmann::json response);

// The request_seq of a response, when it is an integer of 64 signed bits.
std::optional<int64_t> response_request_seq(const nlohmann::json& response);

}  // namespace tessarin::debug
