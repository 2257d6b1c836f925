/*
 * Compares version texts and keeps the small record that decides when the next automatic check
 * runs. The record passes from file to State through load_update_state and read_update_state, and
 * back through render_update_state and save_update_state. Reading is all or nothing: a fault gives
 * the empty State, which update_check_due takes as due, so a damaged file costs one more check and
 * no error. The time is handed to update_check_due by its caller, so that decision depends on its
 * arguments alone.
 */
#include "updates/update_check.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "config/strict_json.h"
#include "text/paths.h"
#include "text/safe_save.h"
#include "version.h"

namespace tessarin::updates {

namespace {

TESSARIN_LOGGER(log, "tessarin::updates");

constexpr std::uint64_t DAY_SECONDS = 86400;

std::optional<std::filesystem::path> state_path() {
    auto dir = text::config_dir();
    if (!dir) return std::nullopt;
    return *dir / "update-check.json";
}

}  // namespace

std::string_view program_version() {
    return TESSARIN_VERSION;
}

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
    // " v1.2.0-beta.3 " becomes "1.2.0" here and {1, 2, 0} below.
    text = base::trim_space(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> parts;
    // Runs at least once, so an empty text is refused, as are "1." and "1..2", which leave an
    // empty part.
    for (;;) {
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // from_chars alone would take a sign or stop early at a non-digit.
        if (part.empty() ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The part is all digits by now, so what can still fail is a number too large for 64 bits.
        if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

// Parts compare as numbers: "1.10" against "1.9.3" becomes {1, 10, 0} against {1, 9, 3}, and 10 >
// 9 makes it newer. A suffix is cut before comparing, so "1.2.0-beta" equals "1.2" and isn't
// newer.
bool is_newer_version(std::string_view offered, std::string_view current) {
    auto a = parse_version(offered);
    auto b = parse_version(current);
    if (!a || !b) return false;
    const size_t length = std::max(a->size(), b->size());
    a->resize(length, 0);
    b->resize(length, 0);
    for (size_t i = 0; i < length; ++i)
        if ((*a)[i] != (*b)[i]) return (*a)[i] > (*b)[i];
    return false;
}

bool is_newer_version(std::string_view offered) {
    return is_newer_version(offered, program_version());
}

// A null counts as an absent value, which is how render_update_state writes one, so a state
// survives being written and read back. Keys other than the two are not looked at here.
State read_update_state(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return {};
    auto json = config::parse_strict_json(text);
    if (!json || !json->is_object()) return {};
    State state;
    if (auto it = json->find("last_check"); it != json->end()) {
        // nlohmann keeps non-negative integers as unsigned; a negative one is
        // signed and a fraction is a float, both refused.
        if (it->is_number_unsigned())
            state.last_check = it->get<std::uint64_t>();
        else if (!it->is_null())
            return {};
    }
    if (auto it = json->find("skipped"); it != json->end()) {
        if (it->is_string())
            state.skipped = it->get<std::string>();
        else if (!it->is_null())
            return {};
    }
    return state;
}

std::string render_update_state(const State& state) {
    // The ordered type keeps the keys as inserted, last_check first, where plain nlohmann::json
    // would sort them by name.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["last_check"] = state.last_check ? nlohmann::ordered_json(*state.last_check) : nullptr;
    json["skipped"] = state.skipped ? nlohmann::ordered_json(*state.skipped) : nullptr;
    // A skipped text came from a JSON answer, so it is valid UTF-8; should
    // one not be, its invalid bytes are replaced rather than losing the file.
    return json.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

State load_update_state() {
    auto path = state_path();
    if (!path) return {};
    auto text = config::read_json_text(*path);
    if (!text) return {};
    return read_update_state(*text);
}

void save_update_state(const State& state) {
    auto path = state_path();
    if (!path) {
        log().warn("Could not save {}: {}", "update-check.json", text::config_dir().error().message);
        return;
    }
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        log().warn("Could not save {}: {}", path->string(), error.message());
        return;
    }
    if (auto saved = text::safe_save(*path, render_update_state(state)); !saved)
        log().warn("Could not save {}: {}", path->string(), saved.error().message);
}

std::uint64_t now_seconds() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A negative count cast to unsigned would become a time far in the future.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool update_check_due(const State& state, std::uint64_t now) {
    if (!state.last_check) return true;
    // With the clock set back, waiting for it to catch up could take far longer than a day, so the
    // check is due at once. It also keeps the unsigned subtraction below from wrapping.
    if (now < *state.last_check) return true;
    // After a check at 1000000, a `now` of 1086399 is still too early and 1086400 is due.
    return now - *state.last_check >= DAY_SECONDS;
}

}  // namespace tessarin::updates
