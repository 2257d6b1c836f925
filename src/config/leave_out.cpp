/*
 * Turns wildcard patterns into matchers and tests paths against them, component by component. The
 * registry keeps patterns as plain text under a mutex; a lookup picks one folder's entry and
 * compiles its patterns while the lock is held, so the result shares nothing with the registry and
 * can be tested without it. Compilation trims each pattern, breaks it into tokens, and files it by
 * whether a "/" remains. Testing first brings the path to a normal form, which both gives the
 * matcher the valid UTF-8 it needs and makes component counts comparable.
 */
#include "config/leave_out.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.h"
#include "config/toml_write.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;

// The code points of valid UTF-8 `text`, one at a time.
class CodePoints {
public:
    explicit CodePoints(std::string_view text)
        : bytes_(reinterpret_cast<const uint8_t*>(text.data())), length_(static_cast<int32_t>(text.size())) {}
    bool done() const { return at_ >= length_; }
    char32_t next() {
        UChar32 c;
        U8_NEXT(bytes_, at_, length_, c);
        // ICU sets c negative for an ill-formed sequence, and at_ still moves on, so a loop over
        // next() ends.
        return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }

private:
    // Borrowed from the caller: the text must outlive this object.
    const uint8_t* bytes_;
    int32_t length_;
    int32_t at_ = 0;
};

// Most paths are ASCII, which needs no closer look to be valid UTF-8.
bool is_ascii(std::string_view text) {
    // Every byte is ORed together and the top bits are looked at once at the end; a byte outside
    // ASCII has its top bit set. memcpy reads eight bytes at a time without needing alignment.
    uint64_t any = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t eight;
        std::memcpy(&eight, text.data() + at, 8);
        any |= eight;
    }
    for (; at < text.size(); ++at) any |= static_cast<unsigned char>(text[at]);
    return (any & 0x8080808080808080u) == 0;
}

// `path` as components joined by single "/", each valid UTF-8: the path
// itself when it is so already (the usual case, which then costs no copy),
// else rebuilt into `rebuilt` with "." and empty components left out and
// invalid UTF-8 replaced by U+FFFD.
std::string_view normal_form(std::string_view path, std::string& rebuilt) {
    bool clean = !path.empty() && (is_ascii(path) || toml_write::is_valid_utf8(path));
    // Running while start <= size, not <, gives a trailing "/" its empty last component: "a/" is
    // seen as "a" and "", and so is not clean.
    for (std::size_t start = 0; clean && start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(start, slash - start);
        clean = !name.empty() && name != ".";
        start = slash + 1;
    }
    // The result views either the argument or `rebuilt`, so both must outlive it.
    if (clean) return path;
    rebuilt.clear();
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        if (!rebuilt.empty()) rebuilt += '/';
        rebuilt += toml_write::is_valid_utf8(name) ? std::string(name) : base::make_valid_utf8(name);
    }
    return rebuilt;
}

}  // namespace

std::optional<LeaveOutPattern> LeaveOutPattern::compile(std::string_view pattern) {
    // Refusing bad UTF-8 here is also what keeps the byte offsets below right: a replaced sequence
    // would be counted as the three bytes of U+FFFD, whatever its real length.
    if (!toml_write::is_valid_utf8(pattern)) return std::nullopt;
    LeaveOutPattern out;
    CodePoints points(pattern);
    std::size_t first_wildcard = std::string_view::npos;
    std::size_t after_last_wildcard = 0;
    std::size_t offset = 0;
    while (!points.done()) {
        const std::size_t before = offset;
        const char32_t c = points.next();
        // Where `points` stands now, in bytes: the next character's start.
        offset = before + static_cast<std::size_t>(U8_LENGTH(static_cast<UChar32>(c)));
        Kind kind = Kind::Char;
        if (c == U'*') {
            kind = Kind::Star;
        } else if (c == U'?') {
            kind = Kind::One;
        }
        if (kind != Kind::Char) {
            if (first_wildcard == std::string_view::npos) first_wildcard = before;
            after_last_wildcard = offset;
        }
        out.tokens_.push_back(Token{kind, c});
    }
    // Pair the stars from the left: "**" is one token that crosses "/", and
    // a third star starts a new run.
    std::vector<Token> paired;
    // "a***b" becomes a, AnyStar, Star, b. The prefix and suffix offsets were taken from the
    // pattern text, so pairing does not disturb them.
    paired.reserve(out.tokens_.size());
    for (std::size_t i = 0; i < out.tokens_.size(); ++i) {
        if (out.tokens_[i].kind == Kind::Star && i + 1 < out.tokens_.size() &&
            out.tokens_[i + 1].kind == Kind::Star) {
            paired.push_back(Token{Kind::AnyStar, U'*'});
            ++i;
        } else {
            paired.push_back(out.tokens_[i]);
        }
    }
    out.tokens_ = std::move(paired);

    std::size_t stars = 0, any_stars = 0, ones = 0, slashes = 0;
    for (const Token& token : out.tokens_) {
        stars += token.kind == Kind::Star;
        any_stars += token.kind == Kind::AnyStar;
        ones += token.kind == Kind::One;
        slashes += token.kind == Kind::Char && token.ch == U'/';
    }
    if (any_stars == 0) out.components_ = slashes + 1;
    if (first_wildcard == std::string_view::npos) {
        out.shape_ = Shape::Literal;
        out.prefix_ = std::string(pattern);
        return out;
    }
    out.prefix_ = std::string(pattern.substr(0, first_wildcard));
    out.suffix_ = std::string(pattern.substr(after_last_wildcard));
    if (ones == 0 && stars + any_stars == 1) out.shape_ = stars ? Shape::OneStar : Shape::OneAnyStar;
    return out;
}

