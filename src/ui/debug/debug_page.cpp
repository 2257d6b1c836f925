/*
 * Builds the debugger's page (toolbar, call stack, variable tree, output console with an evaluate
 * entry) and keeps it in step with the session. A stop goes through show_stack, which rewrites the
 * stack rows in place and asks for the top frame's scopes; the reply is merged into the tree so
 * that rows the user opened stay open. Replies come later, so callbacks hold weak references and
 * compare a generation counter before they touch the page. Console text waits in a pending buffer
 * and moves to the text view in slices through ConsoleFeed, which limits line length and history.
 * The last functions place the execution mark in the window's documents.
 */
#include "ui/debug/debug_page.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/debug/breakpoints.h"
#include "editor/build/build_output.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/navigation.h"
#include "editor/view/view_access.h"
#include "ui/debug/breakpoints.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/window/focused_keys.h"
#include "ui/window/tabs.h"

// Both types are declared before either struct is defined, because an item points to its children
// model, whose store in turn holds items.
G_DECLARE_FINAL_TYPE(TessarinDebugVariableItem, tessarin_debug_variable_item, TESSARIN, DEBUG_VARIABLE_ITEM,
                     GObject)
G_DECLARE_FINAL_TYPE(TessarinDebugChildren, tessarin_debug_children, TESSARIN, DEBUG_CHILDREN, GObject)

struct _TessarinDebugVariableItem {
    // GObject casts between the instance and its parent type, so this has to stay the first
    // member.
    GObject parent_instance;
    // Owned, and held by pointer: GObject hands out zeroed memory and runs no C++ constructors or
    // destructors, so init creates the object and finalize deletes it.
    tessarin::debug::DebugVariable* variable;
    // The children once asked for: the tree model asks once to learn
    // whether the row opens and again to open it, and one model is enough.
    TessarinDebugChildren* children;
    // The list item showing the row now (a weak pointer), so a value
    // updated in place is shown without the row being replaced.
    GtkListItem* shown;
};

G_DEFINE_FINAL_TYPE(TessarinDebugVariableItem, tessarin_debug_variable_item, G_TYPE_OBJECT)

static void tessarin_debug_variable_item_init(TessarinDebugVariableItem* self) {
    self->variable = new tessarin::debug::DebugVariable();
}

static void tessarin_debug_variable_item_finalize(GObject* object) {
    auto* self = reinterpret_cast<TessarinDebugVariableItem*>(object);
    // The weak pointer registered the address of the shown field. Left in place, the list item's
    // later end would write null into this freed item.
    if (self->shown)
        g_object_remove_weak_pointer(G_OBJECT(self->shown), reinterpret_cast<gpointer*>(&self->shown));
    delete self->variable;
    g_clear_object(&self->children);
    // Chaining up comes last, since the parent's finalize ends the instance's use as an object.
    G_OBJECT_CLASS(tessarin_debug_variable_item_parent_class)->finalize(object);
}

static void tessarin_debug_variable_item_class_init(TessarinDebugVariableItemClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_debug_variable_item_finalize;
}

// The children of one row as the tree sees them: a list over a store that
// is filled only once the tree reads it, which it does when the row opens.
// Learning whether a row opens only makes the model, so rows that stay
// closed cost the adapter nothing.
namespace {
struct DebugChildrenState {
    // Owned by the state and released in finalize. Replies reach it through a weak reference, so
    // an answer that comes after the row is gone finds nothing to fill.
    GListStore* rows = nullptr;
    // The handler's id on the rows, needed to disconnect it in finalize.
    gulong forward = 0;
    // Set while the children have not been read and emptied by the first read, so a non-empty
    // function also tells refresh_children that nothing has been asked for yet.
    std::function<void()> load;
    // Counts the refreshes, so a reply to an older one is dropped.
    uint64_t generation = 0;
};
}  // namespace

struct _TessarinDebugChildren {
    GObject parent_instance;
    DebugChildrenState* state;
};

// Declared ahead because the type definition below names it as the interface's init function.
static void tessarin_debug_children_model_init(GListModelInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinDebugChildren, tessarin_debug_children, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, tessarin_debug_children_model_init))

static void forward_items_changed(GListModel*, guint position, guint removed, guint added, gpointer self) {
    // The outer list mirrors the store one to one, so positions and counts pass through unchanged.
    g_list_model_items_changed(G_LIST_MODEL(self), position, removed, added);
}

static void tessarin_debug_children_init(TessarinDebugChildren* self) {
    self->state = new DebugChildrenState();
    self->state->rows = g_list_store_new(tessarin_debug_variable_item_get_type());
    // The handler gets a plain pointer to self and holds no reference, which avoids a cycle but
    // makes the disconnect in finalize necessary.
    self->state->forward =
        g_signal_connect(self->state->rows, "items-changed", G_CALLBACK(forward_items_changed), self);
}

static void tessarin_debug_children_finalize(GObject* object) {
    auto* self = reinterpret_cast<TessarinDebugChildren*>(object);
    // Disconnected before the unref: a reply being handled can hold its own reference to the
    // store, which would then outlive this object and signal into freed memory.
    g_signal_handler_disconnect(self->state->rows, self->state->forward);
    g_object_unref(self->state->rows);
    delete self->state;
    G_OBJECT_CLASS(tessarin_debug_children_parent_class)->finalize(object);
}

static void tessarin_debug_children_class_init(TessarinDebugChildrenClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_debug_children_finalize;
}

// The first read of the rows starts their loading.
static void load_debug_children(TessarinDebugChildren* self) {
    // The function is taken out before it is called, so a read that comes from inside the load,
    // such as one set off by an items-changed signal, finds it empty and does not start a second
    // request.
    if (auto load = std::exchange(self->state->load, nullptr)) load();
}

static GType debug_children_item_type(GListModel*) {
    return tessarin_debug_variable_item_get_type();
}

// Asking for the count is a read and starts the loading. The count is that of the rows present
// now, usually 0 at first; rows that arrive later are announced through the forwarded signal.
static guint debug_children_n_items(GListModel* model) {
    auto* self = reinterpret_cast<TessarinDebugChildren*>(model);
    load_debug_children(self);
    return g_list_model_get_n_items(G_LIST_MODEL(self->state->rows));
}

static gpointer debug_children_item(GListModel* model, guint position) {
    auto* self = reinterpret_cast<TessarinDebugChildren*>(model);
    load_debug_children(self);
    // The caller gets a new reference, or null for a position past the end, as the list model
    // interface requires.
    return g_list_model_get_item(G_LIST_MODEL(self->state->rows), position);
}

static void tessarin_debug_children_model_init(GListModelInterface* iface) {
    iface->get_item_type = debug_children_item_type;
    iface->get_n_items = debug_children_n_items;
    iface->get_item = debug_children_item;
}

