/*
 * Keeps, for one application, the shortcuts and reserved keys handed in under an id, and merges
 * them when asked. A new value replaces what the same id gave before. The merging functions only
 * look the store up, so before its first use they return an empty result without creating it.
 */
#include "ui/window/shortcut_contributors.h"

#include <map>
#include <utility>

#include "ui/window/services.h"

namespace tessarin::ui {

namespace {

struct ShortcutContributions {
    std::map<std::string, config::ShortcutMap, std::less<>> shortcuts;
    std::map<std::string, std::vector<std::string>, std::less<>> reserved;
    std::set<std::string> applied;
};

const ServiceSlot<ShortcutContributions> CONTRIBUTIONS;

template <typename Map, typename Value>
void set_part(Map& parts, std::string_view id, Value value) {
    // An empty value withdraws the id's entry; for an unknown id it changes nothing.
    if (value.empty()) {
        if (auto it = parts.find(id); it != parts.end()) parts.erase(it);
        return;
    }
    parts.insert_or_assign(std::string(id), std::move(value));
}

}  // namespace

void set_contributed_shortcuts(Services& services, std::string_view id, config::ShortcutMap shortcuts) {
    set_part(CONTRIBUTIONS.get(services)->shortcuts, id, std::move(shortcuts));
}

void set_reserved_keys(Services& services, std::string_view id, std::vector<std::string> keys) {
    set_part(CONTRIBUTIONS.get(services)->reserved, id, std::move(keys));
}

config::ShortcutMap contributed_shortcuts(const Services& services) {
    config::ShortcutMap all;
    // The map is sorted by id, so when "a" and "b" both bind a command, the keys from "b" win,
    // whichever was set first.
    if (auto found = CONTRIBUTIONS.find(services))
        for (const auto& [id, shortcuts] : found->shortcuts)
            for (const auto& [command, accels] : shortcuts) all.insert_or_assign(command, accels);
    return all;
}

std::vector<std::string> reserved_keys(const Services& services) {
    std::vector<std::string> all;
    if (auto found = CONTRIBUTIONS.find(services))
        for (const auto& [id, keys] : found->reserved) all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

std::set<std::string>& applied_shortcut_actions(Services& services) {
    return CONTRIBUTIONS.get(services)->applied;
}

}  // namespace tessarin::ui
