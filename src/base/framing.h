#pragma once
// Content-Length framing of JSON messages over a byte stream, as language
// servers and debug adapters speak it on their standard input and output.
// It knows nothing of what the messages mean.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tessarin::base {

// A peer that announces more than this is refused before anything is
// allocated for it: no message of a real server comes near it.
inline constexpr uint64_t MAX_FRAME_BODY = uint64_t(256) << 20;
// A header line longer than this (without its line end) is refused; the
// line buffer never grows past it.
inline constexpr std::size_t MAX_HEADER_LINE = std::size_t(64) << 10;
// Arrays and objects nested deeper than this are refused: writing such a
// value back or comparing it recurses once per level.
inline constexpr std::size_t MAX_FRAME_NESTING = 512;

// The frame of one message: "Content-Length: {}\r\n\r\n" and the compact
// JSON text (members in byte order, non-ASCII unescaped, invalid UTF-8 in
// strings replaced by U+FFFD). Cannot fail.
std::string frame_message(const nlohmann::json& message);

// Gives up to `size` bytes into `buffer`: how many, 0 at the end of the
// stream, or the failure. It may block.
using ReadSome = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// An array, found by the member names leading to it from the message
// object, of which only the first `keep` elements are built; the others
// are read and passed over, and only counted. A flood of elements then
// costs its bytes on the reading thread, never a value each wherever the
// message goes (freeing a million values is itself a long stall).
struct ArrayCap {
    std::vector<std::string> path;
    std::size_t keep = 0;
};

// A frame that came whole but cannot be used: its bytes are passed over
// and the next frame starts after them.
struct SkippedFrame {
    std::string reason;
};

// A buffered reader of frames over one stream. Not shared between threads.
class FrameReader {
public:
    explicit FrameReader(ReadSome read, std::size_t buffer_size = 8192);
    // Reads the file descriptor (a pipe), repeating reads a signal
    // interrupts. The descriptor stays owned by the caller.
    static FrameReader over_fd(int fd);

    // One framed message: the value, none at the end of the stream, or the
    // failure (a read error, a header line that is not UTF-8 or too long, a
    // length above MAX_FRAME_BODY, a body cut short or not one JSON value).
    // Header blocks without a usable Content-Length are skipped.
    Result<std::optional<nlohmann::json>> read_message();

    // One frame: its message, or why it was passed over (a body that is not
    // one JSON value in UTF-8, a header line that is not UTF-8 or too long,
    // which is passed over up to its line feed); none at the end of the
    // stream. Fails only when the stream itself is lost: a read error, a
    // body cut short, a length above MAX_FRAME_BODY (nothing after it can
    // be trusted to start a frame).
    Result<std::optional<std::variant<nlohmann::json, SkippedFrame>>> read_frame();

    // Caps one array of every message read from now on.
    void cap_array(ArrayCap cap) { cap_ = std::move(cap); }
    // The body length of the last frame read whole.
    std::size_t last_body_size() const { return last_body_size_; }
    // The elements of the capped array that the last message read had past
    // the cap, passed over; 0 when it had no such array or no more.
    std::size_t last_passed_over() const { return last_passed_over_; }

private:
    // Reads up to and including the next line feed into `line_`; false at
    // the end of the stream with nothing read. A line longer than
    // MAX_HEADER_LINE is read to its end but kept short, `line_too_long_`
    // set.
    Result<bool> read_line();
    Result<std::string> read_body(uint64_t length);
    Status fill();

    ReadSome read_;
    std::string buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string line_;
    bool line_too_long_ = false;
    std::optional<ArrayCap> cap_;
    std::size_t last_body_size_ = 0;
    std::size_t last_passed_over_ = 0;
};

// FrameReader::read_message under the protocol's own name.
inline Result<std::optional<nlohmann::json>> read_framed_message(FrameReader& reader) {
    return reader.read_message();
}

// The next message, passing over each frame that cannot be used after
// telling `on_skip` why; none at the end of the stream, a failure when the
// stream is lost (FrameReader::read_frame).
Result<std::optional<nlohmann::json>> read_next_usable_message(
    FrameReader& reader, const std::function<void(std::string reason)>& on_skip);

// The value of a Content-Length header: an optional "+" and one or more
// decimal digits that fit 64 bits; none for anything else.
std::optional<uint64_t> parse_content_length(std::string_view value);

// The one JSON value of a body, followed by JSON white space only; with a
// cap, `passed_over` (when given) gets how many elements the capped array
// had past it.
Result<nlohmann::json> parse_frame_body(std::string_view body, const ArrayCap* cap = nullptr,
                                        std::size_t* passed_over = nullptr);

}  // namespace tessarin::base
