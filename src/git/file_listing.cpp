#include "git/file_listing.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/process.h"
#include "base/text.h"
#include "config/leave_out.h"
#include "git/command.h"
#include "text/dir_walk.h"
#include "text/paths.h"

namespace tessarin::git {

namespace fs = std::filesystem;

namespace {

// A regular file, following a symbolic link.
bool is_regular_file(const fs::path& folder, std::string_view relative) {
    struct stat info;
    const std::string path = folder.native() + "/" + std::string(relative);
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The files git names in `folder`, up to the cap; none when git cannot list
// it. Reading stops at the cap, and the child is ended then rather than left
// blocked on a full pipe.
std::optional<std::vector<std::string>> git_listing(const fs::path& folder) {
    Command command = neutralize_git_filters(folder);
    for (const char* arg : {"ls-files", "--cached", "--others", "--exclude-standard", "-z"})
        command.args.emplace_back(arg);
    auto child = base::spawn_process(command);
    if (!child) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + GIT_TIME_LIMIT;
    std::vector<std::string> files;
    std::string pending;
    char buffer[65536];
    bool capped = false;
    while (!capped) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;  // the child's destructor kills it
        pollfd ready{child->output_fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t got = ::read(child->output_fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end; (end = pending.find('\0', start)) != std::string::npos; start = end + 1) {
            const std::string_view piece(pending.data() + start, end - start);
            // The empty piece names the folder itself; tracked files gone
            // from the disk and submodule folders are no regular files.
            if (!piece.empty() && is_regular_file(folder, piece)) files.emplace_back(piece);
            if (files.size() == MAX_LISTED_FILES) {
                capped = true;
                break;
            }
        }
        pending.erase(0, start);
    }
    if (capped) {
        child->kill_group();
        return files;
    }
    auto finished = child->finish(deadline);
    if (!finished || !WIFEXITED(finished->wait_status) || WEXITSTATUS(finished->wait_status) != 0)
        return std::nullopt;
    return files;
}

// The regular files below `folder`, hidden names and what lies inside hidden
// folders left out, links neither followed nor listed.
std::vector<std::string> walked_listing(const fs::path& folder) {
    std::vector<std::string> files;
    text::walk_directory(
        folder, [](const text::WalkEntry& entry) { return !entry.name().starts_with('.'); },
        [&](const text::WalkEntry& entry) {
            if (entry.kind == text::EntryKind::Regular) files.emplace_back(entry.relative());
            return files.size() < MAX_LISTED_FILES;
        });
    return files;
}

}  // namespace

fs::path FileListing::real_path(size_t index) const {
    if (auto real = real_names.find(index); real != real_names.end()) return fs::path(real->second);
    return index < paths.size() ? fs::path(paths[index]) : fs::path();
}

FileListing list_git_files(const fs::path& folder, const config::LeaveOutRegistry* leave_out) {
    std::vector<std::string> files;
    if (auto listed = git_listing(folder))
        files = std::move(*listed);
    else
        files = walked_listing(folder);

    if (leave_out) {
        if (auto rules = leave_out->leave_out_rules_for(folder)) {
            const fs::path absolute = text::absolute_path(folder);
            std::erase_if(files, [&](const std::string& file) {
                const fs::path relative = (absolute / file).lexically_relative(rules->folder);
                if (relative.empty() || *relative.begin() == "..") return false;
                return config::is_left_out(*rules, relative.native());
            });
        }
    }

    struct Named {
        std::string text;
        std::string real;
    };
    std::vector<Named> named;
    named.reserve(files.size());
    for (std::string& file : files) {
        std::string shown = base::make_valid_utf8(file);
        named.push_back({std::move(shown), std::move(file)});
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        return a.text != b.text ? a.text < b.text : a.real < b.real;
    });
    named.erase(std::unique(named.begin(), named.end(),
                            [](const Named& a, const Named& b) { return a.real == b.real; }),
                named.end());
    FileListing listing;
    listing.paths.reserve(named.size());
    for (Named& entry : named) {
        if (entry.text != entry.real) listing.real_names.emplace(listing.paths.size(), std::move(entry.real));
        listing.paths.push_back(std::move(entry.text));
    }
    return listing;
}

}  // namespace tessarin::git
