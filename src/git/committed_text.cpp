#include "git/committed_text.h"

#include <system_error>

#include "git/command.h"

namespace tessarin::git {

namespace fs = std::filesystem;

fs::path real_file_path(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    return error ? path : real;
}

std::optional<std::string> read_committed_text(const fs::path& given) {
    const fs::path path = real_file_path(given);
    std::error_code error;
    const fs::path folder = fs::is_directory(path, error) ? path
                            : path.has_parent_path()      ? path.parent_path()
                                                          : path;
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (!git_toplevel(path)) return std::nullopt;
    Command command = neutralize_git_filters(folder);
    command.args.emplace_back("show");
    command.args.emplace_back("--no-textconv");
    // The name goes as bytes: git takes any name the file system does.
    command.args.push_back("HEAD:./" + name.native());
    return git_output(command);
}

}  // namespace tessarin::git
