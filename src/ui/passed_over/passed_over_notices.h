#pragma once
// Says in the status bar what the configuration files say that the program
// passes over (config/passed_over.h): once, in one window, as soon as one is
// open. It also checks what only the window can tell: whether the colour
// scheme the settings name exists, whether each command shortcuts.toml
// names is one of the program's, and whether the language ids the files
// name are languages the toolkit has.

#include <string>
#include <string_view>
#include <vector>

#include "config/passed_over.h"
#include "config/settings.h"
#include "ui/window/features.h"

namespace tessarin::ui {

// The values of `settings` that only the toolkit can judge and that it
// cannot use (a colour scheme it does not have).
config::PassedOverList unusable_settings(const config::Settings& settings);

// Reports the ids of `ids` that name no language as values of `key` in
// `file` ("scripts/x.sh", "tessarin-language"); a file read again with none
// clears what was said of it. A command or snippet for such a language is
// offered for none.
void report_unknown_languages(std::string_view file, std::string_view key,
                              const std::vector<std::string>& ids);

Feature passed_over_feature();

}  // namespace tessarin::ui
