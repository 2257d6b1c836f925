#pragma once
// Captures log messages for a test's lifetime.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"

namespace tessarin::test {

struct LogRecord {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
};

// Captures log messages for a test's lifetime. With a filter (the text
// TESSARIN_LOG takes) the loggers follow it meanwhile and go back to the
// program's own filter afterwards, however the test ends.
class LogCapture {
public:
    explicit LogCapture(std::optional<std::string> filter = std::nullopt);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<LogRecord> records() const;
    // Records at `level` or above whose target equals `target` (all when empty).
    std::vector<LogRecord> at_least(spdlog::level::level_enum level, const std::string& target = {}) const;
    // The messages alone of those records, in order.
    std::vector<std::string> messages(spdlog::level::level_enum level, const std::string& target = {}) const;

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    bool filtered_ = false;
};

}  // namespace tessarin::test
