// The framed-message reader and the standard-error line splitter on any
// bytes, read in pieces of random sizes. The first byte seeds the piece
// sizes. Every message read and framed again reads back equal, whatever the
// pieces; a reader that passes over unusable frames reads the same
// messages and passes over the same frames however the stream is cut, and
// reads at least what a reader stopping at the first of them does; the
// lines of a stream do not depend on how it was cut; and no allocation
// grows with an announced length rather than with the bytes that came.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/framing.h"
#include "base/stderr_tail.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// A few KiB of input never justify a buffer this large; a reader that sized
// its buffers by the announced length would pass it.
constexpr std::size_t ALLOCATION_LIMIT = base::MAX_FRAME_BODY / 8;

void on_malloc(const volatile void*, std::size_t size) {
    if (size > ALLOCATION_LIMIT) std::abort();
}
void on_free(const volatile void*) {}

// Piece sizes from 1 to 4096, the same for the same seed.
struct Pieces {
    uint32_t state;
    std::size_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + (state % 4096 < 3000 ? state % 16 : state % 4096);
    }
};

struct Read {
    std::vector<json> messages;
    std::vector<std::string> skipped;
    bool failed = false;
    bool operator==(const Read&) const = default;
};

// With `skip`, unusable frames are passed over as the language-server
// reader does; without, the first ends reading as it does for the debugger.
Read read_all(std::string_view bytes, uint32_t seed, bool skip = false) {
    Pieces pieces{seed | 1};
    std::size_t at = 0;
    base::FrameReader reader(
        [&](char* out, std::size_t size) -> base::Result<std::size_t> {
            const std::size_t n = std::min({size, pieces.next(), bytes.size() - at});
            std::copy_n(bytes.data() + at, n, out);
            at += n;
            return n;
        },
        1 + seed % 8192);
    Read read;
    while (true) {
        auto got = skip ? base::read_next_usable_message(
                              reader, [&](std::string reason) { read.skipped.push_back(std::move(reason)); })
                        : base::read_framed_message(reader);
        if (!got) {
            read.failed = true;
            return read;
        }
        if (!*got) return read;
        read.messages.push_back(std::move(**got));
    }
}

std::vector<std::string> lines_of(std::string_view bytes, uint32_t seed) {
    Pieces pieces{seed | 1};
    base::StderrLineSplitter splitter;
    std::vector<std::string> lines;
    const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
    while (!bytes.empty()) {
        const std::size_t n = std::min(pieces.next(), bytes.size());
        splitter.feed(bytes.substr(0, n), on_line);
        bytes.remove_prefix(n);
    }
    splitter.finish(on_line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t seed = data[0] * 2654435761u;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Read first = read_all(stream, seed);
    std::string again;
    for (const json& message : first.messages) again += base::frame_message(message);
    const Read second = read_all(again, seed * 7 + 3);
    if (second.failed || second.messages != first.messages) std::abort();

    const Read skipping = read_all(stream, seed, true);
    if (read_all(stream, seed * 3 + 1, true) != skipping) std::abort();
    // Up to the first unusable frame both readers agree; past it only the
    // skipping one goes on.
    if (skipping.messages.size() < first.messages.size() ||
        !std::equal(first.messages.begin(), first.messages.end(), skipping.messages.begin()))
        std::abort();
    if (first.failed == false && (!skipping.skipped.empty() || skipping.messages != first.messages))
        std::abort();
    std::string skipped_again;
    for (const json& message : skipping.messages) skipped_again += base::frame_message(message);
    const Read third = read_all(skipped_again, seed * 11 + 5, true);
    if (third.failed || !third.skipped.empty() || third.messages != skipping.messages) std::abort();

    if (lines_of(stream, seed) != lines_of(stream, seed * 5 + 1)) std::abort();
    return 0;
}
