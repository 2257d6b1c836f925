/*
 * Shows one folder as an expandable tree and reads a folder's entries on a task thread when it is
 * first expanded. Each entry is a node object whose child store goes to the tree model empty and
 * is filled later, so rows appear as the results arrive. A row factory binds recycled rows to
 * nodes and records them in a list shared with the sidebar, through which new marks reach rows
 * already on screen. Refresh and a new root take one path: the root store is emptied and a fresh
 * root node is read and expanded.
 */
#include "ui/window/sidebar.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "text/paths.h"
#include "ui/widgets/file_choosers.h"

namespace fs = std::filesystem;

namespace {

using tessarin::base::Ref;
using tessarin::base::WeakRef;

// Moves forward only, one step at a time, and never back: a folder is read again only by making a
// new node for it.
enum class ReadState { NotRead, Reading, Read };

struct FileNodeData {
    fs::path path;
    bool is_dir = false;
    // The folder's entries; made when the tree first asks, filled once read.
    Ref<GListStore> children;
    // Read also stands for a folder that turned out empty or could not be listed, so neither is
    // tried again by this node.
    ReadState read = ReadState::NotRead;
};

// One row on screen, for marking it anew when new marks arrive.
struct BoundRow {
    // Weak, so that this record does not keep a row's labels alive after the list view has dropped
    // them.
    WeakRef<GtkLabel> name;
    WeakRef<GtkLabel> status;
    // A copy, since the node may be gone by the time new marks are asked for this path.
    fs::path path;
};

// What the row factory's handlers share with the sidebar, so that they
// reach it without reaching the widget.
struct RowsShared {
    // May be empty, which leaves rows unmarked; mark_of tests for that before calling it.
    tessarin::ui::RowMarks marks;
    std::vector<BoundRow> bound_rows;
};

struct SidebarData {
    std::optional<fs::path> root;
    // The plain widget pointers here own nothing: the widgets belong to the sidebar's widget tree.
    GtkListView* list_view = nullptr;
    Ref<GListStore> root_store;
    Ref<GtkTreeListModel> tree_model;
    GtkButton* open_button = nullptr;
    GtkButton* refresh_button = nullptr;
    // Held by shared_ptr because the factory's handlers keep a share too and may still run after
    // this struct is deleted.
    std::shared_ptr<RowsShared> rows = std::make_shared<RowsShared>();
    std::function<void(const fs::path&)> file_activated;
    std::function<void(const fs::path&)> root_changed;
};

// The object-data key of the class a row mark put on a label.
constexpr const char* MARK_CLASS_KEY = "tessarin-row-mark-class";

}  // namespace

struct _TessarinFileNode {
    GObject parent_instance;
    FileNodeData* data;
};

G_DEFINE_FINAL_TYPE(TessarinFileNode, tessarin_file_node, G_TYPE_OBJECT)

static void tessarin_file_node_init(TessarinFileNode* self) {
    // GObject allocates the instance as zeroed C memory and runs no C++ constructors, so the C++
    // members live in a separate object made here and deleted in finalize.
    self->data = new FileNodeData();
}

static void tessarin_file_node_finalize(GObject* object) {
    delete TESSARIN_FILE_NODE(object)->data;
    G_OBJECT_CLASS(tessarin_file_node_parent_class)->finalize(object);
}

static void tessarin_file_node_class_init(TessarinFileNodeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_file_node_finalize;
}

struct _TessarinSidebar {
    GtkBox parent_instance;
    SidebarData* data;
};

G_DEFINE_FINAL_TYPE(TessarinSidebar, tessarin_sidebar, GTK_TYPE_BOX)

