#pragma once
// The one request of an update check: a GET of the `Latest` document over
// HTTPS (plain HTTP only to this machine), within a time limit and a size
// limit, giving the record or one sentence for the user. Blocking: it runs
// on a worker, touching nothing shared.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancellable.h"
#include "base/result.h"

namespace tessarin::updates {

// The answer: the newest version, its page and a short description, the
// texts exactly as received.
struct Latest {
    std::string version;
    std::string url;
    std::string notes;
    bool operator==(const Latest&) const = default;
};

inline constexpr std::size_t MAX_ANSWER_BYTES = 65536;
inline constexpr long DEFAULT_TIME_LIMIT_MS = 20000;

// Reads the answer: one JSON object, then only white space, whose
// "version", "url" and "notes" are strings when given (only "version" must
// be), none of them given twice; other keys are ignored. The failure is the
// reader's one-line description with its line and column.
base::Result<Latest> parse_latest(std::string_view text);

// Whether the address is plain HTTP to this machine by its text: "http://"
// in lower case, then a host (after any user information, without the port)
// that is "localhost", a dotted-quad 127.x.x.x or the bracketed ::1.
bool is_loopback_http_url(std::string_view url);
// Whether the fetch may use plain HTTP for the address: is_loopback_http_url
// holds and the HTTP client's own URL parser reads the same loopback host,
// so that no address the two read differently reaches another host in the
// clear.
bool plain_http_allowed(std::string_view url);

// A failed request, as the client reports it.
struct FetchFailure {
    enum class Kind {
        Status,            // the server answered `status`, 400 or more
        TimedOut,          // the time limit ran out
        HostNotFound,      // the host name did not resolve
        NoConnection,      // no connection could be made
        TooLong,           // the body is longer than MAX_ANSWER_BYTES
        TooManyRedirects,  // a fourth redirect would have to be followed
        NotHttps,          // the address (or a redirect) is not HTTPS where HTTPS is required
        Other,             // anything else: `message` is the client's own description
    };
    Kind kind = Kind::Other;
    long status = 0;
    std::string message;
};

// The sentence the user reads for a failed request.
std::string describe_update_error(const FetchFailure& failure);

struct FetchOptions {
    // The whole exchange: resolving, connecting, sending and receiving.
    long time_limit_ms = DEFAULT_TIME_LIMIT_MS;
    // Trust roots in place of the system's, for tests only: the program
    // never sets it, and nothing reads it from the environment.
    std::string test_ca_file;
    // Cancelling ends the request soon with a failure nobody needs to read.
    base::Cancellable cancel;
};

// Asks `url` for the `Latest` document. Gives the record, whose version
// reads as a version number, or the sentence that says why not.
tl::expected<Latest, std::string> fetch_latest(const std::string& url, const FetchOptions& options = {});

}  // namespace tessarin::updates
