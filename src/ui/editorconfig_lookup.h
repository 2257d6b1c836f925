#pragma once
// The EditorConfig properties of documents, looked up through one set of
// lookups per application: kept on the application object, so that every
// window shares its cache and a folder never has more than one lookup left
// running on a worker.

#include <filesystem>
#include <memory>

#include "text/editorconfig.h"

namespace tessarin::ui {

// The properties of `path`; none, with the reason logged, when the files are
// broken or over the limits or the lookup passed its deadline.
text::EditorConfigProperties editorconfig_for(const std::filesystem::path& path);

// The lookups of the default application, made on first use; a private set,
// without a cache worth keeping, when there is no application.
std::shared_ptr<text::EditorConfigLookups> editorconfig_lookups();

}  // namespace tessarin::ui
