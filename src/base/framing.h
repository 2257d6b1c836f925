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

private:
    // Reads up to and including the next line feed into `line_`; false at
    // the end of the stream with nothing read.
    Result<bool> read_line();
    Result<std::string> read_body(uint64_t length);
    Status fill();

    ReadSome read_;
    std::string buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string line_;
};

// FrameReader::read_message under the protocol's own name.
inline Result<std::optional<nlohmann::json>> read_framed_message(FrameReader& reader) {
    return reader.read_message();
}

// The value of a Content-Length header: an optional "+" and one or more
// decimal digits that fit 64 bits; none for anything else.
std::optional<uint64_t> parse_content_length(std::string_view value);

// The one JSON value of a body, followed by JSON white space only.
Result<nlohmann::json> parse_frame_body(std::string_view body);

}  // namespace tessarin::base
