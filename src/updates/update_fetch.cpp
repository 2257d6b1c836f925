/*
 * Fetches the document that describes the newest version and turns each failure into a sentence
 * for the user. fetch_latest lets plain_http_allowed choose between HTTPS and plain HTTP to this
 * machine, then runs one blocking libcurl transfer whose callbacks share a Transfer. What comes
 * back is tested in a fixed order: transfer result, HTTP status, UTF-8, JSON, version number.
 * parse_latest streams the text through LatestReader, while CountingIterator notes how far the
 * parser has read, so a refusal can name its line and column.
 */
#include "updates/update_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "updates/update_check.h"

namespace tessarin::updates {

namespace {

// ---- The answer's reader ----

// A pointer into the text that also records how far the JSON reader has
// read, so that faults the reader itself does not see (a wrong type, a
// repeated key) can still say where they are.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the one `furthest` pointer, so progress is recorded whichever copy the parser
    // advances. A copy that lags behind never moves the mark back.
    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        if (at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Walks the answer once, taking the three string fields of the top-level
// object and refusing anything else the record cannot be.
class LatestReader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Text and position are borrowed: both must outlive the reader.
    LatestReader(std::string_view text, const char** read_to) : text_(text), read_to_(read_to) {}

    // nlohmann calls one of these methods for each value, key and bracket it meets; returning
    // false ends the parse at once.
    bool null() { return scalar("null"); }
    bool boolean(bool) { return scalar("a boolean"); }
    bool number_integer(number_integer_t) { return scalar("a number"); }
    bool number_unsigned(number_unsigned_t) { return scalar("a number"); }
    bool number_float(number_float_t, const string_t&) { return scalar("a number"); }
    bool binary(binary_t&) { return scalar("binary data"); }
    bool string(string_t& value) {
        if (depth_ == 0) return fail("expected struct Latest, found a string");
        if (depth_ == 1 && field_) *field_ = value;
        // `field_` is meant for the one value right after its key. Clearing it keeps a later
        // string from overwriting the field.
        field_ = nullptr;
        return true;
    }
    bool start_object(std::size_t) {
        // Only the three known fields must be strings; under another key an object is walked
        // through and ignored.
        if (depth_ == 1 && field_) return fail(fmt::format("`{}` must be a string, not an object", key_));
        field_ = nullptr;
        ++depth_;
        return true;
    }
    bool key(string_t& key) {
        // Keys of nested objects are skipped, so a "version" inside some other object neither sets
        // the field nor counts as a duplicate.
        if (depth_ != 1) return true;
        // Checked for unknown keys too. nlohmann itself would accept a repeated key.
        if (!keys_.insert(key).second) return fail(fmt::format("duplicate field `{}`", key));
        key_ = key;
        field_ = nullptr;
        if (key == "version") {
            // Points into this object's own `latest_`, so the reader must stay in place while a
            // parse runs.
            field_ = &latest_.version;
            has_version_ = true;
        } else if (key == "url") {
            field_ = &latest_.url;
        } else if (key == "notes") {
            field_ = &latest_.notes;
        }
        return true;
    }
    bool end_object() {
        // Depth 0 means that the top-level object has closed; only now is it certain that no
        // version will follow.
        if (--depth_ == 0 && !has_version_) return fail("missing field `version`");
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return fail("expected struct Latest, found an array");
        if (depth_ == 1 && field_) return fail(fmt::format("`{}` must be a string, not an array", key_));
        field_ = nullptr;
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    // Called for faults in the JSON itself. nlohmann's syntax errors already name their line and
    // column, so the text is kept without going through fail(). It is copied because `what` only
    // views the exception's own text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string_view what = error.what();
        // "[json.exception.parse_error.101] " says nothing to a reader.
        if (what.starts_with("[json.exception.")) {
            size_t close = what.find("] ");
            if (close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        error_ = std::string(what);
        return false;
    }

    const std::string& error() const { return error_; }
    const Latest& latest() const { return latest_; }

private:
    // Handles every value that is neither string, object nor array. {"version": 3} stops here with
    // "`version` must be a string, not a number", while the same number under an unknown key
    // passes.
    bool scalar(const char* kind) {
        if (depth_ == 0) return fail(fmt::format("expected struct Latest, found {}", kind));
        if (depth_ == 1 && field_) return fail(fmt::format("`{}` must be a string, not {}", key_, kind));
        field_ = nullptr;
        return true;
    }
    bool fail(std::string message) {
        size_t offset = static_cast<size_t>(*read_to_ - text_.data());
        size_t line = 1, column = 1;
        for (size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error_ = fmt::format("{} at line {}, column {}", message, line, column);
        return false;
    }

    std::string_view text_;
    const char** read_to_;
    int depth_ = 0;
    std::set<std::string> keys_;
    std::string key_;
    std::string* field_ = nullptr;
    bool has_version_ = false;
    Latest latest_;
    std::string error_;
};

// ---- Loopback addresses ----

// The host of a plain "http://" address by the text alone, or none.
std::optional<std::string_view> http_host(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string_view authority = url.substr(scheme.size());
    // The path is cut off before the search for "@", so one in the path or query can't be taken
    // for the end of a user name.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // What stands before the last "@" is user information: "localhost@other:80" names the host
    // "other".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 host has colons of its own, so it ends at its bracket: "[::1]:8080" gives "::1".
    if (authority.starts_with('[')) {
        std::string_view host = authority.substr(0, authority.find(']'));
        while (host.starts_with('[')) host.remove_prefix(1);
        return host;
    }
    return authority.substr(0, authority.find(':'));
}

// The loopback address a host names, as bytes ("localhost" stands for
// itself), or none for any other host.
std::optional<std::string> loopback_identity(std::string_view host) {
    // The three kinds of result differ in length (9, 4 and 16 bytes), so a name never compares
    // equal to an address.
    if (host == "localhost") return std::string(host);
    // inet_pton reads up to the first NUL and would judge only the part before it.
    if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string owned(host);
    in_addr v4{};
    if (inet_pton(AF_INET, owned.c_str(), &v4) == 1) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&v4);
        // The bytes are in network order, so the first is the leading number; all addresses that
        // start with 127 are loopback.
        if (bytes[0] != 127) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(bytes), sizeof v4);
    }
    in6_addr v6{};
    // IPv6 has a single loopback address, so the whole value is compared.
    if (inet_pton(AF_INET6, owned.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0)
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    return std::nullopt;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings handed out by libcurl have to go back through curl_free.
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Gives null when the address lacks the part or libcurl fails to produce it; otherwise the caller
// owns the text.
CurlString url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
    return CurlString(text);
}

// ---- The request ----

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Both callbacks reach this through an untyped pointer, so it has to live until curl_easy_perform
// returns.
struct Transfer {
    std::string body;
    bool too_long = false;
    const base::Cancellable* cancel = nullptr;
};

// libcurl delivers the body in pieces. The limit is tested before a piece is added, so the body
// never grows beyond MAX_ANSWER_BYTES; an answer of exactly that size is accepted.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer.body.size() + length > MAX_ANSWER_BYTES) {
        // The early end reaches failure_of as CURLE_WRITE_ERROR, and this flag tells it apart from
        // other write errors.
        transfer.too_long = true;
        return 0;  // anything but `length` ends the transfer
    }
    transfer.body.append(data, length);
    return length;
}

// A result other than 0 aborts the transfer. libcurl calls this about once a second while nothing
// arrives, so a cancellation may take that long to be noticed.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    return transfer.cancel && transfer.cancel->is_cancelled() ? 1 : 0;
}