namespace tessarin::ui {

namespace {

namespace fs = std::filesystem;

// Runs after the adapter's queued messages of one wake-up are handled
// (they are dispatched at G_PRIORITY_DEFAULT_IDLE).
const base::ObjectSlot<base::Connection> EXECUTION_LISTENER{"tessarin-execution-listener"};

// The events' own priority: a flood of them cannot starve the console.
constexpr int CONSOLE_FLUSH_PRIORITY = G_PRIORITY_DEFAULT;

// A button has no click handler of its own: it names a window action, and GTK runs that action and
// greys the button out while the action is disabled.
struct ToolbarButton {
    const char* label;
    const char* action;
    const char* tooltip;
};
constexpr ToolbarButton TOOLBAR[] = {
    {"Continue", "win.debug-start", "Start or continue"},
    {"Pause", "win.debug-pause", "Pause the program"},
    {"Step Over", "win.debug-step-over", "Run the line"},
    {"Step Into", "win.debug-step-in", "Go into the call on the line"},
    {"Step Out", "win.debug-step-out", "Run to the end of this call"},
    {"Stop", "win.debug-stop", "End the program and debugging"},
};

GtkWidget* heading(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_add_css_class(label, "heading");
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_top(label, 4);
    return label;
}

GtkWidget* scrolled(GtkWidget* child) {
    GtkWidget* window = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(window), child);
    gtk_widget_set_hexpand(window, TRUE);
    gtk_widget_set_vexpand(window, TRUE);
    return window;
}

// Returns the box itself, so a caller can append more below the body, as the Output column does
// with its entry.
GtkWidget* column(const char* title, GtkWidget* body) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_append(GTK_BOX(box), heading(title));
    gtk_box_append(GTK_BOX(box), body);
    return box;
}

base::Ref<TessarinDebugVariableItem> new_item(debug::DebugVariable variable) {
    // The creation reference is taken over rather than added to, so the item goes away with its
    // last Ref or store.
    auto item = base::adopt_ref(static_cast<TessarinDebugVariableItem*>(
        g_object_new(tessarin_debug_variable_item_get_type(), nullptr)));
    *item->variable = std::move(variable);
    return item;
}

// Asks for a row's indexed children a page at a time, each page asked for
// once the one before is in, until all are in, the rows are gone or the
// adapter stops answering.
void load_variable_pages(std::weak_ptr<debug::DebugSession> weak, base::WeakRef<GListStore> store,
                         int64_t reference, int64_t start, int64_t total) {
    auto session = weak.lock();
    // The end of the recursion. With a page of 100 and 250 children the calls start at 0, 100 and
    // 200; the last page holds 50, and the next start of 250 equals the total and stops here.
    if (!session || start >= total) return;
    const int64_t count = std::min<int64_t>(VARIABLES_PAGE, total - start);
    debug::load_variables(
        session, reference,
        [weak, store, reference, start, count, total](std::optional<std::vector<debug::DebugVariable>> rows) {
            // The store is held through the weak reference, so closing a session or dropping the
            // row in the middle of the pages ends the chain at the next reply.
            auto held = store.lock();
            if (!rows || !held) return;
            // An adapter that ignored the page gave everything at once.
            const bool whole = int64_t(rows->size()) > count;
            // Fewer rows than asked for means the adapter has no more, whatever total it
            // announced; going on could ask for page after page of nothing.
            const bool short_page = int64_t(rows->size()) < count;
            fill_variables(held.get(), std::move(*rows));
            if (!whole && !short_page) load_variable_pages(weak, store, reference, start + count, total);
        },
        debug::VariablesFilter{"indexed", start, count});
}

void load_variable_children(const std::weak_ptr<debug::DebugSession>& weak, GListStore* rows,
                            const debug::DebugVariable& variable) {
    auto session = weak.lock();
    if (!session) return;
    base::WeakRef<GListStore> store(rows);
    // A missing reply leaves the rows as they are, and a store that has gone is passed over. The
    // parameter hides the outer name, so the store is reached through the weak reference.
    auto fill = [store](std::optional<std::vector<debug::DebugVariable>> rows) {
        if (auto held = store.lock(); held && rows) fill_variables(held.get(), std::move(*rows));
    };
    // Copied out because the callbacks run later, when the variable passed in may no longer exist.
    const int64_t reference = variable.variables_reference;
    // Only a plain array is asked for by page: an adapter that ignores the
    // filter would give a row with named children as well everything twice.
    if (variable.indexed_variables <= VARIABLES_PAGE || variable.named_variables > 0) {
        debug::load_variables(session, reference, std::move(fill));
        return;
    }
    // The first page starts at 0, and each reply asks for the page after it.
    load_variable_pages(weak, store, reference, 0, variable.indexed_variables);
}

// The children are asked for the first time the tree reads them.
void load_when_read(TessarinDebugChildren* children, const std::weak_ptr<debug::DebugSession>& weak,
                    const debug::DebugVariable& variable) {
    // The rows pointer is captured without a reference: the function lives in the same state that
    // owns the store, and a reference or a strong pointer to the children would tie the state to
    // itself. The variable is copied, so the load uses the reference number valid when this was
    // set.
    children->state->load = [weak, rows = children->state->rows, variable] {
        load_variable_children(weak, rows, variable);
    };
}

// The tree's child-model callback: a row with children gets a model that
// asks the adapter for them once the row is opened.
GListModel* create_variable_children(gpointer item, gpointer data) {
    const debug::DebugVariable* variable = debug_variable(item);
    const auto& slot = *static_cast<SessionSlot*>(data);
    // Null tells the tree model that the row is a leaf. A reference of 0 means there are no
    // children to ask for.
    if (!variable || variable->variables_reference == 0 || !slot || !*slot) return nullptr;
    auto* self = static_cast<TessarinDebugVariableItem*>(item);
    // The tree model takes ownership of what it is given, so it gets a reference of its own next
    // to the one the item keeps.
    if (self->children) return G_LIST_MODEL(g_object_ref(self->children));
    auto* children =
        static_cast<TessarinDebugChildren*>(g_object_new(tessarin_debug_children_get_type(), nullptr));
    // Two references exist from here: this one for the item and the creation reference returned to
    // the tree. refresh_children counts on that to see whether the tree still holds the model.
    self->children = TESSARIN_DEBUG_CHILDREN(g_object_ref(children));
    load_when_read(children, *slot, *variable);
    return G_LIST_MODEL(children);
}

void setup_variable_row(GtkSignalListItemFactory*, GtkListItem* item) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* expander = gtk_tree_expander_new();
    GtkWidget* name = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), name);
    GtkWidget* value = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(value), 0);
    gtk_widget_set_hexpand(value, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(value, "monospace");
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    GtkWidget* type = gtk_label_new(nullptr);
    gtk_widget_add_css_class(type, "dim-label");
    // The order expander, value, type is what show_variable_row and the bind functions walk by
    // first child and next sibling, so a widget added here has to be reflected there.
    gtk_box_append(GTK_BOX(box), expander);
    gtk_box_append(GTK_BOX(box), value);
    gtk_box_append(GTK_BOX(box), type);
    gtk_list_item_set_child(item, box);
}