bool LeaveOutPattern::matches(std::string_view text) const {
    if (shape_ == Shape::Literal) return text == prefix_;
    // The length test stops the two ends from sharing characters: "ab*ba" must not match "aba",
    // which does start with "ab" and end with "ba".
    if (text.size() < prefix_.size() + suffix_.size() || !text.starts_with(prefix_) ||
        !text.ends_with(suffix_))
        return false;
    if (shape_ == Shape::OneAnyStar) return true;
    if (shape_ == Shape::OneStar)
        return text.substr(prefix_.size(), text.size() - prefix_.size() - suffix_.size()).find('/') ==
               std::string_view::npos;

    // The set of token positions reached so far, as bits; position
    // tokens_.size() is the match. Stack words serve all but very long
    // patterns.
    const std::size_t states = tokens_.size() + 1;
    // Eight stack words hold 512 positions, enough for 511 tokens; longer patterns use the heap.
    const std::size_t words = (states + 63) / 64;
    std::array<uint64_t, 8> stack_a{}, stack_b{};
    std::vector<uint64_t> heap_a, heap_b;
    uint64_t* current = stack_a.data();
    uint64_t* next = stack_b.data();
    if (words > stack_a.size()) {
        heap_a.assign(words, 0);
        heap_b.assign(words, 0);
        current = heap_a.data();
        next = heap_b.data();
    }
    auto set = [](uint64_t* bits, std::size_t i) { bits[i / 64] |= uint64_t(1) << (i % 64); };
    auto test = [](const uint64_t* bits, std::size_t i) { return (bits[i / 64] >> (i % 64)) & 1; };
    // A star may match nothing, so reaching it reaches what follows it too;
    // going up the positions carries this along runs of stars.
    auto close = [&](uint64_t* bits) {
        for (std::size_t i = 0; i < tokens_.size(); ++i)
            if ((tokens_[i].kind == Kind::Star || tokens_[i].kind == Kind::AnyStar) && test(bits, i))
                set(bits, i + 1);
    };

    set(current, 0);
    // For "*?.o" the start set is {0, 1}. Reading "ab.o" gives {0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3}
    // and {0, 1, 2, 4}; position 4 is the end, so it matches.
    close(current);
    CodePoints points(text);
    while (!points.done()) {
        const char32_t c = points.next();
        // After a swap `next` still holds an older set, which must not leak into this step.
        std::fill(next, next + words, 0);
        bool any = false;
        for (std::size_t w = 0; w < words; ++w) {
            // Visits the set bits from the lowest up, clearing each in the copy.
            for (uint64_t bits = current[w]; bits; bits &= bits - 1) {
                const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                // The end position has no token to take another character, so it drops out here;
                // this anchors the match at the end of the text.
                if (i >= tokens_.size()) continue;
                const Token& token = tokens_[i];
                switch (token.kind) {
                    case Kind::Char:
                        if (token.ch == c) set(next, i + 1), any = true;
                        break;
                    case Kind::One:
                        if (c != U'/') set(next, i + 1), any = true;
                        break;
                    // A star stays where it is after taking a character; close() then adds the
                    // position behind it.
                    case Kind::Star:
                        if (c != U'/') set(next, i), any = true;
                        break;
                    case Kind::AnyStar: set(next, i), any = true; break;
                }
            }
        }
        // An empty set can never grow again, so the rest of the text need not be read.
        if (!any) return false;
        close(next);
        std::swap(current, next);
    }
    return test(current, tokens_.size());
}