namespace tessarin::ui {

namespace {

FileNodeData& node_data(TessarinFileNode* node) {
    return *node->data;
}

// Reads the node's folder on a task thread, once; the entries arrive in one
// splice while the node still exists.
void read_node_entries(TessarinFileNode* node) {
    FileNodeData& d = node_data(node);
    // Both expansion by activation and the notify::expanded handler come here, so a second call
    // while reading or after it must do nothing; otherwise the entries would be listed twice.
    if (!d.is_dir || d.read != ReadState::NotRead) return;
    d.read = ReadState::Reading;
    // The root is read before the tree model asks for its children, so the store may have to be
    // made here; load_folder_children then hands out this same one.
    if (!d.children) d.children = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_FILE_NODE));
    using Nodes = std::vector<Ref<TessarinFileNode>>;
    // The task gets a copy of the path and touches no node that the main loop can see; the second
    // function receives its result and alone fills the store.
    base::run_in_thread<Nodes>(
        [folder = d.path]() {
            Nodes nodes;
            // The nodes are plain objects, made here so that a large folder
            // costs the main loop only the splice.
            for (auto& entry : read_folder_entries(folder))
                nodes.push_back(base::adopt_ref(new_file_node(entry.path, entry.is_dir)));
            return nodes;
        },
        [weak = WeakRef<TessarinFileNode>(node)](base::Result<Nodes> nodes) {
            // A Refresh or a new root may have dropped the node while its folder was being read;
            // the result is then discarded.
            auto node = weak.lock();
            if (!node) return;
            FileNodeData& d = node_data(node);
            d.read = ReadState::Read;
            if (!nodes || nodes->empty()) return;
            std::vector<gpointer> items;
            items.reserve(nodes->size());
            for (auto& n : *nodes) items.push_back(n.get());
            // The store takes its own reference to each item, so the raw pointers need to last
            // only for this call, while `nodes` still owns them. One splice also means one change
            // signal, however many entries there are.
            g_list_store_splice(d.children, g_list_model_get_n_items(G_LIST_MODEL(d.children.get())), 0,
                                items.data(), static_cast<guint>(items.size()));
        });
}

// The tree model's create function: a folder node's store, at once; the
// store is filled when the folder is first shown expanded, so showing a
// folder reads none of the folders inside it.
GListModel* load_folder_children(gpointer item, gpointer) {
    // Null marks the row as a leaf that cannot be expanded. A folder must therefore return a store
    // even while it is empty and unread, or its row could never be opened.
    if (!TESSARIN_IS_FILE_NODE(item)) return nullptr;
    FileNodeData& d = node_data(TESSARIN_FILE_NODE(item));
    if (!d.is_dir) return nullptr;
    if (!d.children) d.children = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_FILE_NODE));
    // The tree model takes over the reference it is given, so one is added and the node keeps its
    // own.
    return G_LIST_MODEL(g_object_ref(d.children.get()));
}