// The row's texts from its variable.
void show_variable_row(GtkListItem* item) {
    GtkWidget* box = gtk_list_item_get_child(item);
    GtkTreeListRow* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
    if (!box || !row) return;
    GtkWidget* expander = gtk_widget_get_first_child(box);
    GtkWidget* value = gtk_widget_get_next_sibling(expander);
    GtkWidget* type = gtk_widget_get_next_sibling(value);
    GtkWidget* name = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
    auto object = base::adopt_ref(gtk_tree_list_row_get_item(row));
    const debug::DebugVariable* variable = debug_variable(object.get());
    if (!variable) return;
    gtk_label_set_text(GTK_LABEL(name), variable->name.c_str());
    gtk_label_set_text(GTK_LABEL(value), shown_value(variable->value).c_str());
    gtk_label_set_text(GTK_LABEL(type), variable->type.value_or("").c_str());
    // A scope is recognised by its shape: a top-level row without a value that can be opened. A
    // top-level row with a value keeps the plain look.
    const bool scope = gtk_tree_list_row_get_depth(row) == 0 && variable->value.empty() &&
                       variable->variables_reference != 0;
    // List items are reused for other rows while scrolling, so the class has to be removed as well
    // as added.
    if (scope)
        gtk_widget_add_css_class(name, "heading");
    else
        gtk_widget_remove_css_class(name, "heading");
}

// Moves the weak pointer from the old list item to the new one. The old registration goes first,
// since the removal needs the old pointer still in the field; null for the new item just lets go.
void set_shown(TessarinDebugVariableItem* self, GtkListItem* item) {
    if (self->shown == item) return;
    if (self->shown)
        g_object_remove_weak_pointer(G_OBJECT(self->shown), reinterpret_cast<gpointer*>(&self->shown));
    self->shown = item;
    if (item) g_object_add_weak_pointer(G_OBJECT(item), reinterpret_cast<gpointer*>(&self->shown));
}

TessarinDebugVariableItem* row_item(GtkListItem* item) {
    GtkTreeListRow* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
    if (!row) return nullptr;
    auto object = base::adopt_ref(gtk_tree_list_row_get_item(row));
    // Guards the cast below against null and objects of another type.
    if (!debug_variable(object.get())) return nullptr;
    // The store holds the item while a row shows it.
    return reinterpret_cast<TessarinDebugVariableItem*>(object.get());
}

void bind_variable_row(GtkSignalListItemFactory*, GtkListItem* item) {
    GtkWidget* box = gtk_list_item_get_child(item);
    GtkTreeListRow* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
    if (!box || !row) return;
    // The expander draws its indent and arrow from the list row, so it has to be given the row on
    // each bind.
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(gtk_widget_get_first_child(box)), row);
    if (TessarinDebugVariableItem* self = row_item(item)) set_shown(self, item);
    show_variable_row(item);
}

// Clears the link only when it still points at this list item: another one may have been bound to
// the same variable in the meantime, and its link has to survive.
void unbind_variable_row(GtkSignalListItemFactory*, GtkListItem* item) {
    if (TessarinDebugVariableItem* self = row_item(item); self && self->shown == item)
        set_shown(self, nullptr);
    GtkWidget* box = gtk_list_item_get_child(item);
    if (!box) return;
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(gtk_widget_get_first_child(box)), nullptr);
}

// The texts of a stack row: the frame's name and its place.
void show_stack_row(GtkWidget* box, const debug::StackFrame& frame) {
    // Relies on the box holding the name first and the place last, as stack_row builds it.
    GtkWidget* name = gtk_widget_get_first_child(box);
    GtkWidget* place = gtk_widget_get_last_child(box);
    gtk_label_set_text(GTK_LABEL(name), frame.name.c_str());
    // The place reads as file name, colon, line; a frame without a path shows an empty place.
    const std::string where =
        frame.path ? fmt::format("{}:{}", debug::file_name_text(fs::path(*frame.path)), frame.line) : "";
    gtk_label_set_text(GTK_LABEL(place), where.c_str());
}

// The texts are filled by show_stack_row, which also rewrites the row after a later stop, so a new
// row and an updated one look the same.
GtkWidget* stack_row(const debug::StackFrame& frame) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_top(box, 2);
    gtk_widget_set_margin_bottom(box, 2);
    GtkWidget* name = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    GtkWidget* place = gtk_label_new(nullptr);
    gtk_widget_add_css_class(place, "dim-label");
    gtk_box_append(GTK_BOX(box), name);
    gtk_box_append(GTK_BOX(box), place);
    show_stack_row(box, frame);
    return box;
}

// Symbolic links are followed, so a link to a file counts; a path that cannot be read by stat
// counts as no file.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Steps back from a continuation byte (10xxxxxx) to the first byte of its character. For the bytes
// 61 C3 A9 and a position of 2, A9 is a continuation byte, so the answer is 1 and the two-byte
// character is left out whole. A position at the end of the text is returned as it is.
size_t utf8_boundary_before(std::string_view text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

// Cuts each line at line_cap_ bytes and returns the text to insert, carrying the state of an
// unfinished line to the next call. With a cap of 10, "abcdef" followed by "ghijklm\n" leaves room
// for 4 bytes of the second piece: "ghij" is kept, 3 bytes are counted as dropped, and the note is
// added when the line feed arrives.
std::string ConsoleFeed::feed(std::string_view raw) {
    const std::string text = editor::decode_lossy(raw);
    std::string out;
    out.reserve(std::min(text.size(), line_cap_ + 64));
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        // The note can take partial_ past the cap, and the subtraction is unsigned, so a full line
        // has to give 0 here rather than wrap around.
        const size_t room = partial_ < line_cap_ ? line_cap_ - partial_ : 0;
        if (piece.size() <= room) {
            out += piece;
            partial_ += piece.size();
        } else {
            const size_t kept = utf8_boundary_before(piece, room);
            out += piece.substr(0, kept);
            partial_ += kept;
            dropped_ += piece.size() - kept;
        }
        if (end == std::string_view::npos) break;
        // The note waits for the line feed because more of the same line may still arrive and
        // raise the count.
        if (dropped_ > 0) {
            const std::string note = fmt::format(" \u2026 [{} more bytes]", dropped_);
            out += note;
            partial_ += note.size();
            dropped_ = 0;
        }
        out += '\n';
        // The length recorded includes the note and the line feed. With a cap of 10, a line of 15
        // letters gives 10 + 19 bytes of note + 1 = 30, the same 30 that go into total_, so
        // lines_to_drop can subtract exactly what was added.
        lines_.push_back(partial_ + 1);
        partial_ = 0;
        rest.remove_prefix(end + 1);
    }
    total_ += out.size();
    return out;
}

