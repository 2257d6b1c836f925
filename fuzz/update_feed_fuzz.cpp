// The readers of the update check, on any bytes: the answer (`Latest`), the
// state file, version texts and the plain-HTTP exception. None may abort;
// a state that reads back must write to a text that reads as the same
// state; and plain HTTP is never allowed for an address the HTTP client
// reads as another host than this machine.

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "updates/update_check.h"
#include "updates/update_fetch.h"

using namespace tessarin;

namespace {

bool client_reads_loopback(const std::string& url) {
    CURLU* parsed = curl_url();
    bool loopback = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string_view h(host);
            loopback = h == "localhost" || h == "[::1]" || h.starts_with("127.");
            curl_free(host);
        }
    }
    curl_url_cleanup(parsed);
    return loopback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto latest = updates::parse_latest(text); !latest && latest.error().message.empty()) std::abort();

    const updates::State state = updates::read_update_state(text);
    if (updates::read_update_state(updates::render_update_state(state)) != state) std::abort();

    if (auto parts = updates::parse_version(text); parts && parts->empty()) std::abort();
    (void)updates::is_newer_version(text);

    const std::string url(text.substr(0, text.find('\0')));
    (void)updates::is_loopback_http_url(text);
    if (updates::plain_http_allowed(url) && !client_reads_loopback(url)) std::abort();
    return 0;
}
