/*
 * Checks how the newest version's description is fetched, read and refused, and the sentence given
 * for each kind of failure. The LatestAnswer tests work on text alone. The FetchTest ones run real
 * requests against servers on this machine, plain or with test certificates, and look at both the
 * answer and the requests that arrived. That second look shows when a refusal came before anything
 * was sent. Proxy variables are cleared first, because one left over from the caller's environment
 * could change the route.
 */
#include "updates/update_fetch.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/home.h"
#include "base/cancellable.h"
#include "support/update_server.h"

using namespace tessarin;
using test::Route;
using test::UpdateServer;
using updates::Latest;

namespace {

// Both spellings are listed because either can be set, and the proxy test uses a mix of them.
constexpr const char* PROXY_VARIABLES[] = {"ALL_PROXY",  "all_proxy",  "HTTPS_PROXY", "https_proxy",
                                           "HTTP_PROXY", "http_proxy", "NO_PROXY",    "no_proxy"};

// The reader's own description follows the bracket, so tests compare this start and the closing
// ")." but not the words between.
constexpr const char* UNEXPECTED = "The server's answer isn't the version information expected (";

// Every test starts without proxies and puts the environment back after.
class FetchTest : public test::HomeTest {
protected:
    void SetUp() override {
        for (const char* name : PROXY_VARIABLES) g_unsetenv(name);
    }
    // Trusts the test CA, so servers with the "good" certificate are accepted. The error is a
    // finished sentence, not a code. The limit of 20 seconds is there for requests that should
    // succeed, and a test of slowness passes its own.
    tl::expected<Latest, std::string> fetch(const std::string& url, long time_limit_ms = 20000) {
        updates::FetchOptions options;
        options.test_ca_file = test::test_certificates().ca().string();
        options.time_limit_ms = time_limit_ms;
        return updates::fetch_latest(url, options);
    }
};

// Turns both outcomes into text, so an unexpected success fails a comparison and names its
// version. The opening bracket sets it apart from a real error, which CertificatesAreChecked
// relies on.
std::string error_of(const tl::expected<Latest, std::string>& answer) {
    return answer ? "(a Latest of version " + answer->version + ")" : answer.error();
}

// A Latest document of exactly `size` bytes.
std::string latest_of_size(size_t size) {
    std::string text = R"({"version": "0.7.0", "notes": ")";
    const std::string end = "\"}";
    // The text before the notes has 31 bytes and the end has 2, so size must be at least 33. Below
    // that the unsigned subtraction would wrap round to a huge count.
    text.append(size - text.size() - end.size(), 'n');
    return text + end;
}

}  // namespace

