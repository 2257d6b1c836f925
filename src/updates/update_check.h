#pragma once
// What the update check knows without a window: where it asks, how version
// texts read and compare with the running program's, the state file
// (update-check.json) and when an automatic check is due.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::updates {

// The host that serves the update information; Preferences names it to the
// user, so both must say the same.
inline constexpr const char* UPDATE_HOST = "updates.brenmoralgroup.com";
// Where the newest version is described (the `Latest` document).
inline constexpr const char* DEFAULT_UPDATE_URL = "https://updates.brenmoralgroup.com/tessarin/latest.json";
// The maker's page, where the program can be downloaded; About names it too,
// so an offer without a usable address of its own still leads somewhere
// the user already knows.
inline constexpr const char* DOWNLOAD_PAGE = "https://brenmoralgroup.com/tessarin";

// The running program's version ("0.6.4").
std::string_view program_version();

// The dot-separated numbers of a version text, after trimming Unicode white
// space, dropping every leading "v" or "V" and cutting at the first "-" or
// "+"; none when any part is not ASCII digits fitting 64 bits.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Whether `offered` reads as a greater version than the running program's
// (the shorter list zero-extended; equal is not newer, unreadable never is).
bool is_newer_version(std::string_view offered);
// The same against any `current` version text.
bool is_newer_version(std::string_view offered, std::string_view current);

// update-check.json in the configuration folder.
struct State {
    std::optional<std::uint64_t> last_check;  // seconds since 1970, of the last answered check
    std::optional<std::string> skipped;       // an offered version the user chose to skip
    bool operator==(const State&) const = default;
};

// The state file as the one strict JSON object it must be; any fault (a
// repeated key, a wrong type, a negative or fractional time, text after the
// object, bytes that are not UTF-8) gives the empty state. Reports nothing.
State read_update_state(std::string_view text);
// The state file's text: four lines, both keys always, no final line feed.
std::string render_update_state(const State& state);

// Reads the state file; a missing or bad one gives the empty state.
State load_update_state();
// Writes the state file, creating its folder; a failure is only logged.
void save_update_state(const State& state);

// The system clock in whole seconds since 1970; 0 before it.
std::uint64_t now_seconds();

// Whether an automatic check is due at `now`: never checked, the clock set
// back behind the last check, or that check at least a day old.
bool update_check_due(const State& state, std::uint64_t now);

}  // namespace tessarin::updates
