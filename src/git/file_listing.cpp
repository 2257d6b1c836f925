#include "git/file_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/main_loop.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "config/leave_out.h"
#include "git/command.h"
#include "git/stream.h"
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

// The regular files among git's NUL-terminated names, up to the cap. The
// empty name stands for the folder itself; tracked files gone from the disk
// and submodule folders are no regular files.
std::vector<std::string> git_files(const fs::path& folder, std::string_view names) {
    std::vector<std::string> files;
    size_t start = 0;
    for (size_t end;
         files.size() < MAX_LISTED_FILES && (end = names.find('\0', start)) != std::string_view::npos;
         start = end + 1) {
        const std::string_view piece = names.substr(start, end - start);
        if (!piece.empty() && is_regular_file(folder, piece)) files.emplace_back(piece);
    }
    return files;
}

// One listing under way: git's output as it comes, until git ends.
struct ListingRun {
    fs::path folder;
    std::shared_ptr<const config::LeaveOutRegistry> leave_out;
    std::function<void(FileListing)> done;
    base::Cancellable token;
    std::unique_ptr<base::Subprocess> child;
    std::string names;
    size_t count = 0;
    bool capped = false;
};

// Makes the listing on a worker from what git gave, or by walking.
void finish_listing(const std::shared_ptr<ListingRun>& run, std::optional<std::string> names) {
    base::run_in_thread<FileListing>(
        [folder = run->folder, leave_out = run->leave_out, names = std::move(names)]() {
            return make_file_listing(folder, names, leave_out.get());
        },
        [done = std::move(run->done), token = run->token](base::Result<FileListing> listing) {
            if (token.is_cancelled()) return;
            // A listing that failed counts as an empty one.
            done(listing ? std::move(*listing) : FileListing{});
        },
        base::Pool::Long, run->token);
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

void list_git_files(const fs::path& folder, std::shared_ptr<const config::LeaveOutRegistry> leave_out,
                    std::function<void(FileListing)> done, base::Cancellable token) {
    auto run = std::make_shared<ListingRun>();
    run->folder = folder;
    run->leave_out = std::move(leave_out);
    run->done = std::move(done);
    run->token = token;

    // The child's hooks hold the run, and the run holds the child, until git ends.
    base::SubprocessHooks hooks;
    ListingRun* raw = run.get();
    hooks.on_output = [raw](std::string_view data, bool) {
        if (raw->capped) return;
        raw->names.append(data);
        raw->count += size_t(std::count(data.begin(), data.end(), '\0'));
        if (raw->count >= MAX_GIT_NAMES || raw->names.size() >= MAX_GIT_NAME_BYTES) {
            raw->capped = true;
            if (raw->child) raw->child->kill();
        }
    };
    hooks.on_exit = [run](const base::SubprocessExit& exit) {
        // Destroyed on the way out; the hooks go with it.
        std::unique_ptr<base::Subprocess> ended = std::move(run->child);
        if (run->token.is_cancelled()) return;
        const bool listed = run->capped || (!exit.stopped && exit.code() == 0);
        finish_listing(run, listed ? std::optional<std::string>(std::move(run->names)) : std::nullopt);
    };
    stream_git(folder, {"ls-files", "--cached", "--others", "--exclude-standard", "-z"}, std::move(hooks), {},
               token, [run](StartedGit started) {
                   if (started) {
                       // Its hooks run on later turns of the loop, so it is held before any of them.
                       run->child = std::move(*started);
                       return;
                   }
                   if (run->token.is_cancelled()) return;
                   finish_listing(run, std::nullopt);
               });
}

FileListing make_file_listing(const fs::path& folder, const std::optional<std::string>& git_names,
                              const config::LeaveOutRegistry* leave_out) {
    std::vector<std::string> files = git_names ? git_files(folder, *git_names) : walked_listing(folder);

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
