/*
 * Sorts parsed JSON-RPC messages from a server into replies, requests and notifications, builds
 * the editor's own messages, and keeps a list of running progress. A request is answered by
 * answer_server_request, which gets the result from result_of, through a hook where documents or
 * windows are involved, and wraps it in a reply. Progress params are read by progress_key for both
 * ProgressGate::admits and apply_progress; gate and list must follow the same rules and see the
 * same params in the same order, or they drift apart.
 */
#include "lsp/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "lsp/capabilities.h"
#include "lsp/protocol.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// The member moved out of the message; null when it has none.
json take(json& message, const char* key) {
    // Only the value is moved out; the key stays, so iterators into the message remain valid.
    auto it = message.find(key);
    return it == message.end() ? json() : std::move(*it);
}

std::optional<int64_t> reply_id(const json& id) {
    // is_number_integer is also true for unsigned numbers, so these are taken first. One past the
    // signed range, such as 9223372036854775808, would wrap to a negative id and is refused.
    if (id.is_number_unsigned()) {
        const auto value = id.get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(value);
    }
    if (id.is_number_integer()) return id.get<int64_t>();
    return std::nullopt;
}

std::string error_text(const json& error) {
    // member gives null for an error that is no object, so an "error" of null also ends in the
    // fixed text.
    const json& message = member(error, "message");
    return message.is_string() ? message.get<std::string>() : "request failed";
}

json result_reply(const json& id, json result) {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

// `known` tells a null result from a method that is not handled, as both return null.
json result_of(const ServerRequest& request, const std::filesystem::path& root,
               const ServerRequestHooks& hooks, bool& known) {
    known = true;
    const std::string& method = request.method;
    if (method == "window/showDocument") {
        // Calling an empty std::function throws, so the hook is tested first.
        return json{{"success", hooks.show_document && hooks.show_document(request.params)}};
    }
    if (method == "workspace/applyEdit") {
        const EditApplied applied = hooks.apply_edit ? hooks.apply_edit(member(request.params, "edit"))
                                                     : tl::unexpected(std::string(NOT_APPLIED_TEXT));
        if (applied) return json{{"applied", true}};
        // An empty reason from the hook is replaced by the fixed text, so a refusal does not reach
        // the server without words.
        return json{
            {"applied", false},
            {"failureReason", applied.error().empty() ? std::string(NOT_APPLIED_TEXT) : applied.error()}};
    }
    if (method == "workspace/configuration") {
        // The editor has no settings to give a server.
        const json& items = member(request.params, "items");
        // One null per item asked for, so the answer lines up with the request: three items give
        // [null, null, null], and anything but an array gives [].
        return json(std::vector<json>(items.is_array() ? items.size() : 0));
    }
    if (method == "workspace/workspaceFolders") return workspace_folders(root);
    if (method == "client/registerCapability" || method == "client/unregisterCapability" ||
        method == "window/showMessageRequest" || method == "window/workDoneProgress/create") {
        // Accepted with a null result and nothing else done; for "window/showMessageRequest" null
        // means that no action was chosen.
        return nullptr;
    }
    known = false;
    return nullptr;
}

}  // namespace

ServerMessage classify_server_message(json message) {
    if (!message.is_object()) return IgnoredMessage{};
    const auto method = message.find("method");
    const auto id = message.find("id");
    if (method != message.end() && method->is_string()) {
        std::string name = std::move(method->get_ref<std::string&>());
        json params = take(message, "params");
        // An id that is present but null still makes a request.
        if (id != message.end()) return ServerRequest{std::move(*id), std::move(name), std::move(params)};
        return ServerNotification{std::move(name), std::move(params), 0, std::nullopt};
    }
    // From here on there is no text method, so only an id can make this a reply.
    if (id == message.end()) return IgnoredMessage{};
    const auto number = reply_id(*id);
    if (!number) return IgnoredMessage{};
    if (const auto error = message.find("error"); error != message.end()) {
        return ServerReply{*number, tl::unexpected(error_text(*error))};
    }
    return ServerReply{*number, take(message, "result")};
}

