#pragma once
// What the configuration files say that the program passes over: a key no
// reader knows, a value its reader cannot use. Every reader collects these
// as it goes and hands them here; the user hears of each once per start or
// change of the file, as a warning in the log and once in a window's
// status bar, never through a silent default.
//
// The readers run wherever their files are needed (the settings file alone
// is read from twenty places, some on workers), so the record of what was
// said already lives here, once per process, rather than with any caller.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::config {

struct PassedOver {
    // The key as a path from the file's top: "cpp.enable", "command[0].output";
    // empty when the reader could use nothing of the file.
    std::string key;
    // The value as written, for a value the reader cannot use; empty for a
    // key it does not know.
    std::string value;
    // Why the value cannot be used ("not a known output"), or for a key,
    // what it is not ("no such command"; empty: "no such key").
    std::string why;
    // Where the key is, when the reader knows: "line 2, column 1".
    std::string place;

    bool operator==(const PassedOver&) const = default;
};

using PassedOverList = std::vector<PassedOver>;

// "cpp.enable (no such key)", "output = \"notise\" (not a known output)".
std::string passed_over_text(const PassedOver& item);

// "language_servers.toml: cpp.enable (no such key), …".
std::string passed_over_text(std::string_view file, const PassedOverList& items);

// The end of the status bar's words for everything waiting to be shown.
inline constexpr std::string_view PASSED_OVER_ENDING = ": not understood, so passed over";

// Tells what the reader of `file` passed over in this reading. `part` tells
// apart readers that check one file for different things (the settings
// reader and the colour scheme's check). The same items for the same file
// and part as the last time are said no more: a file read again unchanged
// stays quiet, while a file read after a change says what it passes over
// now. Items new to the record are logged as a warning and wait for a
// window's status bar. Any thread.
void report_passed_over(std::string_view file, const PassedOverList& items, std::string_view part = {});

// Tells that the reader of `file` could use nothing of it: `why` names the
// problem and its place, and is cut to a bounded length. Said in a window's
// status bar as "the whole {file} ({why})" once per start or change of
// what is wrong, as passed-over items are; the caller logs its own words,
// and only when this gives true (not said before). Any thread.
bool report_unread_file(std::string_view file, std::string_view why);

// The status-bar text of what waits to be shown, and clears it; none when
// nothing waits: "colour_scheme (no such key) in settings.toml; the whole
// macros.toml (…): not understood, so passed over". Main thread.
std::string take_passed_over_message();

// A mark of what was told so far, and the telling again in a window's
// status bar (not in the log) of what was told after it: for a command
// whose own message, arriving later, would take the notice's place.
uint64_t passed_over_mark();
void say_again_since(uint64_t mark);

// The listener told on the main thread when something waits to be shown;
// one for the process (the window's feature that shows it). An empty
// function removes it.
void set_passed_over_listener(std::function<void()> listener);

// Forgets what was said (tests that read files again expect to hear again).
void forget_passed_over();

}  // namespace tessarin::config
