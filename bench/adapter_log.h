#pragma once
// The adapter's own account of a debug session, read from the log it keeps
// of its conversation with the editor: what time it spent on a step of its
// own (from the step request's arrival to its "stopped" event, and serving
// the requests that followed until the next step), against which the
// editor's time from the key to the Debug page showing the stop is judged.
//
// debugpy's adapter stamps each logged message itself (DEBUGPY_LOG_DIR,
// milliseconds since its start); lldb-vscode logs no times, so its log
// (LLDBVSCODE_LOG) is a FIFO read by a thread that stamps each message as
// the adapter writes it (it flushes each one).

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tessarin::bench {

// One message between the editor and the adapter as the adapter logged it.
struct LoggedMessage {
    double at_ms = 0;
    bool from_editor = false;
    nlohmann::json message;
};

// debugpy's adapter log: entries start "D+00001.234: " and hold, on their
// first or second line, "Client[1] --> {" (from the editor) or
// "Client[1] <-- {" (to it) followed by the message, indented.
inline std::vector<LoggedMessage> read_debugpy_log(const std::filesystem::path& folder) {
    std::vector<LoggedMessage> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("debugpy.adapter-", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        static const std::regex START(R"(^[A-Z]\+(\d+\.\d+): )");
        std::vector<std::pair<double, std::string>> entries;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, START)) {
                entries.emplace_back(std::stod(m[1]) * 1000.0, line.substr(size_t(m.length(0))) + "\n");
            } else if (!entries.empty()) {
                entries.back().second += line + "\n";
            }
        }
        for (const auto& [at, text] : entries) {
            for (const auto& [arrow, from_editor] :
                 {std::pair{"] --> {", true}, std::pair{"] <-- {", false}}) {
                const size_t found = text.find(arrow);
                if (found == std::string::npos) continue;
                // The channel named before the arrow must be the editor's.
                const size_t line_start = text.rfind('\n', found);
                const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
                const std::string channel = text.substr(from, found - from);
                if (channel.find("Client[") == std::string::npos) continue;
                auto message = nlohmann::json::parse(text.substr(found + std::string_view(arrow).size() - 1),
                                                     nullptr, false);
                if (!message.is_discarded()) out.push_back({at, from_editor, std::move(message)});
            }
        }
    }
    return out;
}

// lldb-vscode's log, a FIFO read as the adapter writes it: "--> " (from the
// editor) or "<-- " (to it), the Content-Length header, a blank line, and
// the message on one line.
class FifoLogTap {
public:
    explicit FifoLogTap(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::remove(path_);
        ::mkfifo(path_.c_str(), 0600);
        reader_ = std::thread([this] { read(); });
    }
    ~FifoLogTap() {
        // A reader still waiting for a writer is let go by one.
        const int unblock = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
        reader_.join();
        std::filesystem::remove(path_);
    }
    FifoLogTap(const FifoLogTap&) = delete;
    FifoLogTap& operator=(const FifoLogTap&) = delete;

    // What was logged, once the adapter closed its log (or `wait` passed).
    std::vector<LoggedMessage> messages(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!closed_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void read() {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0) return;
        std::string pending;
        std::optional<bool> from_editor;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            const double at =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            pending.append(buffer, size_t(n));
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string_view line(pending.data() + start, end - start);
                if (line.rfind("--> ", 0) == 0) {
                    from_editor = true;
                } else if (line.rfind("<-- ", 0) == 0) {
                    from_editor = false;
                } else if (!line.empty() && line.front() == '{' && from_editor) {
                    auto message = nlohmann::json::parse(line, nullptr, false);
                    if (!message.is_discarded()) {
                        std::lock_guard lock(mutex_);
                        messages_.push_back({at, *from_editor, std::move(message)});
                    }
                    from_editor.reset();
                }
            }
            pending.erase(0, start);
        }
        ::close(fd);
        closed_ = true;
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::vector<LoggedMessage> messages_;
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

// The adapter's own milliseconds for each step ("next") in `log`: the union
// of the time from the step's arrival to its "stopped" event and of each
// request that followed it (from arrival to the reply's departure), up to
// the next step. Overlapping requests are counted once. None for a step
// whose stop is not in the log (lldb-vscode's two threads write one log
// unlocked, so a line may come out mangled).
inline std::vector<std::optional<double>> adapter_step_ms(const std::vector<LoggedMessage>& log) {
    auto is_request = [](const LoggedMessage& m, std::string_view command) {
        return m.from_editor && m.message.value("type", "") == "request" &&
               (command.empty() || m.message.value("command", "") == command);
    };
    std::vector<std::optional<double>> out;
    for (size_t i = 0; i < log.size(); ++i) {
        if (!is_request(log[i], "next")) continue;
        size_t end = i + 1;
        while (end < log.size() && !is_request(log[end], "next") && !is_request(log[end], "disconnect"))
            ++end;
        std::vector<std::pair<double, double>> spans;
        for (size_t j = i + 1; j < end && spans.empty(); ++j) {
            const auto& m = log[j];
            if (!m.from_editor && m.message.value("type", "") == "event" &&
                m.message.value("event", "") == "stopped")
                spans.emplace_back(log[i].at_ms, m.at_ms);
        }
        if (spans.empty()) {
            out.emplace_back();
            continue;
        }
        for (size_t j = i + 1; j < end; ++j) {
            if (!is_request(log[j], "")) continue;
            const int64_t seq = log[j].message.value("seq", int64_t(-1));
            for (size_t k = j + 1; k < log.size(); ++k) {
                const auto& m = log[k];
                if (!m.from_editor && m.message.value("type", "") == "response" &&
                    m.message.value("request_seq", int64_t(-2)) == seq) {
                    spans.emplace_back(log[j].at_ms, m.at_ms);
                    break;
                }
            }
        }
        std::sort(spans.begin(), spans.end());
        double total = 0, from = spans.front().first, to = spans.front().second;
        for (const auto& [a, b] : spans) {
            if (a > to) {
                total += to - from;
                from = a;
            }
            to = std::max(to, b);
        }
        out.push_back(total + (to - from));
    }
    return out;
}

// The requests the editor sent for each step after the step itself, in
// order ("stackTrace scopes variables"), for reading what a stop costs.
inline std::vector<std::string> requests_per_step(const std::vector<LoggedMessage>& log) {
    std::vector<std::string> out;
    for (const auto& m : log) {
        if (!m.from_editor || m.message.value("type", "") != "request") continue;
        const std::string command = m.message.value("command", "");
        if (command == "next") {
            out.emplace_back();
        } else if (!out.empty()) {
            if (!out.back().empty()) out.back() += ' ';
            out.back() += command;
        }
    }
    return out;
}

}  // namespace tessarin::bench