Ref<TessarinFileNode> row_node(GtkTreeListRow* row) {
    if (!row) return {};
    // The getter returns a new reference, which is adopted here; the result then takes one of its
    // own, so the node outlives this local.
    auto item = base::adopt_ref(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
    if (!item || !TESSARIN_IS_FILE_NODE(item.get())) return {};
    return base::take_ref(TESSARIN_FILE_NODE(item.get()));
}

const char* const WATCHED_KEY = "tessarin-sidebar-watched";

// A folder is read when its row is first expanded, whoever expands it.
void watch_expansion(GtkTreeListRow* row) {
    // A row object can be bound many times as the list scrolls, but its handler must be connected
    // once; the flag lives on the row and so ends with it.
    if (g_object_get_data(G_OBJECT(row), WATCHED_KEY)) return;
    g_object_set_data(G_OBJECT(row), WATCHED_KEY, GINT_TO_POINTER(1));
    base::connect<void(GObject*, GParamSpec*)>(row, "notify::expanded", [](GObject* object, GParamSpec*) {
        auto* r = GTK_TREE_LIST_ROW(object);
        if (!gtk_tree_list_row_get_expanded(r)) return;
        // Collapsing returns above, and expanding again finds the node already read, so only the
        // first expansion costs a read.
        if (auto node = row_node(r)) read_node_entries(node);
    });
}

struct RowWidgets {
    GtkImage* image = nullptr;
    GtkLabel* name = nullptr;
    GtkLabel* status = nullptr;
};

// The image and the two labels of a row's box, when the row is ours.
std::optional<RowWidgets> row_widgets(GtkWidget* expander) {
    // Relies on the child order that setup_file_row builds: image, name, status. A change there
    // must be made here too, or every row is refused and stays blank.
    if (!expander || !GTK_IS_TREE_EXPANDER(expander)) return std::nullopt;
    GtkWidget* box = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
    if (!box) return std::nullopt;
    GtkWidget* image = gtk_widget_get_first_child(box);
    GtkWidget* name = image ? gtk_widget_get_next_sibling(image) : nullptr;
    GtkWidget* status = name ? gtk_widget_get_next_sibling(name) : nullptr;
    if (!image || !GTK_IS_IMAGE(image) || !name || !GTK_IS_LABEL(name) || !status || !GTK_IS_LABEL(status))
        return std::nullopt;
    return RowWidgets{GTK_IMAGE(image), GTK_LABEL(name), GTK_LABEL(status)};
}

// Drops the record of this label and, in the same pass, those whose labels have died, so the list
// does not grow with dead rows.
void forget_bound_row(RowsShared& rows, GtkLabel* name) {
    std::erase_if(rows.bound_rows, [name](const BoundRow& row) {
        auto label = row.name.lock();
        return !label || label.get() == name || !row.status.lock();
    });
}

std::optional<RowMark> mark_of(const RowsShared& rows, const fs::path& path) {
    // Calling an empty std::function would throw.
    if (!rows.marks) return std::nullopt;
    return rows.marks(path);
}

// Whether the row still exists; when it does, it shows its mark.
bool recolour_bound_row(const RowsShared& rows, const BoundRow& row) {
    // Locked for the whole call, so neither label can go while the mark is looked up and shown.
    auto name = row.name.lock();
    auto status = row.status.lock();
    if (!name || !status) return false;
    set_row_mark(name, status, mark_of(rows, row.path));
    return true;
}

// The icon a file row shows: its table icon when the theme has it, else the
// generic one (themes lack many of the file-type icons).
const char* shown_icon_name(GtkWidget* widget, const fs::path& path) {
    // Both possible results are string literals, so the caller may keep the pointer without
    // copying it.
    const char* name = file_icon_name(path);
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(widget));
    return gtk_icon_theme_has_icon(theme, name) ? name : "text-x-generic-symbolic";
}

// Runs once per recycled row, before any file is known; the texts and the icon are filled in by
// bind_file_row.
void setup_file_row(GtkListItem* item) {
    GtkWidget* expander = gtk_tree_expander_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = gtk_image_new();
    GtkWidget* name = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
    // The name takes the spare width, which pushes the status column to the right edge; long names
    // are cut with an ellipsis instead of widening the row.
    gtk_widget_set_hexpand(name, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    GtkWidget* status = gtk_label_new("");
    gtk_widget_set_margin_end(status, 6);
    gtk_widget_add_css_class(status, "caption");
    gtk_box_append(GTK_BOX(box), image);
    gtk_box_append(GTK_BOX(box), name);
    gtk_box_append(GTK_BOX(box), status);
    gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), box);
    gtk_list_item_set_child(item, expander);
}

// A recycled row still shows its last file, so the icon, name and mark are all set anew, a missing
// mark included.
void bind_file_row(RowsShared& rows, GtkListItem* item) {
    auto* row = GTK_IS_TREE_LIST_ROW(gtk_list_item_get_item(item))
                    ? GTK_TREE_LIST_ROW(gtk_list_item_get_item(item))
                    : nullptr;
    auto node = row_node(row);
    if (!node) return;
    GtkWidget* expander = gtk_list_item_get_child(item);
    if (!expander || !GTK_IS_TREE_EXPANDER(expander)) return;
    // The expander draws the indent and the arrow from this row, and toggles it when the arrow is
    // clicked; that click does not pass through on_sidebar_activate, hence the watch on the next
    // line.
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), row);
    watch_expansion(row);
    auto widgets = row_widgets(expander);
    if (!widgets) return;
    const fs::path& path = file_node_path(node);
    gtk_image_set_from_icon_name(widgets->image, file_node_is_dir(node)
                                                     ? "folder-symbolic"
                                                     : shown_icon_name(GTK_WIDGET(widgets->image), path));
    const std::string name = file_node_display_name(node);
    gtk_label_set_text(widgets->name, name.c_str());
    set_row_mark(widgets->name, widgets->status, mark_of(rows, path));
    // The old record goes first, so a label has at most one; with two, new marks could paint it
    // for a path it no longer shows.
    forget_bound_row(rows, widgets->name);
    rows.bound_rows.push_back(
        BoundRow{WeakRef<GtkLabel>(widgets->name), WeakRef<GtkLabel>(widgets->status), path});
}

