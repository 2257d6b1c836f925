// The project file reader on any bytes: it never aborts, every refusal has a
// text to show, and what it accepts is written back to a file that reads as
// the same project (a folder of "." or "./" or nothing comes back as ".").

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/project.h"
#include "text/paths.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto project = config::parse_project(bytes, "/w/fuzz.tessarin-project");
    if (!project) {
        if (project.error().message.empty()) std::abort();
        return 0;
    }
    if (project->name.empty()) std::abort();
    auto written = config::render_project(*project);
    if (!written || !written->starts_with(config::PROJECT_FILE_HEADER)) std::abort();
    auto again = config::parse_project(*written, project->path);
    if (!again) std::abort();
    config::Project expected = *project;
    if (expected.folder.empty() || text::same_components(expected.folder, ".")) expected.folder = ".";
    if (*again != expected) std::abort();
    return 0;
}