// The first proxy variable that is set, in the order the program reads
// them; libcurl's own lookup reads fewer of them, in another order.
std::string proxy_from_environment() {
    // A variable that is set but empty counts as unset, and the next name is tried.
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "";
}

std::string no_proxy_from_environment() {
    for (const char* name : {"NO_PROXY", "no_proxy"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "";
}

// Maps libcurl's codes to the kinds that have a sentence of their own in describe_update_error.
// The status goes along with each, since fetch_latest still needs it after TooLong.
FetchFailure failure_of(CURLcode code, const Transfer& transfer, long status, const char* message) {
    using Kind = FetchFailure::Kind;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return {Kind::TimedOut, status, {}};
        case CURLE_COULDNT_RESOLVE_HOST: return {Kind::HostNotFound, status, {}};
        case CURLE_COULDNT_CONNECT: return {Kind::NoConnection, status, {}};
        case CURLE_FILESIZE_EXCEEDED: return {Kind::TooLong, status, {}};
        case CURLE_TOO_MANY_REDIRECTS: return {Kind::TooManyRedirects, status, {}};
        case CURLE_UNSUPPORTED_PROTOCOL: return {Kind::NotHttps, status, {}};
        case CURLE_WRITE_ERROR:
            if (transfer.too_long) return {Kind::TooLong, status, {}};
            break;
        default: break;
    }
    // The error buffer is more exact than the general text for the code, but libcurl may leave it
    // empty.
    std::string text = message && *message ? message : curl_easy_strerror(code);
    return {Kind::Other, status, std::move(text)};
}

}  // namespace

base::Result<Latest> parse_latest(std::string_view text) {
    // Shared by the reader and both iterators: they move it forward, and LatestReader::fail reads
    // it. Starting at the text's first byte keeps the offset there from being negative.
    const char* read_to = text.data();
    LatestReader reader(text, &read_to);
    CountingIterator first(text.data(), &read_to);
    CountingIterator last(text.data() + text.size(), &read_to);
    // The final `true` makes anything after the object an error. On failure the reader holds the
    // reason.
    if (!nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true))
        return base::fail(base::ErrorKind::InvalidData,
                          reader.error().empty() ? "invalid JSON" : reader.error());
    return reader.latest();
}

bool is_loopback_http_url(std::string_view url) {
    auto host = http_host(url);
    return host && loopback_identity(*host);
}

