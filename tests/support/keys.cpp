#include "support/keys.h"

#include <glib.h>

namespace tessarin::test {

namespace {

bool run_xdotool(std::vector<std::string> words) {
    words.insert(words.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  nullptr, nullptr, &status, &error);
    if (error) g_error_free(error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

bool press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> words = {"key", "--delay", "10"};
    words.insert(words.end(), keys.begin(), keys.end());
    return run_xdotool(std::move(words));
}

bool type_keys(const std::string& text) {
    return run_xdotool({"type", "--delay", "10", text});
}

}  // namespace tessarin::test
