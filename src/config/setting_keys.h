#pragma once
// The keys of settings.toml that a feature declares from its own config
// folder (config/vim/vim_settings.h …), and the values a settings record
// holds for them. The editor's and the window's own keys stay fields of
// config::Settings; a feature's key is read and written through the record
// with `settings[KEY]`.
//
// A key is a constant in its feature's header, and the same header registers
// it from an inline variable: any program that links a module including the
// header knows the key, with no list of features in any shared file, and
// a feature's module that reads the key (or adds its Preferences row) always
// includes it. Registration order never shows: a key's line in the file is
// fixed by the key it follows, not by when it was registered.

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tessarin::config {

// A feature key's value as the settings record holds it.
using SettingValue = std::variant<bool, std::string>;

// One key: its name in settings.toml, the key whose line it follows there,
// and its value when the file does not set it. A text key's default is a
// plain string so that the key is a constant that needs no start-up code.
template <typename T>
struct SettingKey {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::string>,
                  "a feature key is a boolean or a text");
    using Default = std::conditional_t<std::is_same_v<T, std::string>, const char*, T>;
    std::string_view name;
    std::string_view after;
    Default fallback;
};

using BoolKey = SettingKey<bool>;
using TextKey = SettingKey<std::string>;

// What the reader and the writer of settings.toml know of a feature's key.
struct RegisteredKey {
    std::string_view name;
    std::string_view after;
    SettingValue fallback;
};

// Makes `key` known to the reader and writer of settings.toml. Meant for the
// inline variable beside the key; registering two keys of one name is a
// programming error and aborts. Returns true.
bool register_setting_key(const BoolKey& key);
bool register_setting_key(const TextKey& key);

// Every registered key, ordered by name.
const std::map<std::string_view, RegisteredKey>& registered_setting_keys();

// The values of the features' keys in one settings record. A key never set
// holds its default, and two records compare by what their keys hold.
class FeatureValues {
public:
    template <typename T>
    T get(const SettingKey<T>& key) const {
        auto found = values_.find(key.name);
        if (found == values_.end()) return T(key.fallback);
        return std::get<T>(found->second.value);
    }
    template <typename T>
    T& at(const SettingKey<T>& key) {
        auto found = values_.find(key.name);
        if (found == values_.end())
            found = values_.emplace(std::string(key.name), Entry{T(key.fallback), T(key.fallback)}).first;
        return std::get<T>(found->second.value);
    }
    // For the reader: sets a registered key by its record.
    void set(const RegisteredKey& key, SettingValue value);
    // The value of a registered key, its default when never set.
    const SettingValue& value(const RegisteredKey& key) const;

    bool operator==(const FeatureValues& other) const;

private:
    struct Entry {
        SettingValue value;
        SettingValue fallback;
    };
    std::map<std::string, Entry, std::less<>> values_;
};

}  // namespace tessarin::config
