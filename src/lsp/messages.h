#pragma once
// JSON-RPC messages between the editor and a language server, as values:
// the ones the editor writes, what a message from the server is (a reply, a
// request or a notification), the answers to the server's requests, and the
// work-done progress a server reports. Nothing here touches a process.

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lsp/diagnostics.h"

namespace tessarin::lsp {

// One entry of a client's incoming queue: a message as read, or the end of
// the server's output (posted once, after the process has exited).
struct EndOfStream {
    bool operator==(const EndOfStream&) const = default;
};
// A message the server sent that could not be read; reading went on.
struct SkippedMessage {
    std::string reason;
    bool operator==(const SkippedMessage&) const = default;
};
// Nothing more can be read although the server may run on (a read error,
// a frame that leaves no way to find the next); the end of the stream
// follows once the process has exited.
struct StreamLost {
    std::string reason;
    bool operator==(const StreamLost&) const = default;
};
// A message as read, with the bytes of its body: the reader may hand over
// only so many bytes that the main thread has not taken yet. The elements
// of a published list past MAX_KEPT_DIAGNOSTICS are passed over as read,
// never built: only their number comes along.
struct IncomingMessage {
    nlohmann::json message;
    std::size_t bytes = 0;
    std::size_t passed_over = 0;
    // A publication's list, read on the reader thread (take_published_list).
    std::optional<PublishedList> published;
};
using IncomingItem = std::variant<IncomingMessage, EndOfStream, SkippedMessage, StreamLost>;

// The answer to one request: its result (null when the reply had none) or
// an error text.
using ReplyOutcome = tl::expected<nlohmann::json, std::string>;

// A reply to one of the editor's requests.
struct ServerReply {
    int64_t id = 0;
    ReplyOutcome outcome;
};
// A request from the server; its id is copied back unchanged, whatever its
// type.
struct ServerRequest {
    nlohmann::json id;
    std::string method;
    nlohmann::json params;
};
struct ServerNotification {
    std::string method;
    nlohmann::json params;
    // Elements of its capped list that the reader passed over (see
    // IncomingMessage): they count as sent.
    std::size_t passed_over = 0;
    // A publication's list as the reader read it; its params' list is
    // then empty.
    std::optional<PublishedList> published;
};
// A message of no known shape (a batch array, a reply with a text id …).
struct IgnoredMessage {};

using ServerMessage = std::variant<IgnoredMessage, ServerReply, ServerRequest, ServerNotification>;

// What a message is, by its "method" and "id": a text method with an id is
// a request, without one a notification; an id without a text method is a
// reply, counted only for an integer id that fits 64 signed bits. A reply
// with an "error" member (null included) is an error, whatever its result.
// The message is taken apart, so large parameters are moved, not copied.
ServerMessage classify_server_message(nlohmann::json message);

// {"id", "jsonrpc": "2.0", "method", "params"}: params always present.
nlohmann::json request_message(int64_t id, std::string_view method, nlohmann::json params);
// {"jsonrpc": "2.0", "method", "params"}.
nlohmann::json notification_message(std::string_view method, nlohmann::json params);
// "shutdown" and "exit" carry no params member.
nlohmann::json shutdown_request(int64_t id);
nlohmann::json exit_notification();
// "initialized" with an empty object as its params.
nlohmann::json initialized_notification();

// What became of a server's workspace edit: applied whole, or why none of
// it was (the answer's failureReason).
using EditApplied = tl::expected<void, std::string>;

// The failureReason of an edit nobody could take.
inline constexpr std::string_view NOT_APPLIED_TEXT = "not every change could be made";

// What the editor does for a server's requests, supplied by whoever owns
// the documents and windows. A missing hook counts as false.
struct ServerRequestHooks {
    std::function<bool(const nlohmann::json& params)> show_document;
    std::function<EditApplied(const nlohmann::json& edit)> apply_edit;
};

// The whole reply message to a server's request, made at once in every
// state of the client: every method the editor knows gets its result, any
// other the error -32601 "{method} is not supported".
nlohmann::json answer_server_request(const ServerRequest& request, const std::filesystem::path& root,
                                     const ServerRequestHooks& hooks);

// One work-done progress announced by the server.
struct ProgressEntry {
    std::optional<uint64_t> percentage;
    // The token as compact JSON text: a text token keeps its quotation
    // marks, so the number 3 and the text "3" are different entries.
    std::string token;
    std::string title;
    std::string message;
    bool operator==(const ProgressEntry&) const = default;
};

// Live progress kept per server: a server that begins more (or never ends
// them) has the others ignored until some end.
inline constexpr std::size_t MAX_PROGRESS_ENTRIES = 64;
// What one entry keeps: a longer token is ignored (cut, two tokens could
// become one), a longer title or message is cut at a character with "…".
// A status bar shows far less.
inline constexpr std::size_t MAX_PROGRESS_TOKEN = 256;
inline constexpr std::size_t MAX_PROGRESS_TEXT = 256;

// The params of a "$/progress" notification applied to the list: "begin"
// and "report" find or append the token's entry (none is appended past
// MAX_PROGRESS_ENTRIES) and update it, "end" removes it; anything else
// changes nothing. False when nothing changed.
bool apply_progress(std::vector<ProgressEntry>& progress, const nlohmann::json& params);

// The live tokens as the reader thread sees them, the same rules as
// apply_progress: what the client would ignore (a token past the live
// ones, the end of a token not live, a value that is no progress) is
// dropped where it is read, so a flood of tokens is never queued for the
// main thread. Used by one thread.
class ProgressGate {
public:
    // Whether the client's list would change for these params.
    bool admits(const nlohmann::json& params);

private:
    std::vector<std::string> live_;
};

}  // namespace tessarin::lsp