json request_message(int64_t id, std::string_view method, json params) {
    return json{
        {"id", id}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

json notification_message(std::string_view method, json params) {
    return json{{"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
}

// Not built by request_message, which would add a params member.
json shutdown_request(int64_t id) {
    return json{{"id", id}, {"jsonrpc", "2.0"}, {"method", "shutdown"}};
}

json exit_notification() {
    return json{{"jsonrpc", "2.0"}, {"method", "exit"}};
}

json initialized_notification() {
    return notification_message("initialized", json::object());
}

json answer_server_request(const ServerRequest& request, const std::filesystem::path& root,
                           const ServerRequestHooks& hooks) {
    bool known = false;
    json result = result_of(request, root, hooks, known);
    if (known) return result_reply(request.id, std::move(result));
    return json{
        {"error", {{"code", -32601}, {"message", fmt::format("{} is not supported", request.method)}}},
        {"id", request.id},
        {"jsonrpc", "2.0"}};
}

namespace {

// The progress's kind ("begin", "report" or "end") and its token as text;
// none for params that are no progress the list takes.
std::optional<std::pair<std::string, std::string>> progress_key(const json& params) {
    // Nested lookups need no checks between them, since member on a null gives null again.
    const json& kind = member(member(params, "value"), "kind");
    if (!kind.is_string()) return std::nullopt;
    if (kind != "begin" && kind != "report" && kind != "end") return std::nullopt;
    const json& token = member(params, "token");
    // A string's own length first: a huge one is not copied to be refused.
    if (token.is_string() && token.get_ref<const std::string&>().size() > MAX_PROGRESS_TOKEN)
        return std::nullopt;
    // An invalid byte is replaced, where dump would throw by default. The quotation marks count: a
    // plain text token of 254 bytes gives 256 and passes, one of 255 gives 257 and is refused.
    std::string text = token.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > MAX_PROGRESS_TOKEN) return std::nullopt;
    return std::pair{kind.get<std::string>(), std::move(text)};
}

// The text cut to MAX_PROGRESS_TEXT bytes at the start of a character
// (the text is UTF-8, as the JSON reader gives it), ending with "…".
std::string progress_text_cut(const std::string& text) {
    if (text.size() <= MAX_PROGRESS_TEXT) return text;
    // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // character and moves back. With a three-byte character at bytes 255 to 257 it moves from 256
    // to 255. The "…" comes on top of the limit.
    std::size_t end = MAX_PROGRESS_TEXT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "\u2026";
}

}  // namespace

bool ProgressGate::admits(const json& params) {
    auto key = progress_key(params);
    if (!key) return false;
    auto live = std::find(live_.begin(), live_.end(), key->second);
    if (key->first == "end") {
        if (live == live_.end()) return false;
        live_.erase(live);
        return true;
    }
    // Live tokens pass even when the list is full; only a new one, the 65th, is refused, until an
    // "end" frees a place.
    if (live != live_.end()) return true;
    if (live_.size() >= MAX_PROGRESS_ENTRIES) return false;
    live_.push_back(std::move(key->second));
    return true;
}

bool apply_progress(std::vector<ProgressEntry>& progress, const json& params) {
    auto key = progress_key(params);
    if (!key) return false;
    const json& value = member(params, "value");
    const bool begin = key->first == "begin";
    // Refers into `key`, so `key` must not be moved from while the lambda is in use.
    const std::string& token = key->second;
    const auto same_token = [&](const ProgressEntry& entry) { return entry.token == token; };
    if (key->first == "end") return std::erase_if(progress, same_token) > 0;
    auto entry = std::find_if(progress.begin(), progress.end(), same_token);
    if (entry == progress.end()) {
        // The list is searched per message and shown whole: a flood of
        // tokens must cost neither without end.
        if (progress.size() >= MAX_PROGRESS_ENTRIES) return false;
        entry = progress.insert(progress.end(), ProgressEntry{std::nullopt, token, {}, {}});
    }
    // Only "begin" sets the title, to empty when it brings none; a "report" leaves it alone.
    if (begin) {
        const json& title = member(value, "title");
        entry->title =
            title.is_string() ? progress_text_cut(title.get_ref<const std::string&>()) : std::string();
    }
    // A missing message or percentage keeps the earlier one, so a report may carry just what
    // changed.
    if (const json& message = member(value, "message"); message.is_string())
        entry->message = progress_text_cut(message.get_ref<const std::string&>());
    if (const auto percentage = read_non_negative(member(value, "percentage")))
        entry->percentage = *percentage;
    return true;
}

}  // namespace tessarin::lsp
