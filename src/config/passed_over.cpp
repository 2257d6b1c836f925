#include "config/passed_over.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "base/excerpt.h"
#include "base/log.h"
#include "base/main_loop.h"

namespace tessarin::config {

namespace {

TESSARIN_LOGGER(log, "tessarin::config::passed_over");

// The most items of one reading logged one by one.
constexpr size_t MAX_LOGGED_ITEMS = 20;

// What was said per (file, part), and what waits for a status bar. Readers
// call in from any thread, so one lock guards all of it.
struct Record {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, PassedOverList> said;
    std::vector<std::pair<std::string, PassedOverList>> waiting;
    // What was told lately, numbered, for a notice that another message
    // took the place of (say_again_since).
    uint64_t told = 0;
    std::deque<std::tuple<uint64_t, std::string, PassedOverList>> lately;
    std::function<void()> listener;
};

// How many tellings say_again_since can reach back over.
constexpr size_t LATELY_KEPT = 64;

Record& record() {
    static Record* r = new Record();  // never destroyed: readers may run until exit
    return *r;
}

// At a low priority, so that what the window does on starting (more readers,
// more checks) is said in the same message.
void tell_listener() {
    base::queue_on_main(
        [] {
            std::function<void()> listener;
            {
                std::lock_guard lock(record().mutex);
                listener = record().listener;
            }
            if (listener) listener();
        },
        G_PRIORITY_LOW);
}

}  // namespace

std::string passed_over_text(const PassedOver& item) {
    // Keys and values come from the file: a key of megabytes is quoted in part.
    if (item.key.empty())
        return fmt::format("the whole file ({})", base::excerpt(item.why, base::MESSAGE_LINE_CHARS));
    if (item.value.empty())
        return fmt::format("{} ({})", base::excerpt(item.key), item.why.empty() ? "no such key" : item.why);
    return fmt::format("{} = {} ({})", base::excerpt(item.key), base::excerpt(item.value), item.why);
}

std::string passed_over_text(std::string_view file, const PassedOverList& items) {
    std::string text = fmt::format("{}: ", file);
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + passed_over_text(items[i]);
    return text;
}

namespace {

// Records what the reader of `file` passed over this time; gives what was
// not said before, and tells the window's listener of it.
PassedOverList record_passed_over(std::string_view file, const PassedOverList& items, std::string_view part) {
    PassedOverList fresh;
    bool listening = false;
    {
        std::lock_guard lock(record().mutex);
        PassedOverList& said = record().said[{std::string(file), std::string(part)}];
        if (said == items) return fresh;
        for (const PassedOver& item : items)
            if (std::find(said.begin(), said.end(), item) == said.end()) fresh.push_back(item);
        said = items;
        if (fresh.empty()) return fresh;
        record().waiting.emplace_back(std::string(file), fresh);
        record().lately.emplace_back(++record().told, std::string(file), fresh);
        if (record().lately.size() > LATELY_KEPT) record().lately.pop_front();
        listening = bool(record().listener);
    }
    if (listening) tell_listener();
    return fresh;
}

}  // namespace

void report_passed_over(std::string_view file, const PassedOverList& items, std::string_view part) {
    const PassedOverList fresh = record_passed_over(file, items, part);
    // A file of a hundred thousand unknown keys is not a hundred thousand lines.
    if (fresh.size() > MAX_LOGGED_ITEMS)
        log().warn("{}: passed over {} keys and values; the first {}:", file, fresh.size(), MAX_LOGGED_ITEMS);
    for (size_t i = 0; i < std::min(fresh.size(), MAX_LOGGED_ITEMS); ++i) {
        const PassedOver& item = fresh[i];
        if (item.place.empty())
            log().warn("{}: passed over {}", file, passed_over_text(item));
        else
            log().warn("{}: passed over {}, at {}", file, passed_over_text(item), item.place);
    }
}

bool report_unread_file(std::string_view file, std::string_view why) {
    return !record_passed_over(file, {PassedOver{{}, {}, base::excerpt(why, base::MESSAGE_LINE_CHARS), {}}},
                               {})
                .empty();
}

std::string take_passed_over_message() {
    std::vector<std::pair<std::string, PassedOverList>> waiting;
    {
        std::lock_guard lock(record().mutex);
        waiting.swap(record().waiting);
    }
    if (waiting.empty()) return {};
    // One file's items together, in the order files were first reported.
    std::vector<std::pair<std::string, PassedOverList>> by_file;
    for (auto& [file, items] : waiting) {
        auto it = std::find_if(by_file.begin(), by_file.end(),
                               [&file = file](const auto& f) { return f.first == file; });
        if (it == by_file.end()) {
            by_file.emplace_back(file, std::move(items));
        } else {
            for (PassedOver& item : items)
                if (std::find(it->second.begin(), it->second.end(), item) == it->second.end())
                    it->second.push_back(std::move(item));
        }
    }
    // What is wrong comes before the file's name: a narrow status bar cuts
    // the end of the line, and the key is what the user has to find.
    std::string text;
    for (size_t i = 0; i < by_file.size(); ++i) {
        const std::string& file = by_file[i].first;
        std::string part = i ? "; " : "";
        const PassedOverList& items = by_file[i].second;
        bool keyed = false;
        for (size_t j = 0; j < items.size(); ++j) {
            // The status bar shows one line: the rest is counted, not built.
            if (text.size() + part.size() > base::MESSAGE_LINE_CHARS) {
                part += fmt::format("{}and {} more", j ? ", " : "", items.size() - j);
                keyed = true;
                break;
            }
            part += j ? ", " : "";
            if (items[j].key.empty()) {
                part += fmt::format("the whole {} ({})", file,
                                    base::excerpt(items[j].why, base::MESSAGE_LINE_CHARS));
            } else {
                part += passed_over_text(items[j]);
                keyed = true;
            }
        }
        if (keyed) part += fmt::format(" in {}", file);
        text += part;
    }
    return text + std::string(PASSED_OVER_ENDING);
}

uint64_t passed_over_mark() {
    std::lock_guard lock(record().mutex);
    return record().told;
}

void say_again_since(uint64_t mark) {
    bool listening = false;
    {
        std::lock_guard lock(record().mutex);
        for (const auto& [number, file, items] : record().lately)
            if (number > mark) record().waiting.emplace_back(file, items);
        listening = record().listener && !record().waiting.empty();
    }
    if (listening) tell_listener();
}

void set_passed_over_listener(std::function<void()> listener) {
    bool waiting = false;
    {
        std::lock_guard lock(record().mutex);
        record().listener = std::move(listener);
        waiting = record().listener && !record().waiting.empty();
    }
    if (waiting) tell_listener();
}

void forget_passed_over() {
    std::lock_guard lock(record().mutex);
    record().said.clear();
    record().waiting.clear();
    record().lately.clear();
}

}  // namespace tessarin::config
