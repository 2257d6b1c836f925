#include "base/framing.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace tessarin::base {

namespace {

using json = nlohmann::json;

// A body is read in pieces that double, so that a peer announcing a large
// length and sending little costs only what it sent; this much is taken at
// once.
constexpr std::size_t BODY_RESERVE = std::size_t(16) << 20;
constexpr std::size_t FIRST_BODY_PIECE = std::size_t(64) << 10;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    return true;
}

// UTF-8 validity where a NUL byte is a character like any other, as the
// peer's text may hold one; GLib's check stops at it.
bool is_utf8(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* stop = nullptr;
        if (g_utf8_validate_len(p, gsize(end - p), &stop)) return true;
        if (stop == end || *stop != '\0') return false;
        p = stop + 1;
    }
    return true;
}

// nlohmann's messages begin with "[json.exception.kind.nnn] ", which says
// nothing to whoever reads our logs.
std::string without_prefix(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        std::size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

// Builds the value like nlohmann's own parser, refusing nesting beyond the
// limit and keeping the reader's message of a syntax error.
class BoundedDom {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    BoundedDom(json& root, const ArrayCap* cap) : dom_(root, /*allow_exceptions=*/false), cap_(cap) {}

    bool null() { return skipped_value() || dom_.null(); }
    bool boolean(bool value) { return skipped_value() || dom_.boolean(value); }
    bool number_integer(number_integer_t value) { return skipped_value() || dom_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return skipped_value() || dom_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return skipped_value() || dom_.number_float(value, text);
    }
    bool string(string_t& value) { return skipped_value() || dom_.string(value); }
    bool binary(binary_t& value) { return skipped_value() || dom_.binary(value); }
    bool start_object(std::size_t size) {
        if (skipped_container()) return true;
        if (!enter() || !dom_.start_object(size)) return false;
        levels_.push_back({true, {}, false, 0});
        return true;
    }
    bool key(string_t& value) {
        if (skip_depth_ > 0) return true;
        if (cap_ && !levels_.empty()) levels_.back().key = value;
        return dom_.key(value);
    }
    bool end_object() {
        if (skip_depth_ > 0) return --skip_depth_, true;
        --depth_;
        levels_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        if (skipped_container()) return true;
        const bool capped = is_capped_path();
        if (!enter() || !dom_.start_array(size)) return false;
        levels_.push_back({false, {}, capped, 0});
        return true;
    }
    bool end_array() {
        if (skip_depth_ > 0) return --skip_depth_, true;
        --depth_;
        levels_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = without_prefix(ex.what());
        return false;
    }

    const std::string& error() const { return error_; }
    std::size_t passed_over() const { return passed_over_; }

private:
    struct Level {
        bool object;
        std::string key;
        bool capped;
        std::size_t elements;
    };

    // Whether an array starting now sits at the capped member path.
    bool is_capped_path() const {
        if (!cap_ || levels_.size() != cap_->path.size()) return false;
        for (std::size_t i = 0; i < levels_.size(); ++i)
            if (!levels_[i].object || levels_[i].key != cap_->path[i]) return false;
        return true;
    }
    // A new element of a capped array past what it keeps: it is counted
    // and not built.
    bool past_cap() {
        if (levels_.empty() || !levels_.back().capped) return false;
        if (++levels_.back().elements <= cap_->keep) return false;
        ++passed_over_;
        return true;
    }
    // True when the scalar is not kept (inside a passed-over element, or an
    // element past the cap).
    bool skipped_value() { return skip_depth_ > 0 || past_cap(); }
    bool skipped_container() {
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (!past_cap()) return false;
        skip_depth_ = 1;
        return true;
    }

    bool enter() {
        if (++depth_ <= MAX_FRAME_NESTING) return true;
        error_ = fmt::format("the message nests deeper than {} levels", MAX_FRAME_NESTING);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    const ArrayCap* cap_;
    std::vector<Level> levels_;
    // Nesting inside an element passed over; 0 when none is.
    std::size_t skip_depth_ = 0;
    std::size_t passed_over_ = 0;
    std::size_t depth_ = 0;
    std::string error_;
};

}  // namespace

std::string frame_message(const json& message) {
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string frame = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    frame += body;
    return frame;
}

std::optional<uint64_t> parse_content_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = uint64_t(c - '0');
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

Result<json> parse_frame_body(std::string_view body, const ArrayCap* cap, std::size_t* passed_over) {
    json value;
    BoundedDom dom(value, cap);
    if (passed_over) *passed_over = 0;
    if (!json::sax_parse(body.begin(), body.end(), &dom, nlohmann::detail::input_format_t::json,
                         /*strict=*/true)) {
        return fail(ErrorKind::InvalidData, dom.error().empty() ? std::string("invalid JSON") : dom.error());
    }
    if (passed_over) *passed_over = dom.passed_over();
    return value;
}

FrameReader::FrameReader(ReadSome read, std::size_t buffer_size)
    : read_(std::move(read)), buffer_(std::max<std::size_t>(buffer_size, 1), '\0') {}

FrameReader FrameReader::over_fd(int fd) {
    return FrameReader([fd](char* buffer, std::size_t size) -> Result<std::size_t> {
        while (true) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0) return std::size_t(n);
            if (errno != EINTR) return fail(error_from_errno(errno));
        }
    });
}

