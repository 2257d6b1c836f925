// The session file's reader on any bytes: it never aborts, and what it
// accepts is written back to a text that reads as the same session.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/session.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto session = config::parse_session(text);
    if (!session) return 0;
    auto written = config::render_session(*session);
    if (!written) std::abort();
    auto again = config::parse_session(*written);
    if (!again || *again != *session) std::abort();
    return 0;
}
