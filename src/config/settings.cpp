#include "config/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tessarin::config {

namespace {

// An environment value usable as a base folder: non-empty and absolute.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return std::filesystem::path(v);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

std::filesystem::path config_dir() {
    if (auto base = absolute_env("XDG_CONFIG_HOME")) return *base / "tessarin";
    if (auto home = home_dir()) return *home / ".config" / "tessarin";
    return std::filesystem::path("tessarin");
}

std::optional<std::filesystem::path> cache_dir() {
    if (auto base = absolute_env("XDG_CACHE_HOME")) return *base / "tessarin";
    if (auto home = home_dir()) return *home / ".cache" / "tessarin";
    return std::nullopt;
}

}  // namespace tessarin::config
