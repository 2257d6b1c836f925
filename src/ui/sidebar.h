#pragma once
// The folder-tree pane of a main window: its root folder and the two
// callbacks the window fills. It draws no tree.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>

G_BEGIN_DECLS
#define TESSARIN_TYPE_SIDEBAR (tessarin_sidebar_get_type())
G_DECLARE_FINAL_TYPE(TessarinSidebar, tessarin_sidebar, TESSARIN, SIDEBAR, GtkBox)
G_END_DECLS

namespace tessarin::ui {

struct SidebarState {
    // Unset until a folder or project is shown.
    std::optional<std::filesystem::path> root;
    // Called with the path of an activated file.
    std::function<void(const std::filesystem::path&)> file_activated;
    // Called after the root folder changed.
    std::function<void()> root_changed;
};

// A new, empty sidebar (floating reference).
TessarinSidebar* new_sidebar();
SidebarState& sidebar_state(TessarinSidebar* sidebar);

// Makes the folder the sidebar's root and calls the root-changed callback.
void set_sidebar_root(TessarinSidebar* sidebar, const std::filesystem::path& folder);

}  // namespace tessarin::ui