std::string_view normalise_leave_out_pattern(std::string_view pattern) {
    std::string_view p = base::trim_space(pattern);
    while (p.starts_with("./")) p.remove_prefix(2);
    while (p.ends_with('/')) p.remove_suffix(1);
    return p;
}

// The choice between names and paths is made on the normalised text, so "build/" and "./build"
// both become name patterns and match at any depth, while "src/build" matches only from the folder
// down.
LeaveOut compile_leave_out(const fs::path& folder, const std::vector<std::string>& patterns) {
    LeaveOut rules;
    rules.folder = folder;
    for (const std::string& pattern : patterns) {
        const std::string_view normal = normalise_leave_out_pattern(pattern);
        if (normal.empty()) continue;
        auto compiled = LeaveOutPattern::compile(normal);
        if (!compiled) continue;
        (normal.find('/') == std::string_view::npos ? rules.names : rules.paths)
            .push_back(std::move(*compiled));
    }
    return rules;
}

bool is_left_out(const LeaveOut& rules, std::string_view relative) {
    if (rules.names.empty() && rules.paths.empty()) return false;
    std::string rebuilt;
    const std::string_view path = normal_form(relative, rebuilt);
    // The folder itself ("" or ".") is not left out; without this the loop would test one empty
    // name, which "*" matches.
    if (path.empty()) return false;
    std::size_t count = 0;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view name = path.substr(start, slash - start);
        start = slash + 1;
        ++count;
        for (const LeaveOutPattern& pattern : rules.names)
            if (pattern.matches(name)) return true;
        // The leading path of `count` components is the front of the
        // normal form; most path patterns can only match one length.
        const std::string_view leading = path.substr(0, slash);
        // For "a/b/c" the pattern "a/b" is passed over at count 1, then tried against "a/b" at
        // count 2 and matches. A hit on a leading path leaves out everything below it.
        for (const LeaveOutPattern& pattern : rules.paths) {
            const std::size_t components = pattern.components();
            if ((components == 0 || components == count) && pattern.matches(leading)) return true;
        }
    }
    return false;
}

// The old entry is removed and its window count carried over: a folder held by two windows comes
// back with the new patterns and a count of 3. An empty list is still entered, so that the
// counting stays right.
void LeaveOutRegistry::register_leave_out(const fs::path& folder, std::vector<std::string> patterns) {
    const fs::path normal = text::absolute_path(folder);
    std::lock_guard lock(mutex_);
    int windows = 0;
    std::erase_if(entries_, [&](const Entry& entry) {
        if (!text::same_components(entry.folder, normal)) return false;
        windows += entry.windows;
        return true;
    });
    entries_.push_back(Entry{normal, std::move(patterns), windows + 1});
}

// Each call should answer one earlier registration. The count is lowered inside the predicate, and
// a folder with no entry changes nothing. While windows remain, the patterns of the latest
// registration stay in force.
void LeaveOutRegistry::forget_leave_out(const fs::path& folder) {
    const fs::path normal = text::absolute_path(folder);
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](Entry& entry) {
        if (!text::same_components(entry.folder, normal)) return false;
        return --entry.windows <= 0;
    });
}

// An entry without patterns is passed over, so a project nested in another one falls back to the
// outer folder's rules.
std::optional<LeaveOut> LeaveOutRegistry::leave_out_rules_for(const fs::path& path) const {
    const fs::path normal = text::absolute_path(path);
    std::lock_guard lock(mutex_);
    // Points into entries_, so the lock must be held until the compiling in the return statement
    // is done.
    const Entry* chosen = nullptr;
    std::size_t depth = 0;
    for (const Entry& entry : entries_) {
        if (entry.patterns.empty() || !text::lies_within(normal, entry.folder)) continue;
        const std::size_t components = text::path_components(entry.folder).size();
        if (!chosen || components > depth) {
            chosen = &entry;
            depth = components;
        }
    }
    if (!chosen) return std::nullopt;
    return compile_leave_out(chosen->folder, chosen->patterns);
}

}  // namespace tessarin::config
