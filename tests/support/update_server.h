#pragma once
// A scripted web server on 127.0.0.1 for the update check's tests
// (tests/fixtures/update_server.py): plain HTTP or TLS with certificates of
// a CA made by openssl for this test process, or a CONNECT proxy. Every
// request it gets is logged for the test to read.

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::test {

// The test CA and its certificates, made once per test process:
// "good" (127.0.0.1 and localhost), "other" (another host name), "expired",
// and "unknown" (self-signed, not by the CA).
struct TestCertificates {
    std::filesystem::path folder;
    std::filesystem::path ca() const { return folder / "ca.pem"; }
};
const TestCertificates& test_certificates();

struct Route {
    Route(int status = 200, std::string body = {},
          std::vector<std::pair<std::string, std::string>> headers = {}, size_t chunked = 0, double delay = 0)
        : status(status),
          body(std::move(body)),
          headers(std::move(headers)),
          chunked(chunked),
          delay(delay) {}
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent in chunks of this size when not 0.
    size_t chunked = 0;
    // Seconds before the answer.
    double delay = 0;
};

class UpdateServer {
public:
    // Serves `routes` by path; over TLS with the named certificate when given.
    explicit UpdateServer(const std::map<std::string, Route>& routes,
                          std::optional<std::string> certificate = {});
    // A CONNECT proxy.
    static UpdateServer proxy();
    UpdateServer(UpdateServer&& other) noexcept;
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    ~UpdateServer();

    int port() const { return port_; }
    // "http(s)://127.0.0.1:port" + path.
    std::string url(const std::string& path) const;
    // "http://127.0.0.1:port", for a proxy.
    std::string address() const;
    // The requests so far, one JSON object each (method, path or target, headers).
    std::vector<nlohmann::json> requests() const;

private:
    UpdateServer() = default;
    void start(std::vector<std::string> arguments);

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
};

}  // namespace tessarin::test
