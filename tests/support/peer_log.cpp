/*
 * Reads the whole log at once, then cuts it at newlines and parses it piece by piece, so text
 * after the last newline is never looked at.
 */
#include "support/peer_log.h"

#include <fstream>
#include <iterator>
#include <string>

namespace tessarin::test {

std::vector<nlohmann::json> logged_messages(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<nlohmann::json> out;
    size_t from = 0;
    for (size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
        if (end == from) continue;
        auto message = nlohmann::json::parse(bytes.begin() + std::ptrdiff_t(from),
                                             bytes.begin() + std::ptrdiff_t(end), nullptr, false);
        // With exceptions off, a failed parse gives a discarded value; the messages before it are
        // kept.
        if (message.is_discarded()) break;
        out.push_back(std::move(message));
    }
    return out;
}

}  // namespace tessarin::test
