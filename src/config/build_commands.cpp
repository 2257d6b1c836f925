#include "config/build_commands.h"

namespace tessarin::config {

BuildCommands default_build_commands(const std::filesystem::path&,
                                     const std::optional<std::filesystem::path>&) {
    return {};
}

}  // namespace tessarin::config