// Forgets the oldest finished lines until both limits hold and returns how many; the caller has to
// delete as many from the text view. With a limit of 3 lines, 3 finished ones and an unfinished
// one count as 4, so one goes. The unfinished line is not dropped, so total_ can stay above the
// byte limit when it alone is too long.
size_t ConsoleFeed::lines_to_drop() {
    size_t count = 0;
    // The unfinished last line is shown too: it counts as one.
    while (!lines_.empty() && (total_ > keep_bytes_ || lines_.size() + (partial_ > 0) > keep_lines_)) {
        total_ -= lines_.front();
        lines_.pop_front();
        ++count;
    }
    return count;
}

void ConsoleFeed::clear() {
    lines_.clear();
    partial_ = 0;
    dropped_ = 0;
    total_ = 0;
}

// Limits a value by characters, not bytes, so the cut falls between two characters. The text is
// made valid UTF-8 first because the GLib functions used here require it.
std::string shown_value(std::string_view value) {
    const std::string valid = base::make_valid_utf8(value);
    if (g_utf8_strlen(valid.data(), gssize(valid.size())) <= glong(MAX_VALUE_CHARS)) return valid;
    const char* cut = g_utf8_offset_to_pointer(valid.data(), glong(MAX_VALUE_CHARS));
    return std::string(valid.data(), size_t(cut - valid.data())) + "\u2026";
}

// Accepts whatever object a list hands out and gives null for null or another type. The variable
// still belongs to the item, so the pointer is good while the item lives.
const debug::DebugVariable* debug_variable(gpointer item) {
    if (!item || !G_TYPE_CHECK_INSTANCE_TYPE(item, tessarin_debug_variable_item_get_type())) return nullptr;
    return static_cast<TessarinDebugVariableItem*>(item)->variable;
}

std::shared_ptr<DebugPage> make_debug_page() {
    auto page = std::make_shared<DebugPage>();
    // The signal handlers below capture this weak pointer: the page owns the widgets and the
    // widgets own their handlers, so a shared pointer in a handler would keep the page alive for
    // good.
    std::weak_ptr<DebugPage> weak = page;

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    page->widget = base::sink_ref(root);

    GtkWidget* toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_margin_start(toolbar, 6);
    gtk_widget_set_margin_end(toolbar, 6);
    gtk_widget_set_margin_top(toolbar, 4);
    for (const ToolbarButton& spec : TOOLBAR) {
        GtkWidget* button = gtk_button_new_with_label(spec.label);
        gtk_widget_add_css_class(button, "flat");
        gtk_actionable_set_action_name(GTK_ACTIONABLE(button), spec.action);
        connect_tooltip_with_shortcut(button, spec.tooltip, spec.action);
        gtk_box_append(GTK_BOX(toolbar), button);
    }
    GtkWidget* status = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(status), 0);
    gtk_widget_set_hexpand(status, TRUE);
    gtk_widget_set_margin_start(status, 8);
    gtk_label_set_ellipsize(GTK_LABEL(status), PANGO_ELLIPSIZE_END);
    page->status_label = GTK_LABEL(status);
    set_debug_status(*page,
                     fmt::format("Not debugging. {} starts.",
                                 tooltip_with_shortcut("Debug \u25B8 Start Debugging", "win.debug-start")));
    gtk_box_append(GTK_BOX(toolbar), status);
    gtk_box_append(GTK_BOX(root), toolbar);

    // Call stack.
    GtkWidget* stack = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(stack), GTK_SELECTION_SINGLE);
    page->stack_list = GTK_LIST_BOX(stack);
    GtkWidget* stack_column = column("Call Stack", scrolled(stack));
    gtk_widget_set_size_request(stack_column, 220, -1);

    // Variables.
    page->variables_root = base::adopt_ref(g_list_store_new(tessarin_debug_variable_item_get_type()));
    g_object_ref(page->variables_root.get());  // the tree model takes one
    // With passthrough off, the list hands out GtkTreeListRow objects rather than variable items,
    // which is why the row functions unwrap them. The callback's data is its own copy of the slot,
    // deleted together with the tree model.
    page->variables_model = base::adopt_ref(gtk_tree_list_model_new(
        G_LIST_MODEL(page->variables_root.get()), FALSE, FALSE, create_variable_children,
        new SessionSlot(page->session), [](gpointer data) { delete static_cast<SessionSlot*>(data); }));
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(setup_variable_row), nullptr);
    g_signal_connect(factory, "bind", G_CALLBACK(bind_variable_row), nullptr);
    g_signal_connect(factory, "unbind", G_CALLBACK(unbind_variable_row), nullptr);
    g_object_ref(page->variables_model.get());  // the selection model takes one
    GtkNoSelection* selection = gtk_no_selection_new(G_LIST_MODEL(page->variables_model.get()));
    // The list view takes over the selection model and the factory, so neither is released here.
    GtkWidget* variables = gtk_list_view_new(GTK_SELECTION_MODEL(selection), factory);
    page->variables_view = variables;

    // Output.
    GtkWidget* console = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(console), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(console), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(console), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(console), 6);
    page->console = GTK_TEXT_VIEW(console);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Evaluate (an expression, or a debugger command)");
    page->evaluate_entry = GTK_ENTRY(entry);
    GtkWidget* output_column = column("Output", scrolled(console));
    gtk_box_append(GTK_BOX(output_column), entry);

    GtkWidget* inner = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(inner), column("Variables", scrolled(variables)));
    gtk_paned_set_end_child(GTK_PANED(inner), output_column);
    gtk_paned_set_position(GTK_PANED(inner), 380);
    GtkWidget* outer = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(outer, TRUE);
    gtk_paned_set_start_child(GTK_PANED(outer), stack_column);
    gtk_paned_set_end_child(GTK_PANED(outer), inner);
    gtk_paned_set_position(GTK_PANED(outer), 240);
    gtk_box_append(GTK_BOX(root), outer);

    // Fires for a click, for a selection made by the program, and with a null row when the
    // selection goes away.
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(stack, "row-selected",
                                                     [weak](GtkListBox*, GtkListBoxRow* row) {
                                                         if (auto p = weak.lock())
                                                             on_frame_row_selected(*p, row);
                                                     });
    base::connect<void(GtkEntry*)>(entry, "activate", [weak](GtkEntry*) {
        if (auto p = weak.lock()) on_evaluate_activate(*p);
    });
    return page;
}

void set_debug_status(DebugPage& page, std::string_view text) {
    gtk_label_set_text(page.status_label, std::string(text).c_str());
}

std::string debug_status(const DebugPage& page) {
    return gtk_label_get_text(page.status_label);
}

namespace {

// A stack waiting for the next stop is made insensitive rather than emptied, so quick steps do not
// make the page flicker.
void set_stale_look(DebugPage& page, bool stale) {
    gtk_widget_set_sensitive(GTK_WIDGET(page.stack_list), !stale);
    gtk_widget_set_sensitive(page.variables_view, !stale);
}

void empty_stack(DebugPage& page) {
    while (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(page.stack_list)))
        gtk_list_box_remove(page.stack_list, row);
    clear_variables(page.variables_root.get());
    // A scopes reply still on its way belongs to the stack just removed; the new number makes its
    // callback drop it.
    ++page.variables_generation;
    page.shown_frame.reset();
    page.frames.clear();
}