// Only version is required: url and notes become empty strings when absent. Values are kept
// untrimmed, and unknown fields are skipped, even with a duplicate key inside them. Unlike in the
// state file, null is not the same as absent and is refused.
TEST(LatestAnswer, ReadsTheStringFieldsAndRefusesAnythingElse) {
    auto only_version = updates::parse_latest(R"({"version": "0.7.0"})");
    ASSERT_TRUE(only_version);
    EXPECT_EQ(*only_version, (Latest{"0.7.0", "", ""}));
    auto full = updates::parse_latest(
        R"( {"notes": " n ", "extra": [1, {"a": 1, "a": 2}], "url": "https://x/", "version": "v1"} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (Latest{"v1", "https://x/", " n "}));

    const struct {
        const char* text;
        const char* fault;  // a part of the reader's description
    } refused[] = {
        {R"({"version": "1", "url": null})", "`url` must be a string, not null at line 1"},
        {R"({"version": "1", "version": "2"})", "duplicate field `version`"},
        {R"({"version": 1})", "`version` must be a string"},
        {R"({"version": "1", "notes": ["a"]})", "`notes` must be a string, not an array"},
        {R"({"url": "x"})", "missing field `version`"},
        {"[]", "expected struct Latest, found an array at line 1, column 2"},
        {"\"0.7.0\"", "expected struct Latest"},
        {"{\n  \"version\": null\n}", "line 2"},
        {R"({"version": "1"} x)", "line 1"},
        {"", "line 1"},
    };
    for (const auto& c : refused) {
        auto answer = updates::parse_latest(c.text);
        ASSERT_FALSE(answer) << c.text;
        // A search for a part, so the rest of the description may change without breaking the
        // test.
        EXPECT_NE(answer.error().message.find(c.fault), std::string::npos)
            << c.text << " → " << answer.error().message;
    }
}

TEST(LatestAnswer, LoopbackAddressesByTheirText) {
    const struct {
        const char* url;
        bool loopback;
        bool plain_allowed;  // the HTTP client reads the same loopback host
    } cases[] = {
        {"http://127.0.0.5:8080/latest.json", true, true},
        {"http://localhost/tessarin/latest.json", true, true},
        {"http://user:pw@[::1]:8080/x", true, true},
        {"http://127.0.0.1?x", true, true},
        {"http://evil.example\\@127.0.0.1/", true, true},
        {"http://localhost.example/", false, false},
        {"http://LOCALHOST/", false, false},
        {"http://[::ffff:127.0.0.1]/", false, false},
        {"HTTP://127.0.0.1/", false, false},
        {"https://127.0.0.1/", false, false},
        {"http://128.0.0.1/", false, false},
        {"http://127.0.0.1.example/", false, false},
        {"http://127.0.0.1:80@example.com/", false, false},
        {"http://", false, false},
        {"http://:80/", false, false},
        // The text names this machine, but the client would not read it so.
        {"http://[::1", true, false},
        {"http://a@b@127.0.0.1/", true, false},
        {"http://[::1]x/", true, false},
        {"http://127.0.0.1:80:81/", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updates::is_loopback_http_url(c.url), c.loopback) << c.url;
        EXPECT_EQ(updates::plain_http_allowed(c.url), c.plain_allowed) << c.url;
    }
}

// The status matters for Kind::Status, where 404 has a sentence of its own and 503 is put into the
// text. For Kind::Other the client's words are trimmed and get a full stop unless they have one.
TEST(LatestAnswer, EveryClientFailureHasItsSentence) {
    using Kind = updates::FetchFailure::Kind;
    const struct {
        updates::FetchFailure failure;
        const char* sentence;
    } cases[] = {
        {{Kind::Status, 404, ""}, "The server has no version information for Tessarin."},
        {{Kind::Status, 503, ""}, "The server answered with error 503."},
        {{Kind::TimedOut, 0, ""}, "The server didn't answer in time."},
        {{Kind::HostNotFound, 0, ""}, "The server couldn't be found. Is the computer online?"},
        {{Kind::NoConnection, 0, ""}, "The server couldn't be reached. Is the computer online?"},
        {{Kind::TooLong, 200, ""}, "The server's answer is far longer than version information is."},
        {{Kind::TooManyRedirects, 301, ""}, "The server sent the request on elsewhere too many times."},
        {{Kind::NotHttps, 0, ""}, "The version information isn't offered over a secure connection (HTTPS)."},
        {{Kind::Other, 0, "SSL certificate problem: certificate has expired"},
         "SSL certificate problem: certificate has expired."},
        {{Kind::Other, 0, "Already a sentence.\n"}, "Already a sentence."},
    };
    for (const auto& c : cases) EXPECT_EQ(updates::describe_update_error(c.failure), c.sentence);
}

TEST_F(FetchTest, AnswersAndTheirSentencesFromTheServer) {
    std::string not_utf8 = R"({"version": "0.7.0", "notes": "caf)";
    // A raw string would keep the escape as four characters, so the byte is added from an ordinary
    // one. \xe9 begins a longer UTF-8 sequence, and the quote after it cannot continue that.
    not_utf8 += "\xe9\"}";
    // The limit is 65536 bytes: /exact passes and /long, one byte more, does not. The chunked
    // routes announce no total length, so there the limit has to be kept while the body arrives.
    // /long-404 shows that the status is judged before the length, and /not-modified that a 3xx
    // without a Location gets the redirect sentence.
    UpdateServer server({
        {"/ok", {200, R"({"version": "0.7.0", "url": "https://example.org/", "notes": "New"})"}},
        {"/missing", {404, "not here"}},
        {"/busy", {503, "later"}},
        {"/exact", {200, latest_of_size(65536)}},
        {"/long", {200, latest_of_size(65537)}},
        {"/long-chunked", {200, latest_of_size(200000), {}, 4096}},
        {"/exact-chunked", {200, latest_of_size(65536), {}, 1000}},
        {"/long-404", {404, std::string(100000, 'x')}},
        {"/not-utf8", {200, not_utf8}},
        {"/null-url", {200, R"({"version": "1", "url": null})"}},
        {"/twice", {200, R"({"version": "1", "version": "2"})"}},
        {"/beta", {200, R"({"version": "beta"})"}},
        {"/array", {200, R"([{"version": "1"}])"}},
        {"/trailing", {200, R"({"version": "1"} and more)"}},
        {"/redirect", {302, "", {{"Location", "/ok"}}}},
        {"/not-modified", {304, ""}},
    });
    const struct {
        const char* path;
        std::string expected;  // the sentence, or its start when it ends with "("
    } cases[] = {
        {"/missing", "The server has no version information for Tessarin."},
        {"/busy", "The server answered with error 503."},
        {"/long", "The server's answer is far longer than version information is."},
        {"/long-chunked", "The server's answer is far longer than version information is."},
        {"/long-404", "The server has no version information for Tessarin."},
        {"/not-utf8", "The answer is not UTF-8 text."},
        {"/null-url", UNEXPECTED},
        {"/twice", UNEXPECTED},
        {"/array", UNEXPECTED},
        {"/trailing", UNEXPECTED},
        {"/beta", "The server gives “beta” as the newest version, which isn't a version number."},
        // Plain HTTP to this machine follows no redirect.
        {"/redirect", "The address sends the request on elsewhere, which isn't followed from this computer."},
        {"/not-modified",
         "The address sends the request on elsewhere, which isn't followed from this computer."},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(fetch(server.url(c.path)));
        // An expected text that ends with "(" is only a start, so the end is checked separately
        // and the description between is left open.
        if (c.expected.ends_with("("))
            EXPECT_TRUE(error.starts_with(c.expected) && error.ends_with(").")) << c.path << " → " << error;
        else
            EXPECT_EQ(error, c.expected) << c.path;
    }
    auto ok = fetch(server.url("/ok"));
    ASSERT_TRUE(ok) << error_of(ok);
    EXPECT_EQ(*ok, (Latest{"0.7.0", "https://example.org/", "New"}));
    for (const char* path : {"/exact", "/exact-chunked"}) {
        auto exact = fetch(server.url(path));
        ASSERT_TRUE(exact) << path << ": " << error_of(exact);
        // 33 bytes of the document are not notes, which leaves 65503. A body cut short anywhere
        // would not give this number.
        EXPECT_EQ(exact->notes.size(), 65536u - 33u);
    }
    // The request names the program and asks for nothing to be decompressed.
    const auto requests = server.requests();
    // Without this an empty list would pass the loop unnoticed.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request["headers"].value("User-Agent", ""), "Tessarin/0.6.4");
        EXPECT_FALSE(request["headers"].contains("Accept-Encoding"));
    }
}

TEST_F(FetchTest, ConnectionFailuresAndTheTimeLimit) {
    // The route holds its answer back for 30 seconds, a hundred times the limit of 300 ms used
    // below.
    UpdateServer server({{"/slow", {200, R"({"version": "0.7.0"})", {}, 0, 30}}});
    EXPECT_EQ(error_of(fetch(server.url("/slow"), 300)), "The server didn't answer in time.");
    // Nothing listens on the discard port here.
    EXPECT_EQ(error_of(fetch("http://127.0.0.1:9/latest.json")),
              "The server couldn't be reached. Is the computer online?");
    // An address the client cannot read gets the client's own words.
    EXPECT_EQ(error_of(fetch("not an address at all")), "URL using bad/illegal format or missing URL.");
}

TEST_F(FetchTest, PlainHttpOnlyToThisMachine) {
    // Refused before any name is looked up, so nothing leaves the machine.
    for (const char* url : {"http://localhost.example/latest.json", "http://LOCALHOST/latest.json",
                            "http://[::ffff:127.0.0.1]/latest.json", "ftp://127.0.0.1/latest.json"})
        EXPECT_EQ(error_of(fetch(url)),
                  "The version information isn't offered over a secure connection (HTTPS).")
            << url;
    UpdateServer server({{"/ok", {200, R"({"version": "0.7.0"})"}}});
    std::string upper = server.url("/ok");
    // Only the scheme's case changes. The same server answers the lower-case address at the end,
    // so the refusal comes from the text and not from the server.
    upper.replace(0, 4, "HTTP");
    EXPECT_EQ(error_of(fetch(upper)),
              "The version information isn't offered over a secure connection (HTTPS).");
    EXPECT_TRUE(fetch(server.url("/ok")));
}

TEST_F(FetchTest, RedirectsOverTlsAreFollowedThreeTimesAndNeverToPlainHttp) {
    // The two servers offer different versions, 0.7.0 here and 0.7.1 over TLS, so the version
    // tells which one answered.
    UpdateServer plain({{"/ok", {200, R"({"version": "0.7.0"})"}}});
    UpdateServer tls(
        {
            {"/ok", {200, R"({"version": "0.7.1"})"}},
            {"/r1", {302, "", {{"Location", "/ok"}}}},
            {"/r2", {301, "", {{"Location", "/r1"}}}},
            {"/r3", {307, "", {{"Location", "/r2"}}}},
            {"/r4", {302, "", {{"Location", "/r3"}}}},
            {"/to-plain", {302, "", {{"Location", plain.url("/ok")}}}},
        },
        "good");
    // /r3 goes to /r2, /r1 and then /ok, which makes three redirects, the most that are followed.
    // /r4 adds a fourth and fails.
    auto three = fetch(tls.url("/r3"));
    ASSERT_TRUE(three) << error_of(three);
    EXPECT_EQ(three->version, "0.7.1");
    EXPECT_EQ(error_of(fetch(tls.url("/r4"))), "The server sent the request on elsewhere too many times.");
    EXPECT_EQ(error_of(fetch(tls.url("/to-plain"))),
              "The version information isn't offered over a secure connection (HTTPS).");
    // The redirect was refused before a connection was used: the plain server saw no request at
    // all.
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(FetchTest, CertificatesAreChecked) {
    for (const char* certificate : {"other", "expired", "unknown"}) {
        UpdateServer server({{"/ok", {200, R"({"version": "0.7.0"})"}}}, certificate);
        const std::string error = error_of(fetch(server.url("/ok")));
        // The wording comes from the TLS library, so only its form is checked: a sentence, and not
        // the bracketed text that error_of gives for a success.
        EXPECT_TRUE(error.ends_with(".") && !error.starts_with("(")) << certificate << ": " << error;
        // The handshake comes before the HTTP request, so a refused certificate means the server
        // has nothing to list.
        EXPECT_TRUE(server.requests().empty()) << certificate;
    }
    // The system's trust roots do not include the test CA.
    UpdateServer good({{"/ok", {200, R"({"version": "0.7.0"})"}}}, "good");
    EXPECT_TRUE(fetch(good.url("/ok")));
    // Default options leave out the test CA. The server is the one that has just answered, so
    // trust is all that differs.
    auto system_roots = updates::fetch_latest(good.url("/ok"));
    ASSERT_FALSE(system_roots);
    EXPECT_NE(system_roots.error().find("certificate"), std::string::npos) << system_roots.error();
}

// ALL_PROXY comes before HTTPS_PROXY, and that before HTTP_PROXY, in either spelling. NO_PROXY
// with the target's host overrides them and gives a direct connection. The order in which a row
// lists its variables has no effect.
TEST_F(FetchTest, TheProxyComesFromTheFirstVariableSetAndNoProxyIsHonoured) {
    UpdateServer target({{"/ok", {200, R"({"version": "0.7.0"})"}}}, "good");
    UpdateServer a = UpdateServer::proxy();
    UpdateServer b = UpdateServer::proxy();
    const std::string A = a.address(), B = b.address();
    const struct {
        std::vector<std::pair<const char*, std::string>> variables;
        const char* used;  // "a", "b" or "" for a direct connection
    } cases[] = {
        {{{"HTTPS_PROXY", A}, {"http_proxy", B}}, "a"},
        {{{"ALL_PROXY", B}, {"HTTPS_PROXY", A}}, "b"},
        {{{"all_proxy", A}, {"HTTPS_PROXY", B}}, "a"},
        {{{"https_proxy", B}, {"HTTP_PROXY", A}}, "b"},
        // The client on its own would not take http_proxy for HTTPS.
        {{{"http_proxy", B}}, "b"},
        {{{"HTTPS_PROXY", A}, {"NO_PROXY", "127.0.0.1"}}, ""},
        {{{"HTTPS_PROXY", A}, {"no_proxy", "127.0.0.1"}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Clears what the case before has set, or its proxy would also apply to this one.
        for (const char* name : PROXY_VARIABLES) g_unsetenv(name);
        for (const auto& [name, value] : c.variables) g_setenv(name, value.c_str(), TRUE);
        // Both proxies serve all the cases and their lists keep growing, so use shows as growth
        // and not as a list that isn't empty.
        const size_t before_a = a.requests().size(), before_b = b.requests().size();
        auto answer = fetch(target.url("/ok"));
        // The fetch must succeed on each route, so a proxy has to pass the request on and not
        // merely receive it.
        EXPECT_TRUE(answer) << error_of(answer);
        const std::string used = a.requests().size() > before_a   ? "a"
                                 : b.requests().size() > before_b ? "b"
                                                                  : "";
        // The label names just the first variable of the row, and the row without variables has
        // none to index.
        EXPECT_EQ(used, c.used) << (c.variables.empty() ? "none" : c.variables[0].first);
    }
}

TEST_F(FetchTest, CancellingEndsAStalledRequest) {
    UpdateServer server({{"/slow", {200, R"({"version": "0.7.0"})", {}, 0, 60}}});
    updates::FetchOptions options;
    // Empty until the call returns, which keeps "no result yet" apart from a result that is an
    // error.
    std::optional<tl::expected<Latest, std::string>> answer;
    // The worker uses options, answer and server by reference, so they must outlive it.
    std::thread worker([&] { answer = updates::fetch_latest(server.url("/slow"), options); });
    // Waits until the request has reached the server, so that the cancel meets one under way and
    // not one still to start.
    ASSERT_TRUE(test::run_until([&] { return !server.requests().empty(); }));
    options.cancel.cancel();
    // The server would answer only after a minute.
    worker.join();
    // Read after the join, so the worker has finished writing. The call must have returned, and
    // with an error instead of a version.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}
