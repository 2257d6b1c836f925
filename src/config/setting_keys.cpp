#include "config/setting_keys.h"

#include <cstdio>
#include <cstdlib>

namespace tessarin::config {

namespace {

// Filled while the program's static objects are made, before main, and only
// read afterwards. A pointer that is constant-initialised, so a key
// registered from any translation unit finds it whatever the order.
constinit std::map<std::string_view, RegisteredKey>* KEYS = nullptr;

bool add(RegisteredKey key) {
    if (!KEYS) KEYS = new std::map<std::string_view, RegisteredKey>();
    if (!KEYS->emplace(key.name, key).second) {
        // Before main: no logger is set up yet.
        std::fprintf(stderr, "Two settings keys are named \"%.*s\"\n", static_cast<int>(key.name.size()),
                     key.name.data());
        std::abort();
    }
    return true;
}

}  // namespace

bool register_setting_key(const BoolKey& key) {
    return add(RegisteredKey{key.name, key.after, key.fallback});
}

bool register_setting_key(const TextKey& key) {
    return add(RegisteredKey{key.name, key.after, std::string(key.fallback)});
}

const std::map<std::string_view, RegisteredKey>& registered_setting_keys() {
    static const std::map<std::string_view, RegisteredKey> none;
    return KEYS ? *KEYS : none;
}

void FeatureValues::set(const RegisteredKey& key, SettingValue value) {
    auto found = values_.find(key.name);
    if (found == values_.end()) {
        values_.emplace(std::string(key.name), Entry{std::move(value), key.fallback});
        return;
    }
    found->second.value = std::move(value);
}

const SettingValue& FeatureValues::value(const RegisteredKey& key) const {
    auto found = values_.find(key.name);
    return found == values_.end() ? key.fallback : found->second.value;
}

bool FeatureValues::operator==(const FeatureValues& other) const {
    // A key one side never set holds its default there.
    for (const auto& [name, entry] : values_) {
        auto theirs = other.values_.find(name);
        if (entry.value != (theirs == other.values_.end() ? entry.fallback : theirs->second.value))
            return false;
    }
    for (const auto& [name, entry] : other.values_)
        if (!values_.count(name) && entry.value != entry.fallback) return false;
    return true;
}

}  // namespace tessarin::config
