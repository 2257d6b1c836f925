#include "text/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessarin::text {

namespace {

// An environment value usable as a base folder: non-empty and absolute.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return std::filesystem::path(v);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir == '/')
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

base::Result<std::filesystem::path> config_dir() {
    if (auto base = absolute_env("XDG_CONFIG_HOME")) return *base / "tessarin";
    if (auto home = home_dir()) return *home / ".config" / "tessarin";
    return base::fail(base::ErrorKind::NotFound,
                      "there is no home folder to keep settings and unsaved changes in: HOME is not an "
                      "absolute path and the password database names no home for this user");
}

std::optional<std::filesystem::path> cache_dir() {
    if (auto base = absolute_env("XDG_CACHE_HOME")) return *base / "tessarin";
    if (auto home = home_dir()) return *home / ".cache" / "tessarin";
    return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// A path cut at its separators: whether it starts at the root, and its names.
struct Components {
    bool rooted = false;
    std::vector<std::string_view> names;

    bool operator==(const Components&) const = default;
};

// Empty names (repeated or trailing separators) never count; "." counts only
// as the very first component of a relative path, unless `drop_leading_dot`.
Components split(std::string_view path, bool drop_leading_dot) {
    Components out;
    out.rooted = !path.empty() && path.front() == '/';
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(pos, end - pos);
        // Only a relative path's first name starts at offset 0.
        if (!name.empty() && (name != "." || (pos == 0 && !drop_leading_dot))) out.names.push_back(name);
        pos = end + 1;
    }
    return out;
}

}  // namespace

fs::path absolute_path(const fs::path& path) {
    const std::string& given = path.native();
    std::string joined;
    if (!given.empty() && given.front() == '/') {
        joined = given;
    } else {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec || cwd.empty()) {
            joined = given;
        } else {
            joined = cwd.native();
            joined += '/';
            joined += given;
        }
    }

    Components parts = split(joined, true);
    std::vector<std::string_view> kept;
    kept.reserve(parts.names.size());
    for (std::string_view name : parts.names) {
        if (name != "..") {
            kept.push_back(name);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!parts.rooted) {
            // Nothing to climb out of in a relative path: keep the step so
            // that the path still names the same place.
            kept.push_back(name);
        }
        // Above the root there is only the root.
    }

    std::string out = parts.rooted ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (out.empty() && !given.empty()) out.push_back('.');
    return fs::path(std::move(out));
}

bool same_components(const fs::path& a, const fs::path& b) {
    return split(a.native(), false) == split(b.native(), false);
}

std::vector<std::string> path_components(const fs::path& path) {
    Components parts = split(path.native(), false);
    std::vector<std::string> out;
    out.reserve(parts.names.size() + 1);
    if (parts.rooted) out.emplace_back("/");
    out.insert(out.end(), parts.names.begin(), parts.names.end());
    return out;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
    Components inner = split(path.native(), false);
    Components outer = split(folder.native(), false);
    if (inner.rooted != outer.rooted || inner.names.size() < outer.names.size()) return false;
    return std::equal(outer.names.begin(), outer.names.end(), inner.names.begin());
}

bool same_file(const fs::path& a, const fs::path& b) {
    if (split(a.native(), true) == split(b.native(), true)) return true;
    // Device and inode: a link, a hard link or a second mount of a folder
    // leads to one file whatever its path says.
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tessarin::text
