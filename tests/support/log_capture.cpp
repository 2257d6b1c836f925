/*
 * Hands a sink to the logging set-up for the object's lifetime and answers queries from what the
 * sink has stored. Queries work on copies, each taken under the sink's lock, so other threads may
 * log meanwhile and two queries can differ.
 */
#include "support/log_capture.h"

namespace tessarin::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogRecord> snapshot() {
        std::lock_guard lock(mutex_);
        return records_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The message only views its text, which need not outlive this call, so both strings are
        // copied. base_sink already holds mutex_ here; it must not be locked again.
        records_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                            std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<LogRecord> records_;
};

LogCapture::LogCapture(std::optional<std::string> filter)
    : sink_(std::make_shared<Sink>()), filtered_(filter.has_value()) {
    if (filter) base::init_logging(filter);
    base::add_log_sink(sink_);
}
LogCapture::~LogCapture() {
    base::remove_log_sink(sink_);
    if (filtered_) base::init_logging();
}

std::vector<LogRecord> LogCapture::records() const {
    return sink_->snapshot();
}

std::vector<LogRecord> LogCapture::at_least(spdlog::level::level_enum level,
                                            const std::string& target) const {
    std::vector<LogRecord> out;
    for (auto& r : records())
        if (r.level >= level && (target.empty() || r.target == target)) out.push_back(r);
    return out;
}

std::vector<std::string> LogCapture::messages(spdlog::level::level_enum level,
                                              const std::string& target) const {
    std::vector<std::string> out;
    // The text can be moved out because at_least returns fresh copies; the sink keeps its own.
    for (auto& r : at_least(level, target)) out.push_back(std::move(r.message));
    return out;
}

}  // namespace tessarin::test
