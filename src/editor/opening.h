#pragma once
// Opening documents in a window. Reading files from disk comes with the
// opening work; what stands here is the untitled document.

#include <filesystem>

#include "ui/tabs.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::editor {

// A new untitled view built from the tab view's settings, in the language of
// `new_document_language`, added as the last and current tab of the first
// notebook, titled "Untitled" or "Untitled {n}" with the first free number.
TessarinEditorView* new_untitled_view(ui::TabView* tabs);

// Opens whatever the path names in the window. Loading files is not built
// yet: the request is only logged.
void open_path(TessarinMainWindow* window, const std::filesystem::path& path);

}  // namespace tessarin::editor
