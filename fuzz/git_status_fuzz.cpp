// The readers of git's output on any bytes: porcelain status (then the
// status lookup of every listed path and of paths around them), and the
// filter-driver names of a configuration listing. They never crash, every
// folder mark lies strictly inside the top folder, and a folder is at least
// as severe as every path marked below it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "git/command.h"
#include "git/status.h"

using namespace tessarin;

namespace {

bool strictly_inside(const std::string& key, const std::string& top) {
    return key.size() > top.size() && key.compare(0, top.size(), top) == 0 && key[top.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    for (const auto& name : git::filter_driver_names(input)) {
        // An empty name is a driver too: `filter=` selects `[filter ""]`.
        if (name.find('\0') != std::string::npos) std::abort();
        git::Command command;
        command.environment.emplace();
        git::add_filter_switches(command, {name});
        if (command.args.size() != 4 && command.args.size() != 8) std::abort();
    }

    const std::string top = "/w/top";
    git::Statuses statuses = git::parse_porcelain_status(top, input);
    statuses.root = "/link";
    statuses.resolved_root = top;
    for (const auto& [folder, status] : statuses.folders) {
        if (!strictly_inside(folder, top)) std::abort();
        if (status == git::GitStatus::Ignored) std::abort();
    }
    for (const auto& [path, status] : statuses.files) {
        if (status == git::GitStatus::Ignored) continue;
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > top.size();
             slash = path.rfind('/', slash - 1)) {
            auto folder = statuses.folders.find(path.substr(0, slash));
            if (folder == statuses.folders.end() || folder->second < status) std::abort();
        }
        (void)git::git_status_for_path(statuses, path);
        (void)git::git_status_for_path(statuses, path + "/child/file");
        if (path.size() > top.size())
            (void)git::git_status_for_path(statuses, "/link" + path.substr(top.size()));
    }
    return 0;
}
