#pragma once
// Find Differences: compares the current document with a file the user
// picks and shows the unified diff in a new "diff" tab.

#include <filesystem>
#include <optional>

#include "base/gobject.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// Asks for the file to compare the current document with; without a
// current document, says so in a dialog.
void choose_file_to_compare(TessarinMainWindow* window);

// The end of that dialog: `chosen` is none when it was dismissed. Reads the
// file (regular files only, as UTF-8) and compares on a worker, then shows
// the differences, or a dialog when it cannot be read or nothing differs.
void show_differences(TessarinMainWindow* window, const base::WeakRef<TessarinEditorView>& view,
                      const std::optional<std::filesystem::path>& chosen);

Feature find_differences_feature();

}  // namespace tessarin::ui