Status FrameReader::fill() {
    begin_ = end_ = 0;
    auto n = read_(buffer_.data(), buffer_.size());
    if (!n) return tl::unexpected(n.error());
    end_ = std::min(*n, buffer_.size());
    return {};
}

Result<bool> FrameReader::read_line() {
    line_.clear();
    line_too_long_ = false;
    bool any = false;
    while (true) {
        if (begin_ == end_) {
            if (auto filled = fill(); !filled) return tl::unexpected(filled.error());
            if (end_ == 0) return any;
        }
        any = true;
        const char* start = buffer_.data() + begin_;
        const char* feed = static_cast<const char*>(memchr(start, '\n', end_ - begin_));
        const std::size_t content = feed ? std::size_t(feed - start) : end_ - begin_;
        const std::size_t taken = feed ? content + 1 : content;
        // The rest of an over-long line is passed over, never kept.
        if (!line_too_long_ && line_.size() + content > MAX_HEADER_LINE) line_too_long_ = true;
        if (!line_too_long_) line_.append(start, taken);
        begin_ += taken;
        if (feed) return true;
    }
}

Result<std::string> FrameReader::read_body(uint64_t length) {
    const auto want = std::size_t(length);
    std::string body;
    body.reserve(std::min(want, BODY_RESERVE));
    const std::size_t buffered = std::min(end_ - begin_, want);
    body.append(buffer_.data() + begin_, buffered);
    begin_ += buffered;
    std::size_t filled = body.size();
    while (filled < want) {
        // The room is zeroed once, when it grows: a pipe gives 64 KiB a read
        // at most, and zeroing the whole new piece again before each read
        // made a body of n bytes cost time in n squared.
        if (filled == body.size())
            body.resize(filled + std::min(want - filled, std::max(filled, FIRST_BODY_PIECE)));
        const std::size_t room = body.size() - filled;
        auto n = read_(body.data() + filled, room);
        if (!n) return tl::unexpected(n.error());
        if (*n == 0) return fail(ErrorKind::InvalidData, "the stream ended inside a message body");
        filled += std::min(*n, room);
    }
    return body;
}

Result<std::optional<json>> FrameReader::read_message() {
    auto frame = read_frame();
    if (!frame) return tl::unexpected(frame.error());
    if (!*frame) return std::nullopt;
    if (auto* skipped = std::get_if<SkippedFrame>(&**frame))
        return fail(ErrorKind::InvalidData, std::move(skipped->reason));
    return std::optional<json>(std::move(std::get<json>(**frame)));
}

Result<std::optional<std::variant<json, SkippedFrame>>> FrameReader::read_frame() {
    using Frame = std::variant<json, SkippedFrame>;
    std::optional<uint64_t> length;
    while (true) {
        auto got = read_line();
        if (!got) return tl::unexpected(got.error());
        if (!*got) return std::nullopt;
        // The line is gone either way; a frame whose header it was can no
        // longer be told from stray output, so its length goes with it.
        if (line_too_long_) {
            return std::optional<Frame>(
                SkippedFrame{fmt::format("a header line is longer than {} bytes", MAX_HEADER_LINE)});
        }
        if (!is_utf8(line_)) return std::optional<Frame>(SkippedFrame{"a header line is not UTF-8"});
        const std::string_view line = trim_space_end(line_);
        if (line.empty()) {
            if (!length) continue;
            if (*length > MAX_FRAME_BODY) {
                return fail(
                    ErrorKind::InvalidData,
                    fmt::format("a message of {} bytes is larger than {} bytes", *length, MAX_FRAME_BODY));
            }
            auto body = read_body(*length);
            if (!body) return tl::unexpected(body.error());
            last_body_size_ = body->size();
            auto value = parse_frame_body(*body, cap_ ? &*cap_ : nullptr, &last_passed_over_);
            if (!value) {
                return std::optional<Frame>(SkippedFrame{
                    fmt::format("a message of {} bytes is not usable: {}", *length, value.error().message)});
            }
            return std::optional<Frame>(std::move(*value));
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignoring_ascii_case(trim_space(line.substr(0, colon)), "content-length")) continue;
        length = parse_content_length(trim_space(line.substr(colon + 1)));
    }
}

Result<std::optional<json>> read_next_usable_message(FrameReader& reader,
                                                     const std::function<void(std::string reason)>& on_skip) {
    while (true) {
        auto frame = reader.read_frame();
        if (!frame) return tl::unexpected(frame.error());
        if (!*frame) return std::nullopt;
        if (auto* message = std::get_if<json>(&**frame)) return std::optional<json>(std::move(*message));
        if (on_skip) on_skip(std::move(std::get<SkippedFrame>(**frame).reason));
    }
}

}  // namespace tessarin::base
