#pragma once
// The EditorConfig properties of documents, looked up through the lookups
// of the application's services, so that every window shares one cache and a
// folder never has more than one lookup left running on a worker.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "text/editorconfig.h"

namespace tessarin::ui {

// The lookups of the application of the widget's window; for a widget not in
// a window yet (a view being loaded), those of the default application; a
// private set, without a cache worth keeping, when there is neither.
std::shared_ptr<text::EditorConfigLookups> editorconfig_lookups(GtkWidget* widget);

// The properties of `path` through those lookups; none, with the reason
// logged, when the files are broken or over the limits or the lookup passed
// its deadline.
text::EditorConfigProperties editorconfig_for(GtkWidget* widget, const std::filesystem::path& path);

// The same without waiting, for the document `view` shows: `done` gets them
// on the main loop when they are read (at once from the cache). Until then
// editorconfig_pending(view) is true.
void editorconfig_for_async(GtkWidget* view, GtkWidget* widget, const std::filesystem::path& path,
                            std::function<void(text::EditorConfigProperties)> done);

// Whether the view's document still waits for its properties.
bool editorconfig_pending(GtkWidget* view);

}  // namespace tessarin::ui
