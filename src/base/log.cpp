#include "base/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::base {

namespace {

using SinkList = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

// Every logger writes through this one sink, which hands each message to
// the sinks of the moment. A logger's own sink list is read without a lock
// by whichever thread logs, so it is never changed after the logger is
// made; changing the sinks swaps the list here, and a message being
// written keeps the list (and the sinks) it started with alive.
class DispatchSink : public spdlog::sinks::sink {
public:
    void set_sinks(SinkList sinks) {
        auto next = std::make_shared<const SinkList>(std::move(sinks));
        std::lock_guard lock(mutex_);
        sinks_ = std::move(next);
    }
    void log(const spdlog::details::log_msg& msg) override {
        // Held here: a temporary in the loop's head would die before the loop.
        const auto sinks = current();
        for (auto& s : *sinks)
            if (s->should_log(msg.level)) s->log(msg);
    }
    void flush() override {
        const auto sinks = current();
        for (auto& s : *sinks) s->flush();
    }
    // Each sink keeps its own format.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::shared_ptr<const SinkList> current() {
        std::lock_guard lock(mutex_);
        return sinks_;
    }
    std::mutex mutex_;
    std::shared_ptr<const SinkList> sinks_ = std::make_shared<const SinkList>();
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::shared_ptr<spdlog::sinks::sink> stderr_sink;
    SinkList extra_sinks;
    std::shared_ptr<DispatchSink> dispatch = std::make_shared<DispatchSink>();
    std::string filter = "warn";
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: loggers are used until exit
    return *r;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string t(text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (t == "trace") return spdlog::level::trace;
    if (t == "debug") return spdlog::level::debug;
    if (t == "info") return spdlog::level::info;
    if (t == "warn" || t == "warning") return spdlog::level::warn;
    if (t == "error") return spdlog::level::err;
    if (t == "off" || t == "none") return spdlog::level::off;
    return std::nullopt;
}

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink() {
    const char* style = std::getenv("TESSARIN_LOG_STYLE");
    std::string s = style ? style : "";
    spdlog::color_mode mode = spdlog::color_mode::automatic;
    if (s == "always")
        mode = spdlog::color_mode::always;
    else if (s == "never")
        mode = spdlog::color_mode::never;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v",
                                                                    spdlog::pattern_time_type::utc));
    return sink;
}

// After the registry's sinks or filter changed; the caller holds its lock.
void reconfigure(Registry& r) {
    SinkList sinks{r.stderr_sink};
    sinks.insert(sinks.end(), r.extra_sinks.begin(), r.extra_sinks.end());
    r.dispatch->set_sinks(std::move(sinks));
    // A logger's level is atomic: other threads may read it meanwhile.
    for (auto& [name, l] : r.loggers) l->set_level(level_for_target(r.filter, l->name()));
}

}  // namespace

spdlog::level::level_enum level_for_target(std::string_view filter, std::string_view target) {
    spdlog::level::level_enum level = spdlog::level::warn;
    size_t best = 0;
    size_t pos = 0;
    while (pos <= filter.size()) {
        size_t comma = filter.find(',', pos);
        if (comma == std::string_view::npos) comma = filter.size();
        std::string_view item = filter.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        pos = comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(item)) {
                if (best == 0) level = *l;
            } else if (target.substr(0, item.size()) == item && item.size() > best) {
                // A bare target enables everything for it.
                level = spdlog::level::trace;
                best = item.size();
            }
            continue;
        }
        std::string_view name = item.substr(0, eq);
        auto l = parse_level(item.substr(eq + 1));
        if (!l) continue;
        bool matches = target.substr(0, name.size()) == name &&
                       (target.size() == name.size() || target.substr(name.size(), 2) == "::");
        if (matches && name.size() > best) {
            level = *l;
            best = name.size();
        }
    }
    return level;
}

spdlog::logger& logger(std::string_view target) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(target);
    if (it != r.loggers.end()) return *it->second;
    if (!r.stderr_sink) {
        r.stderr_sink = make_stderr_sink();
        if (const char* f = std::getenv("TESSARIN_LOG"); f && *f) r.filter = f;
        reconfigure(r);
    }
    auto l = std::make_shared<spdlog::logger>(std::string(target), r.dispatch);
    l->set_level(level_for_target(r.filter, l->name()));
    l->flush_on(spdlog::level::warn);
    auto* raw = l.get();
    r.loggers.emplace(std::string(target), std::move(l));
    return *raw;
}

void init_logging(const std::optional<std::string>& filter) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const char* f = filter ? filter->c_str() : std::getenv("TESSARIN_LOG");
    r.filter = (f && *f) ? f : "warn";
    r.stderr_sink = make_stderr_sink();
    reconfigure(r);
}

void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.stderr_sink) r.stderr_sink = make_stderr_sink();
    r.extra_sinks.push_back(std::move(sink));
    reconfigure(r);
}

void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.extra_sinks, sink);
    reconfigure(r);
}

}  // namespace tessarin::base
