#pragma once
// The folder-tree pane of a main window: one folder, the root, shown as a
// tree of folders and files with the marks a feature gives them (their Git
// status, for one), read one folder at a time on a task thread the first
// time it is shown, and kept until Refresh or a new root. Activating a file row hands its path to the window.

#include <gtk/gtk.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

G_BEGIN_DECLS
#define TESSARIN_TYPE_SIDEBAR (tessarin_sidebar_get_type())
G_DECLARE_FINAL_TYPE(TessarinSidebar, tessarin_sidebar, TESSARIN, SIDEBAR, GtkBox)
#define TESSARIN_TYPE_FILE_NODE (tessarin_file_node_get_type())
G_DECLARE_FINAL_TYPE(TessarinFileNode, tessarin_file_node, TESSARIN, FILE_NODE, GObject)
G_END_DECLS

namespace tessarin::ui {

// One entry of a folder as the tree shows it.
struct FolderEntry {
    std::filesystem::path path;
    // A folder, links followed; a file, a broken link or an entry whose
    // status cannot be read is not.
    bool is_dir = false;

    bool operator==(const FolderEntry&) const = default;
};

// The entries of a folder the tree shows: names beginning with "." left
// out, folders first, then by the bytes of the names (no case folding, no
// locale). Empty when the folder cannot be listed. Touches the disk; task
// threads only.
std::vector<FolderEntry> read_folder_entries(const std::filesystem::path& folder);

// One entry of the tree. A folder node's entries are read once, when it is
// first shown expanded (the root when it is set), and kept for its life.
TessarinFileNode* new_file_node(const std::filesystem::path& path, bool is_dir);
const std::filesystem::path& file_node_path(TessarinFileNode* node);
bool file_node_is_dir(TessarinFileNode* node);
// The last component of the path when that is a plain name, else the whole
// path; invalid UTF-8 replaced.
std::string file_node_display_name(TessarinFileNode* node);
// Whether the folder's entries have arrived.
bool file_node_entries_read(TessarinFileNode* node);
// The folder's entries as the tree lists them; null until the tree asked.
GListModel* file_node_children(TessarinFileNode* node);

// The icon of a file row by its extension (lower-cased); the generic text
// icon for any other extension or none.
const char* file_icon_name(const std::filesystem::path& path);

// What a feature shows on a file row: a few characters in the row's status
// column and a CSS class on its name and status (either may be empty).
struct RowMark {
    std::string letter;
    std::string css_class;
    bool operator==(const RowMark&) const = default;
};
// The mark of the row of `path`; none leaves the row plain.
using RowMarks = std::function<std::optional<RowMark>(const std::filesystem::path& path)>;

// Shows a mark on the two labels of one row: its CSS class on both, in place
// of the class the mark before put there, and its letter in the status
// label. No mark removes the class and the letter.
void set_row_mark(GtkLabel* name_label, GtkLabel* status_label, const std::optional<RowMark>& mark);

// A new, empty sidebar (floating reference).
TessarinSidebar* new_sidebar();

// Shows `folder` as the root: calls the root-changed hook with it, drops
// every node read so far and reads the root's entries anew.
void set_sidebar_root(TessarinSidebar* sidebar, const std::filesystem::path& folder);
// The folder shown; none before the first set_sidebar_root.
std::optional<std::filesystem::path> root_folder(TessarinSidebar* sidebar);
// Sets the hook called with the path of an activated file row.
void connect_file_activated(TessarinSidebar* sidebar, std::function<void(const std::filesystem::path&)> hook);
// Sets the hook called with the new root whenever the root is set.
void connect_root_changed(TessarinSidebar* sidebar, std::function<void(const std::filesystem::path&)> hook);

// Refresh: sets the root again (so every folder is read again); nothing
// without a root.
void refresh_sidebar(TessarinSidebar* sidebar);
// Open Folder: asks for a folder, transient for the sidebar's window, and
// makes the chosen one the root.
void choose_sidebar_folder(TessarinSidebar* sidebar);

// Stores the marks that rows show (null: none) and marks the rows on screen
// anew; rows bound later take theirs when they are bound.
void set_sidebar_row_marks(TessarinSidebar* sidebar, RowMarks marks);

// The widgets, for the window and for tests.
GtkListView* sidebar_list_view(TessarinSidebar* sidebar);
GtkButton* sidebar_open_button(TessarinSidebar* sidebar);
GtkButton* sidebar_refresh_button(TessarinSidebar* sidebar);
// The rows bound to list items now (the rows on screen and a few more).
std::size_t bound_row_count(TessarinSidebar* sidebar);

}  // namespace tessarin::ui