// Plain HTTP passes only when two separate readings of the address agree: the one by text in
// http_host and the one by libcurl, which will make the request. If they differed, the text could
// look like this machine while libcurl connected elsewhere.
bool plain_http_allowed(std::string_view url) {
    auto host = http_host(url);
    if (!host) return false;
    auto ours = loopback_identity(*host);
    // c_str() below would end at a NUL, and libcurl would then judge a shorter address than the
    // one given.
    if (!ours || url.find('\0') != std::string_view::npos) return false;
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed) return false;
    const std::string owned(url);
    if (curl_url_set(parsed.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return false;
    CurlString scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    CurlString theirs = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !theirs || std::strcmp(scheme.get(), "http") != 0) return false;
    std::string_view their_host = theirs.get();
    // libcurl returns an IPv6 host with its brackets, while http_host has removed them.
    if (their_host.starts_with('[') && their_host.ends_with(']'))
        their_host = their_host.substr(1, their_host.size() - 2);
    auto same = loopback_identity(their_host);
    return same && *same == *ours;
}

std::string describe_update_error(const FetchFailure& failure) {
    using Kind = FetchFailure::Kind;
    switch (failure.kind) {
        case Kind::Status:
            if (failure.status == 404) return "The server has no version information for Tessarin.";
            return fmt::format("The server answered with error {}.", failure.status);
        case Kind::TimedOut: return "The server didn't answer in time.";
        case Kind::HostNotFound: return "The server couldn't be found. Is the computer online?";
        case Kind::NoConnection: return "The server couldn't be reached. Is the computer online?";
        case Kind::TooLong: return "The server's answer is far longer than version information is.";
        case Kind::TooManyRedirects: return "The server sent the request on elsewhere too many times.";
        case Kind::NotHttps: return "The version information isn't offered over a secure connection (HTTPS).";
        case Kind::Other: break;
    }
    // Only Other carries a text of its own. It is trimmed so that exactly one full stop ends it:
    // "Timeout was reached" followed by a line feed becomes "Timeout was reached."
    std::string text = failure.message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.ends_with('.')) text += '.';
    return text;
}

// Blocks the calling thread until the transfer ends, is cancelled or runs out of time.
tl::expected<Latest, std::string> fetch_latest(const std::string& url, const FetchOptions& options) {
    using Kind = FetchFailure::Kind;
    auto fail = [](const FetchFailure& failure) { return tl::unexpected(describe_update_error(failure)); };
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail({Kind::Other, 0, "The HTTPS client could not start"});
    CURL* h = curl.get();
    const bool plain = plain_http_allowed(url);
    const std::string user_agent = fmt::format("Tessarin/{}", program_version());
    const std::string proxy = proxy_from_environment();
    const std::string no_proxy = no_proxy_from_environment();
    // Starts as zeros, so it reads as empty text when libcurl writes no message.
    std::array<char, CURL_ERROR_SIZE> message{};
    Transfer transfer;
    transfer.cancel = &options.cancel;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Without this libcurl may use signals for its time limits, which doesn't go well with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    // A redirect never leaves HTTPS, and plain HTTP to this machine follows none.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, plain ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    // Covers the whole transfer, from the name lookup to the last byte.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.time_limit_ms);
    // This sets the lowest version accepted; newer ones stay possible.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host being asked; VERIFYPEER alone checks only who
    // issued it.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.test_ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.test_ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    // Both are set on each request, so the lookups above decide and not libcurl's own reading of
    // the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    // Lets libcurl stop early when the server announces too great a length. An answer that
    // announces none is still held to the limit by on_body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_ANSWER_BYTES));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default, and without them on_progress would never see a
    // cancellation.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message.data());

    const CURLcode code = curl_easy_perform(h);
    // Stays 0 when no answer arrived at all.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A 404 with an overlong page fails as TooLong but goes on to the status tests, so the user
    // reads about the missing version information and not about the length.
    if (code != CURLE_OK) {
        FetchFailure failure = failure_of(code, transfer, status, message.data());
        // An error page or a redirect is told by its status, however long it is.
        if (failure.kind != Kind::TooLong || status < 300) return fail(failure);
    }
    // libcurl reports a completed transfer as a success even for a 404, so the status has to be
    // tested separately.
    if (status >= 400) return fail({Kind::Status, status, {}});
    if (status >= 300)
        return tl::unexpected(std::string(
            "The address sends the request on elsewhere, which isn't followed from this computer."));
    // The check also refuses a NUL byte, as the length is given.
    if (!g_utf8_validate_len(transfer.body.data(), transfer.body.size(), nullptr))
        return fail({Kind::Other, status, "The answer is not UTF-8 text"});
    auto latest = parse_latest(transfer.body);
    if (!latest)
        return tl::unexpected(fmt::format("The server's answer isn't the version information expected ({}).",
                                          latest.error().message));
    // is_newer_version takes an unreadable version as not newer, which would look like being up to
    // date; reporting it here keeps the two apart.
    if (!parse_version(latest->version))
        return tl::unexpected(fmt::format(
            "The server gives “{}” as the newest version, which isn't a version number.", latest->version));
    return std::move(*latest);
}

}  // namespace tessarin::updates