void unbind_file_row(RowsShared& rows, GtkListItem* item) {
    GtkWidget* expander = gtk_list_item_get_child(item);
    // Once unbound, the label shows no file of its own, so new marks must not reach it.
    if (auto widgets = row_widgets(expander)) forget_bound_row(rows, widgets->name);
    if (expander && GTK_IS_TREE_EXPANDER(expander))
        gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), nullptr);
}

void on_sidebar_activate(TessarinSidebar* sidebar, guint position) {
    // The position counts visible rows of the flattened tree. The model's items are tree rows, not
    // nodes, because the tree model is made without passthrough.
    GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(sidebar->data->list_view));
    auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(model, position)));
    if (!item || !GTK_IS_TREE_LIST_ROW(item.get())) return;
    GtkTreeListRow* row = GTK_TREE_LIST_ROW(item.get());
    auto node = row_node(row);
    if (!node) return;
    if (file_node_is_dir(node)) {
        const bool expand = !gtk_tree_list_row_get_expanded(row);
        // Asked for before the expansion so that the read is already under way; the expansion
        // handler then finds it started and does nothing.
        if (expand) read_node_entries(node);
        gtk_tree_list_row_set_expanded(row, expand);
        return;
    }
    // Copied: the hook may replace itself.
    if (auto hook = sidebar->data->file_activated) hook(file_node_path(node));
}

GtkButton* header_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_add_css_class(button, "flat");
    // The button has only an icon, so assistive tools need the tooltip's text as its name; -1 ends
    // the argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip, -1);
    return GTK_BUTTON(button);
}

// Runs once from the instance init, after the data is made, and fills in its widget and model
// pointers.
void build_sidebar(TessarinSidebar* self) {
    SidebarData& d = *self->data;
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_size_request(GTK_WIDGET(self), 200, -1);
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Sidebar", -1);

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_margin_start(header, 8);
    gtk_widget_set_margin_end(header, 8);
    gtk_widget_set_margin_top(header, 8);
    gtk_widget_set_margin_bottom(header, 4);
    d.open_button = header_button("folder-open-symbolic", "Open Folder");
    // Needs no enabled state of its own: without a root, a click does nothing.
    d.refresh_button = header_button("view-refresh-symbolic", "Refresh");
    gtk_box_append(GTK_BOX(header), GTK_WIDGET(d.open_button));
    gtk_box_append(GTK_BOX(header), GTK_WIDGET(d.refresh_button));
    gtk_box_append(GTK_BOX(self), header);

    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);

    d.root_store = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_FILE_NODE));
    // The tree model takes a reference to the store of its own.
    d.tree_model =
        base::adopt_ref(gtk_tree_list_model_new(G_LIST_MODEL(g_object_ref(d.root_store.get())), FALSE, FALSE,
                                                &load_folder_children, nullptr, nullptr));
    // The selection takes over the reference passed to it, so one is added and the sidebar keeps
    // its own, which set_sidebar_root needs to find the root's row.
    GtkSingleSelection* selection = gtk_single_selection_new(G_LIST_MODEL(g_object_ref(d.tree_model.get())));
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "setup", [](GtkSignalListItemFactory*, GtkListItem* item) { setup_file_row(item); });
    // Captures the shared rows and not the sidebar, since list items may be bound or unbound while
    // the sidebar is being torn down.
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "bind",
        [rows = d.rows](GtkSignalListItemFactory*, GtkListItem* item) { bind_file_row(*rows, item); });
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "unbind",
        [rows = d.rows](GtkSignalListItemFactory*, GtkListItem* item) { unbind_file_row(*rows, item); });

    // The list view takes over both the selection and the factory, so neither is released here.
    d.list_view = GTK_LIST_VIEW(gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory));
    gtk_accessible_update_property(GTK_ACCESSIBLE(d.list_view), GTK_ACCESSIBLE_PROPERTY_LABEL, "Folder tree",
                                   -1);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(d.list_view));
    gtk_box_append(GTK_BOX(self), scroller);

    base::connect<void(GtkButton*)>(d.open_button, "clicked",
                                    [self](GtkButton*) { choose_sidebar_folder(self); });
    base::connect<void(GtkButton*)>(d.refresh_button, "clicked",
                                    [self](GtkButton*) { refresh_sidebar(self); });
    base::connect<void(GtkListView*, guint)>(d.list_view, "activate", [self](GtkListView*, guint position) {
        on_sidebar_activate(self, position);
    });
}

}  // namespace