// Rewrites the rows whose frame differs, then removes or adds rows at the
// end: a step mostly changes the top frame's line alone.
void update_stack_rows(DebugPage& page, const std::vector<debug::StackFrame>& frames) {
    // With 5 old frames and 3 new ones, rows 0 to 2 are compared, then rows 4 and 3 are removed.
    // Going from the end keeps the remaining indexes valid.
    const size_t kept = std::min(page.frames.size(), frames.size());
    for (size_t i = 0; i < kept; ++i) {
        if (page.frames[i] == frames[i]) continue;
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(page.stack_list, int(i));
        if (row) show_stack_row(gtk_list_box_row_get_child(row), frames[i]);
    }
    for (size_t n = page.frames.size(); n > frames.size(); --n)
        if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(page.stack_list, int(n - 1)))
            gtk_list_box_remove(page.stack_list, GTK_WIDGET(row));
    for (size_t i = kept; i < frames.size(); ++i) gtk_list_box_append(page.stack_list, stack_row(frames[i]));
    // Stored after the rows are done, since the comparison above needs the old frames. From here
    // row i and frames[i] belong together again, as on_frame_row_selected requires.
    page.frames = frames;
}

bool opens_at_once(TessarinDebugVariableItem* item) {
    return debug::expands_at_once(*item->variable) && item->variable->variables_reference != 0;
}

// The stop's variables for the top frame, put over those shown.
void reload_frame_variables(DebugPage& page, int64_t frame_id, uint64_t generation) {
    const auto session = *page.session;
    if (!session) {
        clear_variables(page.variables_root.get());
        return;
    }
    std::weak_ptr<DebugPage> weak = page.weak_from_this();
    std::weak_ptr<debug::DebugSession> weak_session = session;
    debug::load_scopes(
        session, frame_id,
        [weak, weak_session, generation](std::optional<std::vector<debug::DebugVariable>> scopes) {
            auto p = weak.lock();
            // A newer stop or another selected frame has raised the number, and this late reply
            // must not overwrite its variables.
            if (!p || p->variables_generation != generation) return;
            // No scopes came, so the values still shown belong to the stop before and are taken
            // away.
            if (!scopes) {
                clear_variables(p->variables_root.get());
                return;
            }
            // Only scopes new to the tree open by themselves: one the user
            // closed stays closed over the steps.
            const auto added = update_variables(p->variables_root.get(), std::move(*scopes), weak_session);
            GtkTreeListModel* model = p->variables_model.get();
            // The count is read again on each pass because opening a row inserts its children
            // after it. Those have a depth above 0 and are skipped.
            for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i) {
                auto row = base::adopt_ref(gtk_tree_list_model_get_row(model, i));
                if (!row || gtk_tree_list_row_get_depth(row.get()) != 0) continue;
                auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
                // Compares addresses; the references held in the added list keep these items
                // alive, so an address cannot have been reused.
                const bool is_new = std::any_of(added.begin(), added.end(), [&](const auto& a) {
                    return a.get() == (gpointer)item.get();
                });
                if (is_new && opens_at_once(reinterpret_cast<TessarinDebugVariableItem*>(item.get())))
                    gtk_tree_list_row_set_expanded(row.get(), TRUE);
            }
        });
}

}  // namespace

// Takes the frames of a stop, top frame first; an empty list empties the stack and the variables.
// It also ends a waiting period begun by mark_stack_stale.
void show_stack(DebugPage& page, const std::vector<debug::StackFrame>& frames) {
    page.stale_timer.stop();
    set_stale_look(page, false);
    if (frames.empty()) {
        empty_stack(page);
        return;
    }
    update_stack_rows(page, frames);
    // Shown before the top row is selected, so selecting it loads nothing.
    page.shown_frame = frames.front().id;
    // Raised before the request, so replies to earlier requests no longer match and this one does.
    const uint64_t generation = ++page.variables_generation;
    // The stop shows its own place; selecting the top row must not move the editor.
    auto callback = std::exchange(page.on_frame_selected, nullptr);
    gtk_list_box_select_row(page.stack_list, gtk_list_box_get_row_at_index(page.stack_list, 0));
    // Put back straight after the selection, so the user's own clicks reach it again.
    page.on_frame_selected = std::move(callback);
    reload_frame_variables(page, frames.front().id, generation);
}

// Greys the stack and empties it after STALE_GRACE_MS unless show_stack comes first. Returns false
// when there is no stack to keep, and the caller then has to show the status itself. While a wait
// is running a further call returns true and leaves the first wait and its status in force.
bool mark_stack_stale(DebugPage& page, std::string status) {
    if (page.stale_timer.active()) return true;
    if (page.frames.empty()) return false;
    set_stale_look(page, true);
    std::weak_ptr<DebugPage> weak = page.weak_from_this();
    page.stale_timer.start(STALE_GRACE_MS, [weak, status = std::move(status)] {
        auto p = weak.lock();
        if (!p) return;
        show_stack(*p, {});
        set_debug_status(*p, status);
    });
    return true;
}

bool stack_stale(const DebugPage& page) {
    return page.stale_timer.active();
}

void on_frame_row_selected(DebugPage& page, GtkListBoxRow* row) {
    // The list box reports a lost selection with a null row, for example when the selected row is
    // removed.
    if (!row) return;
    const int index = gtk_list_box_row_get_index(row);
    if (index < 0 || size_t(index) >= page.frames.size()) return;
    // Copied, because the callback below may lead to a new stack being shown, which replaces
    // page.frames.
    const debug::StackFrame frame = page.frames[size_t(index)];
    show_frame_variables(page, frame.id);
    if (page.on_frame_selected) page.on_frame_selected(frame);
}

void show_frame_variables(DebugPage& page, int64_t frame_id) {
    // Selecting the frame already shown keeps its tree as it is, open rows included. show_stack
    // uses this by setting shown_frame before it selects the top row.
    if (page.shown_frame == frame_id) return;
    page.shown_frame = frame_id;
    // Another frame's variables are not merged into those shown: the old rows go at once, and
    // fresh ones come with the reply.
    clear_variables(page.variables_root.get());
    const uint64_t generation = ++page.variables_generation;
    const auto session = *page.session;
    if (!session) return;
    // By the time the scopes come the page may be gone or show another frame.
    std::weak_ptr<DebugPage> weak = page.weak_from_this();
    debug::load_scopes(session, frame_id,
                       [weak, generation](std::optional<std::vector<debug::DebugVariable>> scopes) {
                           auto p = weak.lock();
                           if (!scopes || !p || p->variables_generation != generation) return;
                           fill_variables(p->variables_root.get(), std::move(*scopes));
                           expand_local_scopes(*p);
                       });
}

