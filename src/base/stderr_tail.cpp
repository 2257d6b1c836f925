/*
 * Keeps a bounded tail of lines and the callbacks waiting for the stream's end, both under one
 * mutex, and strips carriage returns from split lines. Callbacks run after the mutex is released,
 * so one may call newest() or lines() without deadlocking.
 */
#include "base/stderr_tail.h"

#include <algorithm>

#include "base/text.h"

namespace tessarin::base {

void StderrTail::push(std::string_view line) {
    std::string text = make_valid_utf8(line);
    std::lock_guard lock(mutex_);
    if (lines_.size() >= MAX_LINES) lines_.pop_front();
    lines_.push_back(std::move(text));
}

std::vector<std::string> StderrTail::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void StderrTail::close() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step as the swap, so a concurrent when_closed either gets its
        // callback into the list taken here or sees closed_ and runs it itself.
        closed_ = true;
        waiting.swap(on_close_);
    }
    for (auto& fn : waiting) fn();
}

void StderrTail::when_closed(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            on_close_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

std::optional<std::string> StderrTail::newest() const {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    return std::string(trim_space(lines_.back()));
}

namespace {

// A cut line keeps its bytes as they are: its end is not the line's end.
LineSplitter::Emit without_cr(const StderrLineSplitter::OnLine& on_line) {
    // Refers to on_line without copying it, so the result must not outlive the feed or finish call
    // it serves.
    return [&on_line](std::string_view line, bool cut) {
        if (!cut && line.ends_with('\r')) line.remove_suffix(1);
        on_line(line);
        return true;
    };
}

}  // namespace

void StderrLineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
    lines_.feed(bytes, without_cr(on_line));
}

void StderrLineSplitter::finish(const OnLine& on_line) {
    lines_.finish(without_cr(on_line));
}

}  // namespace tessarin::base
