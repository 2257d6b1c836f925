/*
 * Carries folder search matches into a GTK column view and words the status line that goes with
 * them. Each match is copied into a GObject, since a list store can only hold GObjects; the
 * objects go into the store, and the view's cell factories read them back whenever a row is bound
 * to a cell. The store and the view come into being together and are handed out as plain pointers,
 * so the store pointer is good only while the view's selection model lives. The text functions
 * keep no state and depend on their arguments alone.
 */
#include "ui/widgets/search_results.h"

#include <fmt/format.h>

#include "base/signal.h"
#include "base/text.h"

// GObject allocates the instance as zeroed memory and runs no C++ constructor, so the record sits
// behind a pointer that init fills and finalize deletes. Holding it by value would leave its
// strings unconstructed.
struct _TessarinSearchResult {
    GObject parent_instance;
    tessarin::config::FileMatch* match;
};

G_DEFINE_FINAL_TYPE(TessarinSearchResult, tessarin_search_result, G_TYPE_OBJECT)

static void tessarin_search_result_init(TessarinSearchResult* self) {
    self->match = new tessarin::config::FileMatch();
}

// Runs once, when the last reference goes. References from search_result_match dangle from then
// on. The call to the parent's finalize must stay, because GObject releases its own instance data
// there.
static void tessarin_search_result_finalize(GObject* object) {
    delete TESSARIN_SEARCH_RESULT(object)->match;
    G_OBJECT_CLASS(tessarin_search_result_parent_class)->finalize(object);
}

static void tessarin_search_result_class_init(TessarinSearchResultClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_search_result_finalize;
}

namespace tessarin::ui {

namespace {

using CellText = std::string (*)(const config::FileMatch&);

// GTK keeps far fewer cells than rows: "setup" makes a label once for a cell, and "bind" writes
// the text each time that cell is given a row, also while scrolling. No "unbind" is needed,
// because the next bind overwrites the whole text. The caller owns the returned column.
GtkColumnViewColumn* new_results_column(const char* title, CellText cell_text, bool expand) {
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "setup", [](GtkSignalListItemFactory*, GtkListItem* item) {
            GtkWidget* label = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_list_item_set_child(item, label);
        });
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "bind", [cell_text](GtkSignalListItemFactory*, GtkListItem* item) {
            GObject* object = G_OBJECT(gtk_list_item_get_item(item));
            // The cast lets null through, so null and items of another type are both turned away
            // here, before the record is read.
            if (!object || !TESSARIN_IS_SEARCH_RESULT(object)) return;
            const std::string text = cell_text(search_result_match(TESSARIN_SEARCH_RESULT(object)));
            gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), text.c_str());
        });
    // The column takes over the caller's reference to the factory, so the factory is not released
    // here.
    GtkColumnViewColumn* column = gtk_column_view_column_new(title, factory);
    gtk_column_view_column_set_expand(column, expand);
    gtk_column_view_column_set_resizable(column, TRUE);
    return column;
}

}  // namespace

// Hands out the item's own record, not a copy: keep a reference to the item for as long as the
// result is used.
const config::FileMatch& search_result_match(TessarinSearchResult* item) {
    return *item->match;
}

std::vector<base::Ref<TessarinSearchResult>> search_result_objects(
    const std::vector<config::FileMatch>& matches) {
    std::vector<base::Ref<TessarinSearchResult>> items;
    items.reserve(matches.size());
    for (const config::FileMatch& match : matches) {
        // g_object_new returns a reference the caller owns, and adopting it adds no second one.
        // Taking a further reference here would keep the item alive for good.
        auto item =
            base::adopt_ref(TESSARIN_SEARCH_RESULT(g_object_new(TESSARIN_TYPE_SEARCH_RESULT, nullptr)));
        *item->match = match;
        items.push_back(std::move(item));
    }
    return items;
}

SearchResultsView new_search_results_view() {
    GListStore* store = g_list_store_new(TESSARIN_TYPE_SEARCH_RESULT);
    // The selection takes the store over, and the view the selection.
    GtkSelectionModel* selection = GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(store)));
    GtkColumnView* view = GTK_COLUMN_VIEW(gtk_column_view_new(selection));
    // The lambdas capture nothing, so they convert to the plain function pointer CellText. That
    // pointer is copied into each "bind" handler, which therefore outlives this local table.
    const struct {
        const char* title;
        CellText text;
        bool expand;
    } columns[] = {
        {"File", [](const config::FileMatch& m) { return m.label; }, false},
        {"Line", [](const config::FileMatch& m) { return std::to_string(m.line); }, false},
        {"Content", [](const config::FileMatch& m) { return m.text; }, true},
    };
    for (const auto& c : columns) {
        GtkColumnViewColumn* column = new_results_column(c.title, c.text, c.expand);
        gtk_column_view_append_column(view, column);
        // Appending made the view take its own reference; this drops the one from creation.
        g_object_unref(column);
    }
    // The -1 ends the variable argument list and has to stay last.
    gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, "Results", -1);
    return SearchResultsView{view, store};
}

// Only a finished search has a wording of its own for no matches: 0 matches in 3 files gives "No
// matches in 3 files.", while a stopped or running one still reports the count, as more files
// might have held matches.
std::string folder_search_status(uint64_t matches, uint64_t files, FolderSearchState state) {
    const std::string m = base::counted(matches, "match", "matches");
    const std::string f = base::counted(files, "file", "files");
    switch (state) {
        case FolderSearchState::Finished:
            if (matches == 0) return fmt::format("No matches in {}.", f);
            return fmt::format("Found {} in {}. {}", m, f,
                               matches == 1 ? "Double-click it to open it." : "Double-click one to open it.");
        case FolderSearchState::Stopped: return fmt::format("Stopped. Found {} in {} searched.", m, f);
        case FolderSearchState::Capped:
            return fmt::format("Showing the first {} ({} searched). Narrow the search to see the rest.", m,
                               f);
        case FolderSearchState::Running: return fmt::format("Searching… {} in {} so far", m, f);
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new state is not handled.
    return {};
}

// Noun and verb both follow the count: 1 gives "1 line was too costly to search.", 3 gives "3
// lines were too costly to search."
std::string costly_lines_text(uint64_t lines) {
    return fmt::format("{} {} too costly to search.", base::counted(lines, "line", "lines"),
                       lines == 1 ? "was" : "were");
}

// Each count above zero adds one sentence, in a fixed order, with a single space between
// sentences. For 2, 0 and 1 the result is "2 files skipped: not UTF-8 text. 1 file could not be
// searched: there was not enough memory."
std::string skipped_files_text(uint64_t not_text, uint64_t unreached, uint64_t out_of_memory) {
    std::string text;
    const auto add = [&text](const std::string& sentence) {
        if (!text.empty()) text += " ";
        text += sentence;
    };
    if (not_text > 0)
        add(fmt::format("{} skipped: not UTF-8 text.", base::counted(not_text, "file", "files")));
    if (unreached > 0)
        add(fmt::format("{} could not be searched: too deep or too long a path.",
                        base::counted(unreached, "file or folder", "files or folders")));
    if (out_of_memory > 0)
        add(fmt::format("{} could not be searched: there was not enough memory.",
                        base::counted(out_of_memory, "file", "files")));
    return text;
}

}  // namespace tessarin::ui
