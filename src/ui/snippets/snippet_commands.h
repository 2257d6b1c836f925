#pragma once
// The commands of Edit ▸ Snippets, attached to each window as a feature:
// Insert Snippet… (a picker of the current document's snippets), New
// Snippet from Selection… and Edit Snippets. The feature also gives each
// view the application's snippet library, and puts snippets.toml to use
// again whenever a view saves it.

#include <memory>
#include <string_view>

#include "config/snippets/snippets_file.h"
#include "ui/window/features.h"
#include "ui/widgets/picker.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// The application's snippet library; null for an application without services.
std::shared_ptr<config::SnippetLibrary> snippet_service(GApplication* app);

Feature snippets_feature();

// The Insert Snippet picker while it is open.
struct SnippetPickerState {
    std::vector<config::Snippet> language_snippets;
    Picker picker;
    base::WeakRef<TessarinEditorView> view;
    std::vector<config::Snippet> shown_snippets;
};

// Opens the Insert Snippet picker for the window's current document; null
// without one.
std::shared_ptr<SnippetPickerState> insert_snippet_action(TessarinMainWindow* window);

// Fills the picker's rows for a query.
void snippet_picker(SnippetPickerState& state, std::string_view query);

// The picker row's preview of a body: its first non-blank line of plain text,
// at most 60 characters, with "…" when cut or followed by more lines.
std::string snippet_preview(std::string_view body);

// Opens the New Snippet dialog for the current document's selection (or
// whole text); returns the dialog, null when none was opened.
GtkWindow* show_new_snippet_dialog(TessarinMainWindow* window);

// Opens snippets.toml, writing the snippets in use there first when it does
// not exist.
void edit_snippets_file(TessarinMainWindow* window);

// After a view saved `path`: when it is the snippets file, puts it to use,
// or shows why not on the view and keeps the list in use.
void reload_saved_snippets(TessarinEditorView* view, const std::filesystem::path& path);

}  // namespace tessarin::ui
