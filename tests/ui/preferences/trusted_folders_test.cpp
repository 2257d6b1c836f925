/*
 * Tests the list of trusted folders in the preferences, which is read from a JSON file in the
 * configuration directory and has a button on each row to remove its folder. The first group of
 * tests fills a bare box, clicks buttons through forget() and compares both the file's exact text
 * and the rows that rows_of() reads back. The last test builds the whole preferences window and
 * checks that the list is read again when its page is shown. In each case the file is the source
 * of truth, and the widgets only mirror its state at the last fill.
 */
#include "ui/preferences/trusted_folders.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/preferences/preferences.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// What one child of the list shows: a folder row's label and button, or
// the lone label of an empty list.
struct Row {
    std::string text;
    std::string tooltip;
    std::string button;
    // Lets a test compare a whole list at once, so a wrong tooltip or button label fails just like
    // a wrong path.
    bool operator==(const Row&) const = default;
};

// Reads the widgets back into plain values in display order. A child of an unknown shape becomes a
// marker row, so the comparison fails with a readable difference instead of crashing.
std::vector<Row> rows_of(GtkBox* list) {
    std::vector<Row> rows;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child)) {
            rows.push_back({gtk_label_get_text(GTK_LABEL(child)), "", ""});
            continue;
        }
        GtkWidget* label = gtk_widget_get_first_child(child);
        GtkWidget* button = label ? gtk_widget_get_next_sibling(label) : nullptr;
        // The GTK type checks are false for null, so a child with no label or no button ends up
        // here as well.
        if (!GTK_IS_LABEL(label) || !GTK_IS_BUTTON(button)) {
            rows.push_back({"(unexpected row)", "", ""});
            continue;
        }
        // The tooltip is null when none is set, and a std::string can't be built from null.
        const char* tooltip = gtk_widget_get_tooltip_text(label);
        rows.push_back({gtk_label_get_text(GTK_LABEL(label)), tooltip ? tooltip : "",
                        gtk_button_get_label(GTK_BUTTON(button))});
    }
    return rows;
}

// The row expected for a folder: the full path is both the text and the tooltip, so it can still
// be read when the label is shortened.
Row folder(const std::string& path) {
    return {path, path, "Forget"};
}

const Row NONE_YET{"None yet.", "", ""};

// Clicks the Forget button of the `index`th row.
void forget(GtkBox* list, int index) {
    GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list));
    for (int i = 0; i < index && row; ++i) row = gtk_widget_get_next_sibling(row);
    // An index past the end stops the walk at null and fails here. A fatal assertion returns only
    // from this helper; the calling test goes on.
    ASSERT_TRUE(row);
    GtkWidget* button = gtk_widget_get_next_sibling(gtk_widget_get_first_child(row));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    // The handlers run before this call returns, so callers can check the file and the list
    // straight away. The click refills the list, so row and button must not be used afterwards.
    g_signal_emit_by_name(button, "clicked");
}

class TrustedFoldersListTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        // A new widget has a floating reference. Sinking it makes it a real one, which adopt_ref
        // takes over without adding another, so the box lives exactly as long as the fixture holds
        // it.
        list_ = base::adopt_ref(GTK_BOX(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 4))));
    }
    fs::path file() const { return home_.config_dir() / "trusted-folders.json"; }

    base::Ref<GtkBox> list_;
};

}  // namespace

// The list is filled twice into the same box. A single row after the second fill shows that
// filling replaces the old children rather than adding to them.
TEST_F(TrustedFoldersListTest, EmptyOrMissingFileShowsNoneYet) {
    ui::fill_trusted_folders_list(list_.get());
    EXPECT_EQ(rows_of(list_.get()), std::vector<Row>{NONE_YET});
    test::write_file(file(), "[]");
    ui::fill_trusted_folders_list(list_.get());
    EXPECT_EQ(rows_of(list_.get()), std::vector<Row>{NONE_YET});
}

TEST_F(TrustedFoldersListTest, ForgetRemovesOneFolderAndRefills) {
    test::write_file(file(), "[\"/home/ann/web\", \"/srv/caf\xc3\xa9\", \"/home/ann/web/\"]");
    ui::fill_trusted_folders_list(list_.get());
    // The two spellings of the same folder, with and without a trailing slash, get a row each: the
    // list shows the entries as they are stored.
    EXPECT_EQ(rows_of(list_.get()), (std::vector<Row>{folder("/home/ann/web"), folder("/srv/caf\xc3\xa9"),
                                                      folder("/home/ann/web/")}));

    // Every entry equal to the row's folder goes, however it is spelled.
    forget(list_.get(), 0);
    // One click removed two of the three entries. The file is written with one entry per line,
    // indented by two spaces, and the accented letter stays as UTF-8 instead of becoming an
    // escape.
    EXPECT_EQ(test::read_file(file()), "[\n  \"/srv/caf\xc3\xa9\"\n]");
    EXPECT_EQ(rows_of(list_.get()), std::vector<Row>{folder("/srv/caf\xc3\xa9")});

    forget(list_.get(), 0);
    // Removing the last entry leaves an empty array in the file, not a missing file.
    EXPECT_EQ(test::read_file(file()), "[]");
    EXPECT_EQ(rows_of(list_.get()), std::vector<Row>{NONE_YET});
}

