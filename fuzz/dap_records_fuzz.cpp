// What a debug adapter writes, on any bytes. The first byte picks the
// input's use and seeds the piece sizes: a framed stream read in pieces by
// the adapter reader, every message then taken apart as the client does
// (reply, request number, refusal), or one JSON body given to every record
// reader (stopped, stackTrace, scopes, variables, threads, output).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/framing.h"
#include "base/transport.h"
#include "debug/client.h"
#include "debug/records.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

void read_records(const json& body) {
    (void)debug::read_stopped_event(body);
    if (debug::read_stack_trace(body).size() > debug::MAX_STACK_FRAMES) std::abort();
    (void)debug::read_scopes(body);
    (void)debug::read_variables(body);
    (void)debug::read_first_thread(body);
    (void)debug::read_output_event(body);
    if (auto paused = debug::read_stopped_event(body); !paused.reason.empty())
        (void)debug::pause_text({paused.reason, paused.description, paused.thread_id},
                                debug::read_stack_trace(body));
}

void take_apart(const json& message) {
    (void)debug::response_request_seq(message);
    (void)debug::response_reply(message);
    // Writing a refusal back must never fail, whatever the request held.
    (void)base::frame_message(debug::refusal_message(1, message));
    if (message.is_object())
        if (auto body = message.find("body"); body != message.end()) read_records(*body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (mode & 1) {
        auto body = base::parse_frame_body(bytes);
        if (body) read_records(*body);
        return 0;
    }
    uint32_t state = mode | 0x100;
    std::size_t at = 0;
    std::size_t total = 0;
    base::read_framed_messages(
        [&](char* out, std::size_t room) -> base::Result<std::size_t> {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const std::size_t n = std::min({room, std::size_t(1 + state % 64), bytes.size() - at});
            std::copy_n(bytes.data() + at, n, out);
            at += n;
            return n;
        },
        [&](json message, std::size_t counted, std::size_t) {
            total += counted;
            take_apart(message);
        },
        [&](base::FrameReader& reader) {
            // As the client reads: a variables reply cut past a few rows.
            if (mode & 2) reader.cap_array({{"body", "variables"}, 3});
        });
    // Each message is charged the bytes read for it, never more than came.
    if (total > bytes.size()) std::abort();
    return 0;
}
