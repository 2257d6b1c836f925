#pragma once
// Moving through code with the document's language server: Go to
// Definition (also Ctrl+click), Find References with its References page in
// the bottom panel, and Go Back to where the last jump started.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "lsp/location_lines.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

using lsp::Reference;

// The References page of one window, built on first use.
struct ReferencesPanel {
    base::Ref<GtkWidget> page;
    GtkLabel* title = nullptr;
    GtkColumnView* results = nullptr;
    GListStore* store = nullptr;
    // Row n shows reference n.
    std::vector<Reference> references;
    // Opens a path at a line and column, both from 1.
    std::function<void(const std::filesystem::path&, int32_t, uint32_t)> on_open;
};

// The window's panel, made (with its open callback) on first use.
ReferencesPanel& references_panel(MainWindow* window);

// Fills the page with the references under the title (File column relative
// to `root` when the file lies in it) and shows it.
void show_references(MainWindow* window, std::string_view title, std::vector<Reference> references,
                     const std::optional<std::filesystem::path>& root);

// The results list's "activate": opens the reference of that row.
void on_reference_activated(ReferencesPanel& panel, guint position);
// jump_to_location while the window exists.
void open_reference_location(MainWindow* window, const std::filesystem::path& path, int32_t line,
                             uint32_t column);

// The workspace root of the server following the view, after its pending
// change was sent; none when no server follows it.
std::optional<std::filesystem::path> server_root_for_view(TessarinEditorView* view);

// "{} reference{} to “{}” in {} file{}".
std::string references_summary(size_t references, std::string_view word, size_t files);
// Sorted by path (by components), line and column; repeats of the same
// place and text dropped.
std::vector<Reference> sorted_references(std::vector<Reference> references);

// `win.go-to-definition`: the definition of the word at the cursor.
void go_to_definition(MainWindow* window);
// `win.find-references`: every use of the word at the cursor.
void find_references(MainWindow* window);

// Go to Definition, Find References, Go Back and Ctrl+click.
Feature references_feature();

}  // namespace tessarin::ui
