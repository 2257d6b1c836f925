/*
 * Runs the Python test server as a child process and talks to it through files and one pipe: the
 * routes go in as JSON, the port comes back as the first line of its output, and the requests are
 * read from its log. The folder must exist before start() is called, because the log goes there.
 * The object owns both child and folder, and its destructor ends the one before deleting the
 * other.
 */
#include "support/update_server.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/home.h"

namespace tessarin::test {

namespace {

const std::string SCRIPT = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/update_server.py";

std::filesystem::path make_temp_folder() {
    GError* error = nullptr;
    char* made = g_dir_make_tmp("tessarin-update-server-XXXXXX", &error);
    if (!made) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    std::filesystem::path folder(made);
    g_free(made);
    return folder;
}

void remove_certificates() {
    std::error_code ignored;
    std::filesystem::remove_all(test_certificates().folder, ignored);
}

nlohmann::json route_json(const Route& route) {
    nlohmann::json out = {{"status", route.status}, {"chunked", route.chunked}, {"delay", route.delay}};
    // JSON strings must be UTF-8, so a body that is not goes out as base64 under body_b64; just
    // one of the two keys is set.
    if (g_utf8_validate_len(route.body.data(), route.body.size(), nullptr)) {
        out["body"] = route.body;
    } else {
        char* encoded =
            g_base64_encode(reinterpret_cast<const guchar*>(route.body.data()), route.body.size());
        out["body_b64"] = encoded;
        g_free(encoded);
    }
    out["headers"] = nlohmann::json::array();
    for (const auto& [name, value] : route.headers) out["headers"].push_back({name, value});
    return out;
}

}  // namespace

const TestCertificates& test_certificates() {
    // Making the certificates runs Python, so it happens once, on the first call; later calls
    // return the same folder.
    static const TestCertificates certificates = [] {
        TestCertificates made{make_temp_folder()};
        const std::string command =
            std::string(PYTHON) + " " + SCRIPT + " --make-certs " + made.folder.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::atexit(remove_certificates);
        return made;
    }();
    return certificates;
}

UpdateServer::UpdateServer(const std::map<std::string, Route>& routes,
                           std::optional<std::string> certificate) {
    folder_ = make_temp_folder();
    nlohmann::json script = nlohmann::json::object();
    for (const auto& [path, route] : routes) script[path] = route_json(route);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // start() launches the script that is given its path.
    std::ofstream(folder_ / "routes.json") << script.dump();
    std::vector<std::string> arguments = {"--routes", (folder_ / "routes.json").string()};
    if (certificate) {
        const auto& certs = test_certificates();
        arguments.insert(arguments.end(), {"--cert", (certs.folder / (*certificate + ".pem")).string(),
                                           "--key", (certs.folder / (*certificate + ".key")).string()});
        tls_ = true;
    }
    start(std::move(arguments));
}

UpdateServer UpdateServer::proxy() {
    UpdateServer server;
    server.folder_ = make_temp_folder();
    server.start({"--proxy"});
    return server;
}

UpdateServer::UpdateServer(UpdateServer&& other) noexcept
    : folder_(std::move(other.folder_)), pid_(other.pid_), port_(other.port_), tls_(other.tls_) {
    // With no pid and no folder, the moved-from object's destructor does nothing; otherwise it
    // would kill the server that the new object uses.
    other.pid_ = -1;
    other.folder_.clear();
}

void UpdateServer::start(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {PYTHON, SCRIPT, "--log", (folder_ / "log.jsonl").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    // The pointers refer to the strings in argv, so they are taken only after its last insertion.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    GError* error = nullptr;
    int out = -1;
    GPid pid = 0;
    // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib would see to the reaping itself and the destructor's
    // waitpid would have no child to wait for.
    if (!g_spawn_async_with_pipes(nullptr, raw.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                  &pid, nullptr, &out, nullptr, &error)) {
        ADD_FAILURE() << "cannot start the test server: " << error->message;
        g_error_free(error);
        return;
    }
    pid_ = pid;
    // Its first line says the port once it listens.
    std::string line;
    pollfd ready{out, POLLIN, 0};
    // The line may arrive in pieces; each wait lasts up to 30 seconds, and the end of the output
    // stops the loop early.
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 30000) > 0) {
        char buffer[64];
        ssize_t n = read(out, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out);
    // The number starts after five characters, so "PORT 8123" gives 8123.
    if (line.starts_with("PORT ")) port_ = std::atoi(line.c_str() + 5);
    EXPECT_GT(port_, 0) << "the test server did not start: " << line;
}

UpdateServer::~UpdateServer() {
    // A kill with pid -1 would signal every process it may reach, so only a positive pid is used.
    // After the wait the server can no longer write into the folder that is removed next.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string UpdateServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string UpdateServer::address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<nlohmann::json> UpdateServer::requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream log(folder_ / "log.jsonl");
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

}  // namespace tessarin::test
