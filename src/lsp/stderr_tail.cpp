/*
 * Splits a byte stream into lines of limited length and keeps the newest lines for other threads
 * to read. LineSplitter carries an unfinished line from one feed to the next, so finish has to
 * follow the last feed or an unterminated line is lost. It takes no lock, unlike StderrTail, whose
 * methods share the list under one mutex.
 */
#include "lsp/stderr_tail.h"

#include <algorithm>

#include "base/text.h"

namespace tessarin::lsp {

void StderrTail::push(std::string_view line) {
    std::string text = base::make_valid_utf8(line);
    std::lock_guard lock(mutex_);
    if (lines_.size() >= MAX_LINES) lines_.pop_front();
    lines_.push_back(std::move(text));
}

std::vector<std::string> StderrTail::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::optional<std::string> StderrTail::newest() const {
    std::lock_guard lock(mutex_);
    if (lines_.empty()) return std::nullopt;
    return std::string(base::trim_space(lines_.back()));
}

void LineSplitter::feed(std::string_view bytes, const OnLine& on_line) {
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed);
        if (!cut_) {
            // The stored line never grows past MAX_LINE, so this cannot wrap. Bytes beyond the
            // limit are dropped until the next line feed.
            const std::size_t room = MAX_LINE - line_.size();
            line_.append(piece.substr(0, room));
            if (piece.size() > room) cut_ = true;
        }
        if (feed == std::string_view::npos) return;
        end_line(on_line);
        bytes.remove_prefix(feed + 1);
    }
}

void LineSplitter::finish(const OnLine& on_line) {
    if (!line_.empty() || cut_) end_line(on_line);
}

void LineSplitter::end_line(const OnLine& on_line) {
    std::string_view line = line_;
    // In a cut line the last stored byte is not the line's real end, so a carriage return there is
    // content and stays. The view passed on points into line_, which is cleared right after the
    // callback, so a callback that keeps the text must copy it.
    if (!cut_ && line.ends_with('\r')) line.remove_suffix(1);
    on_line(line);
    line_.clear();
    cut_ = false;
}

}  // namespace tessarin::lsp