namespace {

// The rows a store still has to take.
struct PendingRows {
    std::deque<debug::DebugVariable> rows;
    // True while a run is queued on the main loop, so a store has at most one waiting.
    bool scheduled = false;
};
const base::ObjectSlot<PendingRows> PENDING_ROWS{"tessarin-debug-pending-rows"};

// Moves up to FILL_SLICE rows from the queue to the end of the store. A single splice makes the
// store signal one change for the whole slice instead of one for each row.
void splice_slice(GListStore* store, PendingRows& pending) {
    const size_t n = std::min(pending.rows.size(), FILL_SLICE);
    // Keeps the new items alive until the splice, when the store takes its own references; the
    // plain pointers beside it own nothing.
    std::vector<base::Ref<TessarinDebugVariableItem>> items;
    items.reserve(n);
    std::vector<gpointer> pointers;
    pointers.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        items.push_back(new_item(std::move(pending.rows.front())));
        pending.rows.pop_front();
        pointers.push_back(items.back().get());
    }
    g_list_store_splice(store, g_list_model_get_n_items(G_LIST_MODEL(store)), 0, pointers.data(),
                        guint(pointers.size()));
}

void schedule_slices(GListStore* store, PendingRows& pending) {
    if (pending.rows.empty() || pending.scheduled) return;
    pending.scheduled = true;
    // Below drawing, so a frame comes between two slices.
    base::queue_on_main(
        [weak = base::WeakRef<GListStore>(store)] {
            // The store may go away before the run. Its queue is looked up again from the store
            // instead of being captured by reference.
            auto held = weak.lock();
            if (!held) return;
            PendingRows& rest = PENDING_ROWS.get(held.get());
            // Reset before the next call, which would otherwise return at once and leave the
            // remaining rows out of the store.
            rest.scheduled = false;
            splice_slice(held.get(), rest);
            schedule_slices(held.get(), rest);
        },
        G_PRIORITY_DEFAULT_IDLE);
}

}  // namespace

void fill_variables(GListStore* store, std::vector<debug::DebugVariable> variables) {
    PendingRows& pending = PENDING_ROWS.get(store);
    const bool waiting = !pending.rows.empty();
    for (auto& variable : variables) pending.rows.push_back(std::move(variable));
    // The first slice goes in at once, so short lists appear without delay. When rows are already
    // waiting the new ones only join the queue; splicing here would be an extra slice outside the
    // queued run.
    if (!waiting) splice_slice(store, pending);
    schedule_slices(store, pending);
}

void clear_variables(GListStore* store) {
    // The waiting rows are dropped too, or the queued run would add them to the emptied store. The
    // scheduled flag stays set because that run still comes; if new rows have been queued by then,
    // it takes the next slice of them.
    if (PendingRows* pending = PENDING_ROWS.find(store)) pending->rows.clear();
    g_list_store_remove_all(store);
}

namespace {

// A plain array asked for by page is never kept over a stop: asking for all
// its pages again on every step would make each step wait for them.
bool paged(const debug::DebugVariable& variable) {
    // The exact opposite of the condition under which load_variable_children asks for everything
    // at once; the two have to be changed together.
    return variable.indexed_variables > VARIABLES_PAGE && variable.named_variables == 0;
}

bool keeps_row(const debug::DebugVariable& old, const debug::DebugVariable& fresh) {
    // The tree asked once whether the row opens; a row that changes its
    // answer is a new row.
    return old.name == fresh.name && (old.variables_reference == 0) == (fresh.variables_reference == 0) &&
           !paged(old) && !paged(fresh);
}

// The children of a kept row after a stop. Children never read are asked
// for when they are; children the tree shows now (it holds their model only
// while the row is open) are asked for again and updated in place; others
// are forgotten and asked for when the row opens again.
void refresh_children(TessarinDebugVariableItem* item, const std::weak_ptr<debug::DebugSession>& weak) {
    TessarinDebugChildren* children = item->children;
    if (!children) return;
    DebugChildrenState& state = *children->state;
    // Raised on each path below, so a reply to a request made for an earlier stop is ignored even
    // when the children now wait to be read again.
    const uint64_t generation = ++state.generation;
    const debug::DebugVariable& variable = *item->variable;
    // One remaining reference is the item's own, which means the tree has let go of the model.
    if (state.load || G_OBJECT(children)->ref_count <= 1) {
        clear_variables(state.rows);
        // Set again with the present variable, whose reference number may differ from that of the
        // stop before.
        load_when_read(children, weak, variable);
        return;
    }
    auto session = weak.lock();
    if (!session) return;
    debug::load_variables(session, variable.variables_reference,
                          [children = base::WeakRef<TessarinDebugChildren>(children), weak,
                           generation](std::optional<std::vector<debug::DebugVariable>> rows) {
                              auto held = children.lock();
                              if (!held || held->state->generation != generation) return;
                              // The request failed, so the old values can no longer be vouched for
                              // and are removed.
                              if (!rows) {
                                  clear_variables(held->state->rows);
                                  return;
                              }
                              // Merges this level in the same way, which refreshes the open
                              // children of its kept rows in turn; the recursion ends at rows that
                              // are closed or have no children.
                              update_variables(held->state->rows, std::move(*rows), weak);
                          });
}

}  // namespace

