// The cutting of a child's output into lines, on any bytes in any pieces:
// the first byte picks the cap, the second the piece size. No line holds a
// line feed or passes the cap, nothing more than the cap is ever held, and
// with a cap no line reaches, the lines joined again give the input back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/subprocess.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cap = size_t(data[0] % 16) + 1;
    const size_t piece = size_t(data[1] % 7) + 1;
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    for (size_t limit : {cap, input.size() + 1}) {
        base::LineSplitter splitter(limit);
        std::string joined;
        bool any_cut = false;
        auto emit = [&](std::string_view line, bool cut) {
            if (line.size() > limit || line.find('\n') != std::string_view::npos) std::abort();
            if (cut && line.size() != limit) std::abort();
            any_cut |= cut;
            joined.append(line);
            joined.push_back('\n');
            return true;
        };
        for (size_t at = 0; at < input.size(); at += piece) {
            splitter.feed(input.substr(at, piece), emit);
            if (splitter.held() > limit) std::abort();
        }
        const bool ends_open = !input.empty() && input.back() != '\n';
        splitter.finish(emit);
        if (limit > input.size()) {
            if (any_cut) std::abort();
            std::string expected(input);
            if (ends_open) expected.push_back('\n');
            if (joined != expected) std::abort();
        }
    }
    return 0;
}