std::vector<FolderEntry> read_folder_entries(const fs::path& folder) {
    struct Named {
        std::string name;
        bool is_dir;
    };
    std::vector<Named> named;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that is missing, unreadable or not a folder gives the same empty result as one
    // without entries.
    if (!dir) return {};
    std::string path = folder.native();
    if (path.empty() || path.back() != '/') path += '/';
    // One buffer serves every stat: for "/a" it holds "/a/" with a prefix of 3, and each name is
    // written after those 3 bytes. The root "/" gets no second slash.
    const std::size_t prefix = path.size();
    while (dirent* entry = ::readdir(dir)) {
        // Every hidden name begins with a "." byte, whatever its encoding.
        if (entry->d_name[0] == '.') continue;
        // The type comes with the listing, so most file systems need no stat for plain files and
        // folders.
        bool is_dir = entry->d_type == DT_DIR;
        // Links are followed; the listing's own type serves for the rest.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            path.resize(prefix);
            path += entry->d_name;
            struct stat st {};
            // stat follows links, so a link to a folder counts as a folder; a broken link fails
            // the call and counts as a file.
            is_dir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        named.push_back(Named{entry->d_name, is_dir});
    }
    ::closedir(dir);
    // Folders come first, then byte order: a folder "z" and files "b" and "A" give "z", "A", "b",
    // since "A" is 0x41 and "b" is 0x62.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        // char_traits<char> compares as unsigned bytes.
        return a.name < b.name;
    });
    std::vector<FolderEntry> entries;
    entries.reserve(named.size());
    for (auto& n : named) entries.push_back(FolderEntry{folder / n.name, n.is_dir});
    return entries;
}

// The caller owns the returned reference and must adopt it. Called on task threads as well as the
// main one, so it must touch no widgets.
TessarinFileNode* new_file_node(const fs::path& path, bool is_dir) {
    auto* node = TESSARIN_FILE_NODE(g_object_new(TESSARIN_TYPE_FILE_NODE, nullptr));
    node->data->path = path;
    node->data->is_dir = is_dir;
    return node;
}

// The reference points into the node and is valid only while the node lives.
const fs::path& file_node_path(TessarinFileNode* node) {
    return node->data->path;
}

bool file_node_is_dir(TessarinFileNode* node) {
    return node->data->is_dir;
}

std::string file_node_display_name(TessarinFileNode* node) {
    const fs::path& path = node->data->path;
    auto parts = text::path_components(path);
    const std::string& last = parts.empty() ? path.native() : parts.back();
    // With no usable last component, as for "/", the whole path is shown so that the row is not
    // blank or just dots.
    const bool plain = !parts.empty() && last != "/" && last != "." && last != "..";
    return base::make_valid_utf8(plain ? last : path.native());
}

