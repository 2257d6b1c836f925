#pragma once
// Temporary folders for benchmark inputs, removed when the process exits.

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tessarin::bench {

// A new empty folder under the temporary folder, removed with everything in
// it at exit. Aborts when none can be made: the benchmark has no input then.
inline std::filesystem::path scratch_folder() {
    struct Removal {
        std::vector<std::filesystem::path> folders;
        ~Removal() {
            std::error_code error;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, error);
        }
    };
    static Removal removal;
    char* dir = g_dir_make_tmp("tessarin-bench-XXXXXX", nullptr);
    if (!dir) std::abort();
    std::filesystem::path top(dir);
    g_free(dir);
    removal.folders.push_back(top);
    return top;
}

}  // namespace tessarin::bench
