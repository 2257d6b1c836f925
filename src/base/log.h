#pragma once
// Leveled logging to standard error, one logger per module target
// ("tessarin::config::settings"). The filter comes from TESSARIN_LOG: a level
// ("warn", the default) and/or "target=level" pairs separated by commas; the
// longest matching target prefix wins. TESSARIN_LOG_STYLE picks the colour:
// "always", "never", anything else automatic.

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::base {

// The logger of one target, created on first use with the filter applied.
spdlog::logger& logger(std::string_view target);

// Reads TESSARIN_LOG and TESSARIN_LOG_STYLE again and re-applies them to
// every logger. Called once at start-up. `filter`, when given, stands in for
// TESSARIN_LOG: tests change the filter this way, since changing the
// environment while toolkit threads read it can crash them.
void init_logging(const std::optional<std::string>& filter = std::nullopt);

// The level a target gets from a filter text (exposed for tests).
spdlog::level::level_enum level_for_target(std::string_view filter, std::string_view target);

// Adds a sink to every logger, present and future (tests capture messages).
void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace tessarin::base

// Gives a module its logger: `TESSARIN_LOGGER(log, "tessarin::config::settings");`
// near the top of the .cpp defines `log()`, private to the file, which finds
// the target's logger once and keeps it. The target is "tessarin::" and the
// module's path under src/ unless scripts/check-layers lets the module use a
// documented one; the target must be a literal so that the check can read it.
#define TESSARIN_LOGGER(name, target)                                              \
    namespace {                                                                    \
    [[maybe_unused]] ::spdlog::logger& name() {                                    \
        static ::spdlog::logger& module_logger = ::tessarin::base::logger(target); \
        return module_logger;                                                      \
    }                                                                              \
    }                                                                              \
    static_assert(true, "the macro ends with the caller's semicolon")