bool file_node_entries_read(TessarinFileNode* node) {
    return node->data->read == ReadState::Read;
}

// Borrowed: the node keeps the reference, so the caller must not release the list.
GListModel* file_node_children(TessarinFileNode* node) {
    return node->data->children ? G_LIST_MODEL(node->data->children.get()) : nullptr;
}

const char* file_icon_name(const fs::path& path) {
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts a hidden name and no extension, so ".bashrc" gets the generic
    // icon.
    if (dot == std::string::npos || dot == 0) return "text-x-generic-symbolic";
    // Only the part after the last dot counts: "notes.old.MD" gives "MD", then "md", and finds the
    // Markdown icon. A name ending in a dot gives an empty extension, which matches no entry.
    const std::string raw = name.substr(dot + 1);
    if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
        return "text-x-generic-symbolic";
    const std::string ext = base::lower_case(raw);
    static constexpr std::pair<const char*, const char*> TABLE[] = {
        {"c", "text-x-c-symbolic"},           {"h", "text-x-c-symbolic"},
        {"cc", "text-x-cpp-symbolic"},        {"cpp", "text-x-cpp-symbolic"},
        {"cxx", "text-x-cpp-symbolic"},       {"hpp", "text-x-cpp-symbolic"},
        {"rs", "text-x-rust-symbolic"},       {"py", "text-x-python-symbolic"},
        {"js", "text-x-javascript-symbolic"}, {"mjs", "text-x-javascript-symbolic"},
        {"ts", "text-x-typescript-symbolic"}, {"tsx", "text-x-typescript-symbolic"},
        {"go", "text-x-go-symbolic"},         {"rb", "text-x-ruby-symbolic"},
        {"java", "text-x-java-symbolic"},     {"php", "text-x-php-symbolic"},
        {"md", "text-x-markdown-symbolic"},   {"markdown", "text-x-markdown-symbolic"},
        {"sh", "text-x-script-symbolic"},     {"bash", "text-x-script-symbolic"},
        {"zsh", "text-x-script-symbolic"},    {"html", "text-html-symbolic"},
        {"htm", "text-html-symbolic"},        {"css", "text-css-symbolic"},
        {"scss", "text-css-symbolic"},        {"sass", "text-css-symbolic"},
        {"xml", "text-xml-symbolic"},         {"sql", "text-x-sql-symbolic"},
    };
    for (const auto& [extension, icon] : TABLE)
        if (ext == extension) return icon;
    return "text-x-generic-symbolic";
}

void set_row_mark(GtkLabel* name_label, GtkLabel* status_label, const std::optional<RowMark>& mark) {
    for (GtkLabel* label : {name_label, status_label}) {
        const auto* before = static_cast<const char*>(g_object_get_data(G_OBJECT(label), MARK_CLASS_KEY));
        // Must come before the data is replaced below, which frees the string `before` points to.
        if (before) gtk_widget_remove_css_class(GTK_WIDGET(label), before);
        const bool classed = mark && !mark->css_class.empty();
        if (classed) gtk_widget_add_css_class(GTK_WIDGET(label), mark->css_class.c_str());
        // Each label owns its copy of the class name, so the next mark knows what to remove even
        // when the earlier mark is long gone. Null clears the key.
        g_object_set_data_full(G_OBJECT(label), MARK_CLASS_KEY,
                               classed ? g_strdup(mark->css_class.c_str()) : nullptr, g_free);
    }
    gtk_label_set_text(status_label, mark ? mark->letter.c_str() : "");
}

TessarinSidebar* new_sidebar() {
    return TESSARIN_SIDEBAR(g_object_new(TESSARIN_TYPE_SIDEBAR, nullptr));
}

