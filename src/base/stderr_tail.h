#pragma once
// The last lines a child peer (a language server, a debug adapter) wrote to
// its standard error, kept so that its owner can say why it stopped. A
// thread reading the child's standard error splits the bytes into lines and
// appends them; the main thread reads the newest.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/subprocess.h"

namespace tessarin::base {

class StderrTail {
public:
    static constexpr std::size_t MAX_LINES = 20;

    // Appends a line, dropping the oldest beyond MAX_LINES. Bytes that are
    // not UTF-8 become U+FFFD: a child that writes Latin-1 is still read to
    // the end, since a reader that stopped would leave it to die of SIGPIPE
    // at its next write.
    void push(std::string_view line);
    // Oldest first.
    std::vector<std::string> lines() const;
    // The newest line trimmed of white space; none while there is none.
    std::optional<std::string> newest() const;

    // Called by the reading thread once the stream has ended.
    void close();
    // Runs `fn` once the stream has ended: at once, on the calling thread,
    // when it already has; otherwise on the reading thread.
    void when_closed(std::function<void()> fn);

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool closed_ = false;
    std::vector<std::function<void()>> on_close_;
};

// Cuts a byte stream into lines: a line feed ends a line and is removed,
// with a carriage return before it. A line longer than MAX_LINE bytes keeps
// its first MAX_LINE bytes and the rest up to its line feed is dropped, so
// a child that never ends a line costs bounded memory.
class StderrLineSplitter {
public:
    static constexpr std::size_t MAX_LINE = std::size_t(64) << 10;
    using OnLine = std::function<void(std::string_view line)>;

    void feed(std::string_view bytes, const OnLine& on_line);
    // The last line when the stream ended without a line feed.
    void finish(const OnLine& on_line);

private:
    LineSplitter lines_{MAX_LINE};
};

}  // namespace tessarin::base
