#include "updates/update_check.h"

#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"
#include "text/paths.h"

namespace tessarin::updates {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::updates::update_check");
    return l;
}

// What a window holds of the update check.
struct WindowUpdates {
    base::Timeout timer;
};

const base::ObjectSlot<WindowUpdates> WINDOW_UPDATES{"tessarin-updates"};

}  // namespace

State load_update_state() {
    State state;
    auto dir = text::config_dir();
    if (!dir) return state;
    auto text = base::read_file(*dir / "update-check.json");
    if (!text) return state;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        log().debug("update-check.json is not a JSON object; starting from an empty state");
        return state;
    }
    if (auto it = json.find("last_check"); it != json.end() && it->is_number_integer())
        state.last_check = it->get<std::int64_t>();
    if (auto it = json.find("skipped"); it != json.end() && it->is_string())
        state.skipped = it->get<std::string>();
    return state;
}

bool update_check_due(const State& state, std::int64_t now) {
    if (!state.last_check) return true;
    if (now < *state.last_check) return true;
    return now - *state.last_check >= 86400;
}

void start_update_check(GtkWindow*, bool) {}

void schedule_update_check(GtkWindow* window, guint delay_ms) {
    WINDOW_UPDATES.get(window).timer.start(delay_ms, [weak = base::WeakRef<GtkWindow>(window)] {
        if (auto w = weak.lock()) start_update_check(w.get(), false);
    });
}

bool update_check_scheduled(GtkWindow* window) {
    const WindowUpdates* updates = WINDOW_UPDATES.find(window);
    return updates && updates->timer.active();
}

}  // namespace tessarin::updates