TEST_F(TrustedFoldersListTest, ForgettingWhatIsNoLongerListedWritesNothing) {
    test::write_file(file(), "[\"/a\", \"/b\"]");
    ui::fill_trusted_folders_list(list_.get());
    // Another program removes "/a" and keeps its own layout.
    const std::string changed = "[ \"/b\" ]";
    test::write_file(file(), changed);
    forget(list_.get(), 0);
    // The list still showed "/a" in row 0 when it was clicked. The spaces inside the brackets
    // prove that nothing was written, since a rewrite would have put "/b" on its own indented
    // line. The rows are refreshed from the file all the same.
    EXPECT_EQ(test::read_file(file()), changed);
    EXPECT_EQ(rows_of(list_.get()), std::vector<Row>{folder("/b")});
}

TEST_F(TrustedFoldersListTest, LongPathsAreEllipsizedInTheMiddle) {
    test::write_file(file(), "[\"/a\"]");
    ui::fill_trusted_folders_list(list_.get());
    GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list_.get()));
    GtkWidget* label = gtk_widget_get_first_child(row);
    // Shortening in the middle keeps both the start of a path and its last folder visible.
    // Expanding lets the label take the spare width, and an alignment of 0 keeps short paths at
    // the left edge.
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(label)), PANGO_ELLIPSIZE_MIDDLE);
    EXPECT_TRUE(gtk_widget_get_hexpand(label));
    EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 0.0f);
}

namespace {

class TrustedFoldersPreferencesTest : public test::AppTest {
protected:
    // The preferences window is a toplevel that stays alive until it is destroyed, so it has to go
    // before the base class takes the application down. The weak reference skips this when the
    // window is already gone.
    void TearDown() override {
        if (auto p = preferences_.lock()) gtk_window_destroy(p.get());
        AppTest::TearDown();
    }
    // Depth-first search that tests the root itself first and returns null when no widget has the
    // name.
    GtkWidget* named(GtkWidget* root, const char* name) {
        if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
        for (GtkWidget* child = gtk_widget_get_first_child(root); child;
             child = gtk_widget_get_next_sibling(child))
            if (GtkWidget* found = named(child, name)) return found;
        return nullptr;
    }

    base::WeakRef<GtkWindow> preferences_;
};

}  // namespace

TEST_F(TrustedFoldersPreferencesTest, FilesPageListsTheFoldersAndRefreshesWhenShown) {
    test::write_file(home_.config_dir() / "trusted-folders.json", "[\n  \"/home/ann/web\",\n  \"/srv/x\"\n]");
    auto window = open();
    GtkWindow* prefs = ui::build_preferences_window(window.get());
    preferences_.set(prefs);
    auto* list = GTK_BOX(named(GTK_WIDGET(prefs), "trusted-folders"));
    ASSERT_TRUE(list);
    // The list is already filled when the window is built, before anything is shown.
    EXPECT_EQ(rows_of(list), (std::vector<Row>{folder("/home/ann/web"), folder("/srv/x")}));

    // A folder trusted meanwhile shows once the page is shown.
    test::write_file(home_.config_dir() / "trusted-folders.json", "[\"/srv/y\"]");
    gtk_window_present(prefs);
    auto* notebook = GTK_NOTEBOOK(gtk_widget_get_ancestor(GTK_WIDGET(list), GTK_TYPE_NOTEBOOK));
    ASSERT_TRUE(notebook);
    int files = -1;
    // Finds the page by what it contains instead of by a fixed number, so adding or moving pages
    // doesn't break the test. The label is checked afterwards.
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
        if (gtk_widget_is_ancestor(GTK_WIDGET(list), gtk_notebook_get_nth_page(notebook, i))) files = i;
    // The std::string operand makes this compare the text; two char pointers would be compared by
    // address.
    ASSERT_EQ(gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, files)),
              std::string("Files"));
    gtk_notebook_set_current_page(notebook, files);
    // Runs the main loop until the new row appears, as the refill need not have happened when the
    // page switch returns. The box itself must survive the refill, because the test still holds
    // its pointer.
    EXPECT_TRUE(test::run_until([&] { return rows_of(list) == std::vector<Row>{folder("/srv/y")}; }));
}