std::vector<base::Ref<TessarinDebugVariableItem>> update_variables(
    GListStore* store, std::vector<debug::DebugVariable> variables,
    const std::weak_ptr<debug::DebugSession>& session) {
    // Merges a reply into a store: an old item whose row can be kept stays the same object and
    // takes the new values, so the tree leaves it open. Returns the items newly made, or an empty
    // list when the whole reply was filled in afresh.
    GListModel* model = G_LIST_MODEL(store);
    std::vector<base::Ref<TessarinDebugVariableItem>> old;
    old.reserve(g_list_model_get_n_items(model));
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i)
        old.push_back(
            base::adopt_ref(static_cast<TessarinDebugVariableItem*>(g_list_model_get_item(model, i))));
    // Which old row each new one keeps, matched by name in order.
    constexpr size_t NONE = SIZE_MAX;
    // The keys are views into the names of the old items. They are good until the second loop
    // assigns new variables to those items, so no lookup may follow that.
    std::unordered_multimap<std::string_view, size_t> by_name;
    by_name.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i) by_name.emplace(old[i]->variable->name, i);
    // An old row is given to at most one new one, which matters when names repeat, as with
    // shadowed variables.
    std::vector<bool> taken(old.size(), false);
    std::vector<size_t> keeps(variables.size(), NONE);
    size_t fresh = 0;
    for (size_t v = 0; v < variables.size(); ++v) {
        auto [first, last] = by_name.equal_range(variables[v].name);
        for (auto it = first; it != last && keeps[v] == NONE; ++it) {
            if (taken[it->second] || !keeps_row(*old[it->second]->variable, variables[v])) continue;
            taken[it->second] = true;
            keeps[v] = it->second;
        }
        fresh += keeps[v] == NONE;
    }
    // A store still filling, or a reply mostly new and long, goes in afresh
    // by slices, as a first reply does.
    const PendingRows* pending = PENDING_ROWS.find(store);
    // Checked before anything is moved out of the variables, since fill_variables needs them
    // whole.
    if ((pending && !pending->rows.empty()) || fresh > FILL_SLICE) {
        clear_variables(store);
        fill_variables(store, std::move(variables));
        return {};
    }
    std::vector<base::Ref<TessarinDebugVariableItem>> next;
    next.reserve(variables.size());
    std::vector<base::Ref<TessarinDebugVariableItem>> added;
    for (size_t v = 0; v < variables.size(); ++v) {
        if (keeps[v] == NONE) {
            next.push_back(new_item(std::move(variables[v])));
            added.push_back(next.back());
            continue;
        }
        TessarinDebugVariableItem* kept = old[keeps[v]].get();
        next.push_back(base::take_ref(kept));
        // Compared before the move, which leaves the new variable without its content.
        const bool changed = !(*kept->variable == variables[v]);
        if (changed) *kept->variable = std::move(variables[v]);
        // Done even for an unchanged variable, because a struct or pointer can look the same while
        // its children have changed. It has to follow the assignment above, as it reads the
        // reference number from the item.
        refresh_children(kept, session);
        // The store signals nothing for an object that stays in place, so the visible row is
        // rewritten directly; a row not shown now gets its texts when it is bound.
        if (changed && kept->shown) show_variable_row(kept->shown);
    }
    // One splice over the part that changed: the rows before and after it
    // stay as the tree has them, open ones open.
    size_t prefix = 0;
    while (prefix < old.size() && prefix < next.size() && old[prefix].get() == next[prefix].get()) ++prefix;
    // Counts the equal rows at the end, outside the prefix so that no row is counted twice. For
    // old rows a, b, c, d and new rows a, x, c, d the prefix is 1 and the suffix 2, so one row is
    // removed at position 1 and x is inserted there.
    size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < next.size() - prefix &&
           old[old.size() - 1 - suffix].get() == next[next.size() - 1 - suffix].get())
        ++suffix;
    const size_t removed = old.size() - prefix - suffix;
    std::vector<gpointer> inserted;
    for (size_t i = prefix; i < next.size() - suffix; ++i) inserted.push_back(next[i].get());
    if (removed > 0 || !inserted.empty())
        g_list_store_splice(store, guint(prefix), guint(removed), inserted.data(), guint(inserted.size()));
    return added;
}

// Opens the top-level scopes meant to open at once, after a frame was filled in afresh. Opening a
// row lengthens the list, so the count is read on each pass and the children are skipped by depth.
void expand_local_scopes(DebugPage& page) {
    GtkTreeListModel* model = page.variables_model.get();
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i) {
        auto row = base::adopt_ref(gtk_tree_list_model_get_row(model, i));
        if (!row || gtk_tree_list_row_get_depth(row.get()) != 0) continue;
        auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
        const debug::DebugVariable* scope = debug_variable(item.get());
        if (scope && debug::expands_at_once(*scope)) gtk_tree_list_row_set_expanded(row.get(), TRUE);
    }
}

namespace {

void queue_flush(DebugPage& page) {
    // Many small pieces of output share one queued flush.
    if (page.flush_queued) return;
    page.flush_queued = true;
    std::weak_ptr<DebugPage> weak = page.weak_from_this();
    base::queue_on_main(
        [weak] {
            if (auto p = weak.lock()) flush_console(*p);
        },
        CONSOLE_FLUSH_PRIORITY);
}

// The first line, which says how much output the console no longer has.
void tell_dropped(DebugPage& page, GtkTextBuffer* buffer, bool replace) {
    GtkTextIter start, line_end;
    gtk_text_buffer_get_start_iter(buffer, &start);
    if (replace) {
        // Replacing deletes the old notice, line feed included. The deletion leaves the start
        // iterator valid at the same place, so the new text goes in there.
        line_end = start;
        gtk_text_iter_forward_line(&line_end);
        gtk_text_buffer_delete(buffer, &start, &line_end);
    }
    // 1572864 dropped bytes, for example, read as 1.5 MiB.
    const double mib = double(page.dropped_bytes) / (1024.0 * 1024.0);
    const std::string notice = fmt::format("[{:.1f} MiB of earlier output are not kept here]\n", mib);
    gtk_text_buffer_insert(buffer, &start, notice.data(), int(notice.size()));
}

}  // namespace

void append_console(DebugPage& page, std::string_view text) {
    if (text.empty()) return;
    page.pending += text;
    // Text before pending_at has been shown already and is left in the buffer until flush_console
    // removes it, so it does not count as waiting.
    const size_t waiting = page.pending.size() - page.pending_at;
    if (waiting > 2 * ConsoleFeed::KEEP_BYTES) {
        // The console would show none of what it has and only the end of
        // this: the rest goes now, at a line's start where there is one.
        size_t cut = page.pending.size() - ConsoleFeed::KEEP_BYTES;
        const size_t line = page.pending.find('\n', cut);
        if (line != std::string::npos) cut = line + 1;
        // Counts only what was not shown. With 250 bytes pending, 20 of them shown and a limit of
        // 100, 230 are waiting; the cut at 150 moves to 156 if a line feed stands at 155, and 156
        // - 20 = 136 bytes are added.
        page.dropped_bytes += cut - page.pending_at;
        page.pending.erase(0, cut);
        page.pending_at = 0;
        // The clearing itself is left to the flush, which then also counts the text the console
        // loses.
        page.clear_before_flush = true;
    }
    queue_flush(page);
}

// Moves one slice of the pending text into the console, drops lines over the limits and queues
// itself again while text is left, so a large output does not hold up the main loop in one go.
void flush_console(DebugPage& page) {
    page.flush_queued = false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(page.console);
    if (page.clear_before_flush) {
        page.clear_before_flush = false;
        // The bytes have to be read before the feed is cleared, which sets them to 0.
        page.dropped_bytes += page.feed.bytes();
        page.feed.clear();
        gtk_text_buffer_set_text(buffer, "", 0);
        tell_dropped(page, buffer, false);
    }
    if (page.pending_at >= page.pending.size()) return;
    // If the slice were 5 bytes, "ab\ncd\nef" would be searched backwards from position 4, where
    // the line feed at 2 is found, and 3 bytes would be taken. A slice without a line feed is
    // taken at full length, so progress is made in either case.
    size_t take = std::min(page.pending.size() - page.pending_at, CONSOLE_SLICE);
    if (page.pending_at + take < page.pending.size()) {
        // A slice ends after a line feed where it can.
        const size_t line = std::string_view(page.pending).rfind('\n', page.pending_at + take - 1);
        if (line != std::string::npos && line >= page.pending_at) take = line + 1 - page.pending_at;
    }
    const std::string text = page.feed.feed(std::string_view(page.pending).substr(page.pending_at, take));
    page.pending_at += take;
    // The shown part is erased once it is more than half of the buffer; erasing it after each
    // slice would move the whole rest every time.
    if (page.pending_at == page.pending.size()) {
        page.pending.clear();
        page.pending_at = 0;
    } else if (page.pending_at > page.pending.size() / 2) {
        page.pending.erase(0, page.pending_at);
        page.pending_at = 0;
    }
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, text.data(), int(text.size()));
    const bool had_notice = page.dropped_bytes > 0;
    const uint64_t before = page.feed.bytes();
    if (const size_t drop = page.feed.lines_to_drop()) {
        page.dropped_bytes += before - page.feed.bytes();
        const int first = had_notice ? 1 : 0;
        GtkTextIter start, cut;
        gtk_text_buffer_get_iter_at_line(buffer, &start, first);
        gtk_text_buffer_get_iter_at_line(buffer, &cut, first + int(drop));
        gtk_text_buffer_delete(buffer, &start, &cut);
        tell_dropped(page, buffer, had_notice);
    }
    // The insertions and deletions above have made the earlier iterator invalid, so the end is
    // fetched again.
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(page.console, mark);
    gtk_text_buffer_delete_mark(buffer, mark);
    if (page.pending_at < page.pending.size()) queue_flush(page);
}

