/*
 * Builds the untitled document for a tab view: gathers the titles of the tabs without a path,
 * makes a view from a copy of the settings, then adds it under a title picked from those. Requests
 * to open a path are only logged.
 */
#include "editor/opening.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "config/settings.h"
#include "editor/untitled.h"
#include "editor/view.h"
#include "editor/view_access.h"

namespace tessarin::editor {

namespace {
auto& log() {
    static auto& l = base::logger("tessarin::editor::opening");
    return l;
}
}  // namespace

TessarinEditorView* new_untitled_view(ui::TabView* tabs) {
    std::vector<std::string> untitled;
    // Tabs that have a path are passed over, so a file's title never takes up a number.
    for (auto& view : ui::views(tabs))
        if (!ui::path_of(tabs, GTK_WIDGET(view.get())))
            untitled.push_back(ui::title_of(tabs, GTK_WIDGET(view.get())));
    const config::Settings& settings = ui::view_settings(tabs);
    TessarinEditorView* view = new_editor_view(config::clone_settings(settings));
    if (!settings.new_document_language.empty()) set_language(view, settings.new_document_language);
    ui::add_view(tabs, next_untitled_title(untitled), view);
    return view;
}

void open_path(TessarinMainWindow*, const std::filesystem::path& path) {
    log().info("Opening files is not available yet: {}", path.string());
}

}  // namespace tessarin::editor
