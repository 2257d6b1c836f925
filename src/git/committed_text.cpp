/*
 * Reads a file's content at HEAD, or one whole commit, by adding a "show" subcommand to a command
 * from neutralize_git_filters. read_committed_text first asks find_toplevel, so that a missing
 * repository or a refusal can be told apart from a file that is merely not committed.
 */
#include "git/committed_text.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "git/command.h"

namespace tessarin::git {

namespace fs = std::filesystem;

fs::path real_file_path(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path : real;
}

CommittedText read_committed_text(const fs::path& given) {
    const fs::path path = real_file_path(given);
    std::error_code error;
    const fs::path folder = fs::is_directory(path, error) ? path
                            : path.has_parent_path()      ? path.parent_path()
                                                          : path;
    const fs::path name = path.filename();
    CommittedText committed;
    // A path such as "/" or one ending in a slash or ".." names no file; it is reported as
    // NotCommitted without running git.
    if (name.empty() || name == "." || name == "..") return committed;
    TopLevel top = find_toplevel(path);
    if (!top.top) {
        if (top.outside) {
            committed.missing = NoCommittedText::OutsideRepository;
        } else if (!top.refusal.empty()) {
            committed.missing = NoCommittedText::Refused;
            committed.refusal = std::move(top.refusal);
        }
        return committed;
    }
    Command command = neutralize_git_filters(folder);
    command.args.emplace_back("show");
    command.args.emplace_back("--no-textconv");
    // The name goes as bytes: git takes any name the file system does.
    command.args.push_back("HEAD:./" + name.native());
    // When show fails, bytes stays empty and missing keeps its default, NotCommitted.
    committed.bytes = git_output(command);
    return committed;
}

std::optional<std::string> read_commit(const fs::path& folder, const std::string& id) {
    // Only an id: anything else could be read by git as an option or a range.
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (id.size() != 40 || !std::all_of(id.begin(), id.end(), hex)) return std::nullopt;
    Command command = neutralize_git_filters(folder);
    for (const char* arg :
         {"show", "--no-textconv", "--no-ext-diff", "--no-show-signature", "--stat", "--patch"})
        command.args.emplace_back(arg);
    command.args.push_back(id);
    // Ends the revisions, so git does not find the id ambiguous when a file has the same name.
    command.args.emplace_back("--");
    auto output = git_output(command);
    if (!output) return std::nullopt;
    return base::make_valid_utf8(*output);
}

}  // namespace tessarin::git