// Starts over with no notice: the dropped count goes back to 0 and waiting text is thrown away. A
// flush still queued then finds nothing to do.
void clear_console(DebugPage& page) {
    page.pending.clear();
    page.pending_at = 0;
    page.dropped_bytes = 0;
    page.clear_before_flush = false;
    page.feed.clear();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(page.console), "", 0);
}

// Returns the whole text the console would come to show, by flushing the waiting slices first. The
// notice line, if there is one, is part of it.
std::string console_text(DebugPage& page) {
    while (page.pending_at < page.pending.size() || page.clear_before_flush) flush_console(page);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(page.console);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    base::GCharPtr text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    return text.get();
}

void on_evaluate_activate(DebugPage& page) {
    const std::string expression(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(page.evaluate_entry))));
    if (expression.empty()) return;
    gtk_editable_set_text(GTK_EDITABLE(page.evaluate_entry), "");
    // Written before the request is sent, so the expression stands above its answer.
    append_console(page, fmt::format("> {}\n", expression));
    const auto session = *page.session;
    if (!session) {
        append_console(page, "(not debugging)\n");
        return;
    }
    std::weak_ptr<DebugPage> weak = page.weak_from_this();
    // The expression is evaluated in the frame whose variables are shown; the reply is appended if
    // the page still exists and there is a text.
    debug::evaluate_expression(session, expression, page.shown_frame,
                               [weak](std::optional<std::string> text) {
                                   if (auto p = weak.lock(); p && text) append_console(*p, *text);
                               });
}

// Gives an empty list for no window or no tabs. The view pointers are not owned, so the list is
// for use at once and not for keeping.
std::vector<OpenFile> open_files(TessarinMainWindow* window) {
    std::vector<OpenFile> out;
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    if (!tabs) return out;
    for (const OpenDocument& open : documents(tabs)) out.push_back(OpenFile{open.path, open.view.get()});
    return out;
}

void clear_execution_marks(TessarinMainWindow* window) {
    clear_execution_marks(open_files(window));
}

// Moves the execution mark to a line and brings that line into view, opening the file when no
// loaded view of it exists. The old mark goes first, so a file that fails to open leaves no mark
// at the earlier place.
void show_execution_line(TessarinMainWindow* window, const fs::path& path, uint32_t line) {
    clear_execution_marks(window);
    // A step taken from the console (F10 there, or a button of the page)
    // shows the line, and the keyboard stays where the user had it: the next
    // expression typed must not land in the source.
    GtkWidget* had = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    // Empty when nothing had the focus or a document's text had it; the document shown may then
    // take the keyboard.
    const base::WeakRef<GtkWidget> keep(had && !in_document_text(had) ? had : nullptr);
    const auto give_back = [&keep, window] {
        auto widget = keep.lock();
        if (widget && gtk_widget_get_mapped(widget.get()) &&
            gtk_root_get_focus(GTK_ROOT(window)) != widget.get())
            gtk_widget_grab_focus(widget.get());
    };
    // The editor calls take a signed line, so a larger number from the adapter is limited instead
    // of turning negative.
    const int32_t at = int32_t(std::min<uint32_t>(line, INT32_MAX));
    TabView* tabs = tab_view_of(window);
    // A step mostly stays in a file that is open: opening it again would
    // write the recent files and rebuild their menus on every step.
    TessarinEditorView* open = tabs ? view_for_path(tabs, path) : nullptr;
    GtkTextBuffer* buffer = open && !is_loading(open) ? editor::text_buffer(open) : nullptr;
    if (buffer) {
        // With no widget to give the focus back to, the tab is focused; otherwise its page is
        // brought to the front and the focus is left alone.
        if (!keep.lock()) {
            focus_tab_for_path(tabs, path);
        } else if (GtkNotebook* notebook = notebook_of(tabs, GTK_WIDGET(open))) {
            gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, GTK_WIDGET(open)));
        }
        // Scrolled once: the view is laid out, and retrying from the frame
        // clock until the line is wholly visible would lay the window out
        // again on every frame while a short view never shows it whole.
        editor::place_cursor_at_line(open, editor::buffer_line_of_lf_line(buffer, at));
        if (GtkSourceView* text = editor::text_widget(open))
            editor::scroll_cursor_into_view(GTK_TEXT_VIEW(text));
    } else {
        open_path_at_line(window, path, at);
    }
    // Last of the steps that show the document, since opening a file or switching the page can
    // take the focus. A widget that is gone or no longer visible is passed over.
    give_back();
    // The view found above is the file's: asking every tab again would stat
    // each of their files on every step.
    TessarinEditorView* view = buffer ? open : tabs ? find_open_view(tabs, path) : nullptr;
    if (!view) return;
    // A loaded view has its lines, so the mark can be set at once; a loading one gets it from the
    // listener below.
    if (!is_loading(view)) {
        editor::set_execution_mark(view, line);
        return;
    }
    // The line may not be read yet.
    base::WeakRef<TessarinEditorView> weak(view);
    // The listener holds the view weakly, so a tab closed while loading is not kept alive by it.
    EXECUTION_LISTENER.get(view) = editor::document(view).loaded.connect([weak, line] {
        if (auto v = weak.lock()) editor::set_execution_mark(v.get(), line);
    });
}

// Does nothing without a window or for a frame that has no path, as frames in library code often
// have none.
void jump_to_frame(TessarinMainWindow* window, const debug::StackFrame& frame) {
    if (!window || !frame.path) return;
    // A frame names whatever the adapter says: open only a file, never a
    // FIFO (opening would block), a device or a folder.
    if (!is_regular_file(*frame.path)) return;
    show_execution_line(window, fs::path(*frame.path), frame.line);
}

}  // namespace tessarin::ui