void set_sidebar_root(TessarinSidebar* sidebar, const fs::path& folder) {
    SidebarData& d = *sidebar->data;
    // Stored before the hook runs, so a hook that asks for root_folder already gets the new one;
    // the tree still shows the old root at that moment.
    d.root = folder;
    // Copied: the hook may replace itself.
    if (auto changed = d.root_changed) changed(folder);
    auto root = base::adopt_ref(new_file_node(folder, true));
    // Started by hand, because the expansion below may come before any bind has put a watch on the
    // row.
    read_node_entries(root);
    // Removing the old root releases the nodes under it; reads still running for them find their
    // node gone.
    g_list_store_remove_all(d.root_store);
    g_list_store_append(d.root_store, root.get());
    auto row = base::adopt_ref(gtk_tree_list_model_get_row(d.tree_model, 0));
    // Entries may not have arrived yet; the row is expanded over an empty store and its children
    // appear with the splice.
    if (row) gtk_tree_list_row_set_expanded(row, TRUE);
}

std::optional<fs::path> root_folder(TessarinSidebar* sidebar) {
    return sidebar->data->root;
}

void connect_file_activated(TessarinSidebar* sidebar, std::function<void(const fs::path&)> hook) {
    sidebar->data->file_activated = std::move(hook);
}

void connect_root_changed(TessarinSidebar* sidebar, std::function<void(const fs::path&)> hook) {
    sidebar->data->root_changed = std::move(hook);
}

void refresh_sidebar(TessarinSidebar* sidebar) {
    // Works on a copy of the root, since set_sidebar_root takes a reference and assigns the stored
    // one while using it.
    if (auto root = sidebar->data->root) set_sidebar_root(sidebar, *root);
}

void choose_sidebar_folder(TessarinSidebar* sidebar) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(sidebar));
    GtkWindow* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
    show_folder_dialog(parent, "Open Folder",
                       [weak = WeakRef<TessarinSidebar>(sidebar)](std::optional<fs::path> chosen) {
                           auto s = weak.lock();
                           if (s && chosen) set_sidebar_root(s, *chosen);
                       });
}

// The new marks are stored first because the repainting looks them up there. Records of rows that
// no longer exist are dropped in the same pass.
void set_sidebar_row_marks(TessarinSidebar* sidebar, RowMarks marks) {
    RowsShared& rows = *sidebar->data->rows;
    rows.marks = std::move(marks);
    std::erase_if(rows.bound_rows, [&](const BoundRow& row) { return !recolour_bound_row(rows, row); });
}

GtkListView* sidebar_list_view(TessarinSidebar* sidebar) {
    return sidebar->data->list_view;
}

GtkButton* sidebar_open_button(TessarinSidebar* sidebar) {
    return sidebar->data->open_button;
}

GtkButton* sidebar_refresh_button(TessarinSidebar* sidebar) {
    return sidebar->data->refresh_button;
}

// Rows whose labels died without an unbind are counted until the next bind, unbind or change of
// marks sweeps them out.
std::size_t bound_row_count(TessarinSidebar* sidebar) {
    return sidebar->data->rows->bound_rows.size();
}

}  // namespace tessarin::ui

static void tessarin_sidebar_init(TessarinSidebar* self) {
    // Must come first: build_sidebar writes into this struct.
    self->data = new SidebarData();
    tessarin::ui::build_sidebar(self);
}

// GObject may run dispose more than once, so this only clears the hooks and leaves the struct for
// finalize; the methods still find it in between.
static void tessarin_sidebar_dispose(GObject* object) {
    auto* self = TESSARIN_SIDEBAR(object);
    // The hooks may hold the window; drop them so nothing keeps it alive.
    self->data->file_activated = nullptr;
    self->data->root_changed = nullptr;
    G_OBJECT_CLASS(tessarin_sidebar_parent_class)->dispose(object);
}

static void tessarin_sidebar_finalize(GObject* object) {
    delete TESSARIN_SIDEBAR(object)->data;
    G_OBJECT_CLASS(tessarin_sidebar_parent_class)->finalize(object);
}

static void tessarin_sidebar_class_init(TessarinSidebarClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_sidebar_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_sidebar_finalize;
    // Registered here, on the main thread, before task threads make nodes.
    g_type_ensure(TESSARIN_TYPE_FILE_NODE);
}
