// Leave-out patterns from project files against any path: the matcher never
// aborts and agrees with a plain memoised matcher written straight from the
// rules. The input is a pattern, a line feed, then the path.

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "config/leave_out.h"
#include "config/toml_write.h"

using namespace tessarin;

namespace {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

// Whole-text match, straight from the rules: "**" any run, "*" any run
// without "/", "?" one character but "/", anything else itself.
class Reference {
public:
    Reference(std::vector<char32_t> pattern, std::vector<char32_t> text)
        : p_(std::move(pattern)), t_(std::move(text)), memo_((p_.size() + 1) * (t_.size() + 1), -1) {}
    bool match(std::size_t pi = 0, std::size_t ti = 0) {
        int8_t& seen = memo_[pi * (t_.size() + 1) + ti];
        if (seen >= 0) return seen;
        bool result;
        if (pi == p_.size()) {
            result = ti == t_.size();
        } else if (p_[pi] == U'*' && pi + 1 < p_.size() && p_[pi + 1] == U'*') {
            result = match(pi + 2, ti) || (ti < t_.size() && match(pi, ti + 1));
        } else if (p_[pi] == U'*') {
            result = match(pi + 1, ti) || (ti < t_.size() && t_[ti] != U'/' && match(pi, ti + 1));
        } else if (p_[pi] == U'?') {
            result = ti < t_.size() && t_[ti] != U'/' && match(pi + 1, ti + 1);
        } else {
            result = ti < t_.size() && t_[ti] == p_[pi] && match(pi + 1, ti + 1);
        }
        seen = result;
        return result;
    }

private:
    std::vector<char32_t> p_, t_;
    std::vector<int8_t> memo_;
};

bool reference_left_out(std::string_view pattern, std::string_view path) {
    const bool is_path = pattern.find('/') != std::string_view::npos;
    std::string leading;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        // NUL is valid UTF-8, which make_valid_utf8 would replace too.
        const std::string valid =
            config::toml_write::is_valid_utf8(name) ? std::string(name) : base::make_valid_utf8(name);
        if (!leading.empty()) leading += '/';
        leading += valid;
        if (Reference(code_points(pattern), code_points(is_path ? leading : valid)).match()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = input.find('\n');
    if (feed == std::string_view::npos || size > 4096) return 0;
    const std::string_view pattern = input.substr(0, feed);
    const std::string_view path = input.substr(feed + 1);
    config::LeaveOut rules = config::compile_leave_out("/w", {std::string(pattern)});
    const bool got = config::is_left_out(rules, std::string(path));
    const std::string_view normal = config::normalise_leave_out_pattern(pattern);
    // A pattern that is empty once normalised, or not UTF-8, is skipped.
    const bool expected =
        !normal.empty() && config::toml_write::is_valid_utf8(normal) && reference_left_out(normal, path);
    if (got != expected) std::abort();
    return 0;
}
