/*
 * Tests the folder sidebar from reading a directory up to the rows on screen. Plain tests cover
 * sorting, display names and icons; the SidebarTest fixture then puts a sidebar in a bare window
 * and drives it through signals, waiting on the main loop because entries arrive after the root is
 * set. A tree of nodes feeds a flat list of rows, so a row's position shifts as folders open and
 * close, and the helpers look it up afresh. Further tests cover row marks, the folder dialog, very
 * large folders and a sidebar inside a main window.
 */
#include "ui/window/sidebar.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "support/app.h"
#include "support/child.h"
#include "support/home.h"
#include "support/sidebar_rows.h"
#include "ui/git/git_row_marks.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using git::GitStatus;

namespace {

// Flattens entries to bare names with "/" after folders, so one comparison checks order and kind
// together.
std::vector<std::string> names_of(const std::vector<ui::FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.path.filename().string() + (e.is_dir ? "/" : ""));
    return names;
}

// Holds a sidebar in a plain GTK window, without the main window around it. The hooks record each
// file handed over and each root reported, so tests can compare whole histories.
class SidebarTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        window_ = base::take_ref(GTK_WINDOW(gtk_window_new()));
        gtk_window_set_default_size(window_, 320, 480);
        // The window owns the sidebar once it is its child; the fixture keeps a plain pointer that
        // is valid until the window is destroyed.
        sidebar_ = ui::new_sidebar();
        gtk_window_set_child(window_, GTK_WIDGET(sidebar_));
        gtk_window_present(window_);
        ui::connect_file_activated(sidebar_, [this](const fs::path& p) { activated_.push_back(p); });
        ui::connect_root_changed(sidebar_, [this](const fs::path& p) { roots_.push_back(p); });
    }
    void TearDown() override {
        // The window is null if SetUp ended before making it. GTK keeps its own reference to a
        // toplevel, so dropping ours would not close it.
        if (window_) gtk_window_destroy(window_);
    }

    // The flattened tree: an entry has a row here only while the folders above it are expanded.
    GListModel* model() { return G_LIST_MODEL(gtk_list_view_get_model(ui::sidebar_list_view(sidebar_))); }

    // The list model hands over a reference, which is adopted here. A position past the end gives
    // null, and wait_for_root relies on that.
    base::Ref<GtkTreeListRow> row_at(guint position) {
        return base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model(), position)));
    }

    // The reference taken is dropped on return, so the result is borrowed and lasts only while the
    // tree itself holds the node.
    TessarinFileNode* node_of(GtkTreeListRow* row) {
        auto item = base::adopt_ref(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
        return TESSARIN_FILE_NODE(item.get());
    }

    // The paths of the listed rows, in order, each followed by "/" for a
    // folder and indented by its depth.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (guint i = 0; i < g_list_model_get_n_items(model()); ++i) {
            auto row = row_at(i);
            TessarinFileNode* node = node_of(row);
            // The root has depth 0 and no indent; a file in a folder below the root has depth 2
            // and gets four spaces, as in "    main.c".
            std::string line(2 * gtk_tree_list_row_get_depth(row), ' ');
            line += ui::file_node_display_name(node);
            if (ui::file_node_is_dir(node)) line += "/";
            out.push_back(line);
        }
        return out;
    }

    // For a path that is not listed it records a failure and returns 0, so the caller goes on with
    // the first row.
    guint position_of(const fs::path& path) {
        for (guint i = 0; i < g_list_model_get_n_items(model()); ++i)
            if (ui::file_node_path(node_of(row_at(i))) == path) return i;
        ADD_FAILURE() << path << " is not listed";
        return 0;
    }

    // Describes the rows from their widgets, whereas listed() reads the model; the waits below
    // compare the two.
    std::map<fs::path, test::ShownRow> shown() { return test::shown_rows(sidebar_); }

    // Sets the root and waits until its entries are listed and on screen.
    void show_root(const fs::path& root) {
        ui::set_sidebar_root(sidebar_, root);
        wait_for_root();
    }

    // Waits until the root's entries have been read and there are as many rows shown as listed.
    // That suits only trees small enough to fit on screen whole; the big-tree tests wait for other
    // signs.
    void wait_for_root() {
        // A failed assertion here leaves this helper only, and the calling test carries on.
        ASSERT_TRUE(test::run_until([&] {
            auto row = row_at(0);
            return row && ui::file_node_entries_read(node_of(row)) && shown().size() == listed().size();
        }));
    }

    // Emits the list view's own signal instead of simulating a click. On a folder it toggles, so a
    // second call collapses what the first expanded.
    void activate(const fs::path& path) {
        g_signal_emit_by_name(ui::sidebar_list_view(sidebar_), "activate", position_of(path));
    }

    // Expands the folder's row and waits until its entries are listed.
    void expand(const fs::path& folder) {
        // As activation toggles, the folder must be collapsed when this is called.
        activate(folder);
        ASSERT_TRUE(test::run_until([&] {
            auto row = row_at(position_of(folder));
            return ui::file_node_entries_read(node_of(row)) && shown().size() == listed().size();
        }));
    }

    base::Ref<GtkWindow> window_;
    TessarinSidebar* sidebar_ = nullptr;
    std::vector<fs::path> activated_;
    // Gains an entry each time a root is set or refreshed, even when the folder is the same one.
    std::vector<fs::path> roots_;
};

}  // namespace

// Names are compared byte by byte: capitals come before "_", which comes before small letters,
// "a10" comes before "a9" because "1" is less than "9", and the UTF-8 name starting with byte C3
// comes last.
TEST(SidebarEntries, FoldersFirstThenByBytesWithoutHiddenNames) {
    test::ScopedHome home;
    const fs::path root = home.work() / "root";
    for (const char* file : {"b.txt", "A.md", "a10", "a9", "B", "_x", "\xc3\xa9t\xc3\xa9", ".hidden"})
        test::write_file(root / file, "x");
    for (const char* folder : {"src", ".git", "Docs", "zeta"}) fs::create_directories(root / folder);
    // A link to a folder sorts and shows as a folder, while the broken link below is listed among
    // the files.
    fs::create_directory_symlink(root / "src", root / "link-to-src");
    fs::create_symlink(root / "missing", root / "broken");
    EXPECT_EQ(names_of(ui::read_folder_entries(root)),
              (std::vector<std::string>{"Docs/", "link-to-src/", "src/", "zeta/", "A.md", "B", "_x", "a10",
                                        "a9", "b.txt", "broken", "\xc3\xa9t\xc3\xa9"}));
    // An empty folder, a missing one and a path that is a file all give an empty list and no
    // error.
    EXPECT_EQ(ui::read_folder_entries(root / "src").size(), 0u);
    EXPECT_EQ(ui::read_folder_entries(root / "gone").size(), 0u);
    EXPECT_EQ(ui::read_folder_entries(root / "b.txt").size(), 0u);
}

TEST(SidebarEntries, AFolderWithoutReadPermissionListsNothing) {
    test::ScopedHome home;
    const fs::path locked = home.work() / "locked";
    test::write_file(locked / "inside.txt", "x");
    // Replaces the whole mode, so nobody has the read bit that listing needs.
    fs::permissions(locked, fs::perms::owner_exec | fs::perms::owner_write);
    // Others must be able to pass through the parent folders. Otherwise the child could not reach
    // the locked folder at all, and the list would be empty for the wrong reason.
    fs::permissions(home.work(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(home.root(), fs::perms::others_exec, fs::perm_options::add);
    // Runs without privileges because root ignores permission bits. The child answers with text,
    // where an empty string means success.
    std::string failure = test::run_unprivileged([&]() -> std::string {
        auto entries = ui::read_folder_entries(locked);
        return entries.empty() ? "" : "listed " + std::to_string(entries.size()) + " entries";
    });
    EXPECT_EQ(failure, "");
}

TEST(SidebarNames, DisplayNamesAndIcons) {
    // A trailing slash is ignored, while "/" and a path ending in ".." show whole. The lone byte
    // E9 is not valid UTF-8 and becomes the replacement character, bytes EF BF BD.
    const std::pair<const char*, const char*> names[] = {
        {"/home/u/proj", "proj"}, {"/", "/"},         {"/home/u/proj/", "proj"},
        {"rel/dir", "dir"},       {"/a/..", "/a/.."}, {"/x/caf\xe9", "caf\xef\xbf\xbd"},
    };
    for (const auto& [path, name] : names) {
        auto node = base::adopt_ref(ui::new_file_node(path, true));
        EXPECT_EQ(ui::file_node_display_name(node), name) << path;
    }
    // Only the last extension counts, in any letter case. A leading dot alone (.bashrc), a final
    // dot and an extension that is not UTF-8 all fall back to the generic icon.
    const std::pair<const char*, const char*> icons[] = {
        {"README.MD", "text-x-markdown-symbolic"},  {"archive.tar.gz", "text-x-generic-symbolic"},
        {".bashrc", "text-x-generic-symbolic"},     {"Makefile", "text-x-generic-symbolic"},
        {"view.tsx", "text-x-typescript-symbolic"}, {"main.C", "text-x-c-symbolic"},
        {"lib.HPP", "text-x-cpp-symbolic"},         {"page.htm", "text-html-symbolic"},
        {"..", "text-x-generic-symbolic"},          {"trailing.", "text-x-generic-symbolic"},
        {"bad.\xff", "text-x-generic-symbolic"},    {"/dir.d/run.sh", "text-x-script-symbolic"},
    };
    for (const auto& [path, icon] : icons) EXPECT_STREQ(ui::file_icon_name(path), icon) << path;
}

TEST_F(SidebarTest, RootArrivesAfterSetWithFoldersFirstAndHiddenNamesLeftOut) {
    const fs::path root = home_.work() / "proj";
    for (const char* file : {"b.txt", "A.md", "src/main.c"}) test::write_file(root / file, "x");
    fs::create_directories(root / ".git");
    // Called directly rather than through show_root, to see the state before the main loop has
    // run.
    ui::set_sidebar_root(sidebar_, root);
    // The hook is called during the setter itself, with no waiting.
    EXPECT_EQ(roots_, std::vector<fs::path>{root});
    EXPECT_EQ(ui::root_folder(sidebar_), root);
    // Set at once; the entries are read on a task thread.
    auto row = row_at(0);
    ASSERT_TRUE(row);
    GListModel* children = ui::file_node_children(node_of(row));
    ASSERT_TRUE(children);
    // Entries are added from the main loop, which has not run since the root was set, so the list
    // exists but is still empty.
    EXPECT_EQ(g_list_model_get_n_items(children), 0u);
    // Sets the same root again and waits this time.
    show_root(root);
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  src/", "  A.md", "  b.txt"}));

    auto rows = shown();
    EXPECT_EQ(rows[root].icon, "folder-symbolic");
    EXPECT_EQ(rows[root / "src"].icon, "folder-symbolic");
    // A file type icon the theme lacks shows as the generic one.
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(sidebar_)));
    // The expected icon depends on the theme of the machine that runs the test.
    const char* markdown = ui::file_icon_name(root / "A.md");
    EXPECT_EQ(rows[root / "A.md"].icon,
              gtk_icon_theme_has_icon(theme, markdown) ? markdown : "text-x-generic-symbolic");
    // Every folder row keeps its expander; files have none.
    EXPECT_TRUE(rows[root / "src"].expandable);
    EXPECT_FALSE(rows[root / "b.txt"].expandable);
    // Showing a folder reads none of the folders inside it.
    EXPECT_FALSE(ui::file_node_entries_read(node_of(row_at(position_of(root / "src")))));
}

TEST_F(SidebarTest, ActivationExpandsAndCollapsesFoldersAndHandsOverFiles) {
    const fs::path root = home_.work() / "proj";
    test::write_file(root / "src" / "main.c", "x");
    test::write_file(root / "notes.txt", "x");
    show_root(root);
    expand(root / "src");
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  src/", "    main.c", "  notes.txt"}));
    // Collapsing needs no reading, so the rows are gone as soon as the call returns.
    activate(root / "src");
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  src/", "  notes.txt"}));
    // Folder activations stay inside the sidebar; only files reach the hook.
    EXPECT_TRUE(activated_.empty());

    activate(root / "notes.txt");
    EXPECT_EQ(activated_, std::vector<fs::path>{root / "notes.txt"});

    // Without hooks nothing happens.
    ui::connect_file_activated(sidebar_, nullptr);
    ui::connect_root_changed(sidebar_, nullptr);
    activate(root / "notes.txt");
    ui::set_sidebar_root(sidebar_, root);
    // The single entries come from before the hooks were removed: one file activated and one root
    // shown.
    EXPECT_EQ(activated_.size(), 1u);
    EXPECT_EQ(roots_.size(), 1u);
}

TEST_F(SidebarTest, AFolderIsReadWhenFirstExpandedWhoeverExpandsIt) {
    const fs::path root = home_.work() / "proj";
    test::write_file(root / "src" / "main.c", "x");
    show_root(root);
    // The expander's own toggle, as a click on it does.
    gtk_tree_list_row_set_expanded(row_at(position_of(root / "src")), TRUE);
    // Three rows are the root, src and main.c, so the folder was read although no row was
    // activated.
    EXPECT_TRUE(test::run_until([&] { return listed().size() == 3; }));
}

// Files added on disk after a folder was read stay unseen until a refresh, which also closes the
// folders below the root.
TEST_F(SidebarTest, EntriesAreKeptUntilRefreshWhichCollapsesAllButTheRoot) {
    const fs::path root = home_.work() / "proj";
    test::write_file(root / "src" / "main.c", "x");
    show_root(root);
    expand(root / "src");
    test::write_file(root / "src" / "later.c", "x");
    test::write_file(root / "later.txt", "x");
    // Collapsed and expanded again: the entries kept from the first reading come back, without
    // later.c.
    activate(root / "src");
    activate(root / "src");
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  src/", "    main.c"}));

    g_signal_emit_by_name(ui::sidebar_refresh_button(sidebar_), "clicked");
    wait_for_root();
    // later.txt now shows, and src is closed again, so its new file has no row.
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  src/", "  later.txt"}));
    EXPECT_EQ(roots_, (std::vector<fs::path>{root, root}));
}

TEST_F(SidebarTest, RefreshWithoutARootDoesNothingAndAMissingRootIsReadAgain) {
    // With no root set, a refresh neither calls the hook nor adds a row.
    ui::refresh_sidebar(sidebar_);
    EXPECT_TRUE(roots_.empty());
    EXPECT_EQ(g_list_model_get_n_items(model()), 0u);

    const fs::path root = home_.work() / "not-yet";
    show_root(root);
    // A folder that does not exist still gets its own row, marked as a folder, with nothing under
    // it.
    EXPECT_EQ(listed(), std::vector<std::string>{"not-yet/"});
    EXPECT_TRUE(shown()[root].expandable);
    // Writing the file also creates the missing folder, which the refresh then finds.
    test::write_file(root / "now.txt", "x");
    ui::refresh_sidebar(sidebar_);
    EXPECT_TRUE(test::run_until([&] { return listed().size() == 2; }));

    // A root that names a file: a folder row that opens to nothing.
    show_root(root / "now.txt");
    EXPECT_EQ(listed(), std::vector<std::string>{"now.txt/"});
}

// A link is judged by its target: one that leads to a folder can be expanded, and one that leads
// nowhere is a plain file, even though it is listed.
TEST_F(SidebarTest, LinksToFoldersExpandAndBrokenLinksAreFiles) {
    const fs::path root = home_.work() / "proj";
    test::write_file(home_.work() / "target" / "inside.txt", "x");
    fs::create_directories(root);
    fs::create_directory_symlink(home_.work() / "target", root / "linked");
    fs::create_symlink(root / "nowhere.rs", root / "broken.rs");
    show_root(root);
    expand(root / "linked");
    EXPECT_EQ(listed(), (std::vector<std::string>{"proj/", "  linked/", "    inside.txt", "  broken.rs"}));
    EXPECT_FALSE(shown()[root / "broken.rs"].expandable);
}

TEST_F(SidebarTest, RowsShowTheStoredGitStatusAndFollowItsChanges) {
    const fs::path root = home_.work() / "proj";
    for (const char* file : {"src/a.c", "src/b.c", "build/out.o", "new/x.c", "clean.txt"})
        test::write_file(root / file, "x");
    show_root(root);
    auto statuses = std::make_shared<git::Statuses>(
        git::parse_porcelain_status(root, std::string(" M src/a.c\0!! build/\0?? new/\0", 27)));
    statuses->root = root;
    statuses->resolved_root = root;
    // Rows already on screen take their marks at once; the next lines read them without waiting.
    ui::set_sidebar_git_state(sidebar_, statuses);

    auto rows = shown();
    // The folder itself has no status; it shows the "M" of the changed file inside it.
    EXPECT_EQ(rows[root / "src"].letter, "M");
    EXPECT_EQ(rows[root / "src"].classes, std::vector<std::string>{"git-modified"});
    // Ignored entries are marked by class alone and have no letter.
    EXPECT_EQ(rows[root / "build"].letter, "");
    EXPECT_EQ(rows[root / "build"].classes, std::vector<std::string>{"git-ignored"});
    EXPECT_EQ(rows[root / "new"].letter, "U");
    EXPECT_EQ(rows[root / "new"].classes, std::vector<std::string>{"git-added"});
    EXPECT_EQ(rows[root / "clean.txt"].letter, "");
    EXPECT_TRUE(rows[root / "clean.txt"].classes.empty());
    // The root row stays unmarked although it contains changes.
    EXPECT_TRUE(rows[root].classes.empty());

    // Rows bound later take the stored status when they are bound.
    expand(root / "src");
    expand(root / "build");
    expand(root / "new");
    rows = shown();
    EXPECT_EQ(rows[root / "src" / "a.c"].letter, "M");
    // A change in a.c marks the folder above it but not its sibling, while the ignored and
    // untracked folders below pass their status down to their files.
    EXPECT_TRUE(rows[root / "src" / "b.c"].classes.empty());
    EXPECT_EQ(rows[root / "build" / "out.o"].classes, std::vector<std::string>{"git-ignored"});
    EXPECT_EQ(rows[root / "new" / "x.c"].letter, "U");

    // No status: every row on screen loses its class and letter.
    ui::set_sidebar_git_state(sidebar_, nullptr);
    for (const auto& [path, row] : shown()) {
        EXPECT_EQ(row.letter, "") << path;
        EXPECT_TRUE(row.classes.empty()) << path;
    }
    // Only rows on screen are remembered.
    EXPECT_EQ(ui::bound_row_count(sidebar_), shown().size());
}

TEST_F(SidebarTest, StatusClassesReplaceEachOther) {
    GtkLabel* name = GTK_LABEL(gtk_label_new("n"));
    GtkLabel* status = GTK_LABEL(gtk_label_new(""));
    // New widgets start with a floating reference. These two have no parent to take it, so the
    // test takes it and frees them at the end.
    auto keep_name = base::sink_ref(name);
    auto keep_status = base::sink_ref(status);
    ui::set_row_mark(name, status, ui::git_row_mark(GitStatus::Conflicted));
    EXPECT_STREQ(gtk_label_get_text(status), "!");
    EXPECT_EQ(test::git_classes(GTK_WIDGET(name)), std::vector<std::string>{"git-conflicted"});
    // Deleted shares its class with modified and differs only in the letter. The checks alternate
    // between the two labels because both carry the class.
    ui::set_row_mark(name, status, ui::git_row_mark(GitStatus::Deleted));
    EXPECT_STREQ(gtk_label_get_text(status), "D");
    EXPECT_EQ(test::git_classes(GTK_WIDGET(status)), std::vector<std::string>{"git-modified"});
    ui::set_row_mark(name, status, ui::git_row_mark(GitStatus::Ignored));
    EXPECT_STREQ(gtk_label_get_text(status), "");
    EXPECT_EQ(test::git_classes(GTK_WIDGET(name)), std::vector<std::string>{"git-ignored"});
    // No status clears the mark altogether, class included.
    ui::set_row_mark(name, status, ui::git_row_mark(std::nullopt));
    EXPECT_TRUE(test::git_classes(GTK_WIDGET(name)).empty());
}

// The sidebar knows no feature's marks: any feature's provider marks the
// rows, and a mark takes away only the class the mark before it put there.
TEST_F(SidebarTest, RowsShowTheMarksAFeatureGivesAndKeepOtherClasses) {
    const fs::path root = home_.work() / "proj";
    for (const char* file : {"a.txt", "b.txt"}) test::write_file(root / file, "x");
    show_root(root);
    // The second mark has a letter but no class, so both kinds go through the provider.
    std::map<fs::path, ui::RowMark> marks{{root / "a.txt", {"*", "starred"}}, {root / "b.txt", {"~", ""}}};
    ui::set_sidebar_row_marks(sidebar_, [&marks](const fs::path& path) -> std::optional<ui::RowMark> {
        auto found = marks.find(path);
        // A path without an entry gives no mark; the root row takes this way.
        return found == marks.end() ? std::nullopt : std::optional<ui::RowMark>(found->second);
    });
    EXPECT_EQ(shown()[root / "a.txt"].letter, "*");
    EXPECT_EQ(shown()[root / "b.txt"].letter, "~");
    EXPECT_EQ(shown()[root].letter, "");

    GtkLabel* name = GTK_LABEL(gtk_label_new("n"));
    GtkLabel* status = GTK_LABEL(gtk_label_new(""));
    auto keep_name = base::sink_ref(name);
    auto keep_status = base::sink_ref(status);
    // Put there by the test and not by a mark, so it has to survive every change below.
    gtk_widget_add_css_class(GTK_WIDGET(name), "caption");
    ui::set_row_mark(name, status, ui::RowMark{"*", "starred"});
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(name), "starred"));
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(status), "starred"));
    // With an empty class name the old class is removed and none is added; only the letter
    // changes.
    ui::set_row_mark(name, status, ui::RowMark{"~", ""});
    EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(name), "starred"));
    EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(status), "starred"));
    EXPECT_STREQ(gtk_label_get_text(status), "~");
    ui::set_row_mark(name, status, std::nullopt);
    EXPECT_STREQ(gtk_label_get_text(status), "");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(name), "caption"));
}

TEST_F(SidebarTest, OpenFolderAsksForAFolderTransientForTheWindow) {
    const fs::path chosen = home_.work() / "chosen";
    test::write_file(chosen / "in.txt", "x");
    // Cancel comes first, while no root has been set, so the check that the root is still empty
    // proves that cancelling changes nothing.
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
        g_signal_emit_by_name(ui::sidebar_open_button(sidebar_), "clicked");
        ASSERT_TRUE(test::run_until([&] { return !test::open_file_choosers().empty(); }));
        GtkWindow* dialog = test::open_file_choosers().front();
        EXPECT_STREQ(gtk_window_get_title(dialog), "Open Folder");
        EXPECT_EQ(gtk_window_get_transient_for(dialog), window_.get());
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        auto folder = base::adopt_ref(g_file_new_for_path(chosen.c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
        // The chooser changes folder asynchronously; answering before it has arrived could hand
        // over another folder.
        ASSERT_TRUE(test::run_until([&] {
            auto current = base::adopt_ref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
            return current && g_file_equal(current, folder);
        }));
        // Answers for the user, without looking for the dialog's buttons.
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        if (response == GTK_RESPONSE_CANCEL) {
            EXPECT_EQ(ui::root_folder(sidebar_), std::nullopt);
            // The cancelled dialog has to be gone before the next pass, which takes the first
            // chooser it finds.
            EXPECT_TRUE(test::run_until([&] { return test::open_file_choosers().empty(); }));
        }
    }
    EXPECT_TRUE(test::run_until([&] { return ui::root_folder(sidebar_) == chosen; }));
    EXPECT_TRUE(test::run_until([&] { return listed().size() == 2; }));
}

// A folder of 100,000 files and one of 20,000 folders: setting the root
// returns with the store still empty, the main loop keeps running while
// they are read, the entries arrive in one splice in order, and only rows
// on screen are bound.
class SidebarBigTree : public SidebarTest {
protected:
    // The trees go to memory where the machine has a shared-memory folder:
    // removing 20,000 folders from some disks takes a minute.
    void SetUp() override {
        // Runs first because the fallback below needs the home folder it prepares.
        SidebarTest::SetUp();
        std::error_code error;
        // The folder must be writable as well as present. The error code form reports a missing
        // folder as false instead of throwing.
        const bool shared_memory = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0;
        std::string pattern =
            ((shared_memory ? fs::path("/dev/shm") : home_.work()) / "tessarin-tree-XXXXXX");
        // g_mkdtemp replaces the X characters in place, so the string becomes the real path and is
        // stored only on success.
        ASSERT_TRUE(g_mkdtemp(pattern.data()));
        scratch_ = pattern;
    }
    void TearDown() override {
        // Closes the window before the tree beneath it is removed.
        SidebarTest::TearDown();
        std::error_code error;
        // An empty path means no folder was made, so nothing is removed. Errors go to the code and
        // do not throw during teardown.
        if (!scratch_.empty()) fs::remove_all(scratch_, error);
    }

    fs::path scratch_;

    // Expects a folder with "count" entries named e000000 upward. It watches the root's child list
    // from before the entries arrive, then checks how they arrived, how many rows were bound and
    // which entries stand at the ends.
    void check_big_folder(const fs::path& root, guint count, bool folders) {
        int ticks_while_empty = 0;
        bool arrived = false;
        base::Timeout ticker;
        // Counts the main loop's turns until the entries arrive. Were the folder read on the main
        // thread, the loop would be blocked and the count would stay at 0.
        ticker.start_repeating(1, [&] {
            if (!arrived) ++ticks_while_empty;
            return true;
        });
        ui::set_sidebar_root(sidebar_, root);
        TessarinFileNode* root_node = node_of(row_at(0));
        GListModel* children = ui::file_node_children(root_node);
        ASSERT_TRUE(children);
        EXPECT_EQ(g_list_model_get_n_items(children), 0u);
        int splices = 0;
        // Connected after the root is set and yet in time: the list was just seen empty, and the
        // main loop has not run since.
        base::connect<void(GListModel*, guint, guint, guint)>(
            children, "items-changed", [&](GListModel*, guint position, guint removed, guint added) {
                ++splices;
                EXPECT_EQ(position, 0u);
                EXPECT_EQ(removed, 0u);
                // The whole folder has to come in one change; delivery in batches would fail here
                // and in the count of splices.
                EXPECT_EQ(added, count);
                arrived = true;
            });
        ASSERT_TRUE(test::run_until([&] { return arrived; }));
        EXPECT_GT(ticks_while_empty, 0);
        EXPECT_EQ(splices, 1);
        // Binding happens during layout, after the entries arrive, so it is waited for separately.
        ASSERT_TRUE(test::run_until([&] { return ui::bound_row_count(sidebar_) > 3; }));
        // Far below the 20,000 or 100,000 entries, so binding a widget for each of them would
        // fail.
        EXPECT_LT(ui::bound_row_count(sidebar_), 400u);
        // The first and last entries, in byte order.
        auto first = base::adopt_ref(TESSARIN_FILE_NODE(g_list_model_get_item(children, 0)));
        auto last = base::adopt_ref(TESSARIN_FILE_NODE(g_list_model_get_item(children, count - 1)));
        EXPECT_EQ(ui::file_node_path(first).filename(), "e000000");
        // Gives the last name with its leading zeros: for 100,000 entries the sum is 1099999, and
        // without its first digit that is "099999", so the name is e099999.
        EXPECT_EQ(ui::file_node_path(last).filename(), "e" + std::to_string(count + 999999).substr(1));
        if (folders) {
            // Folders on screen are not read ahead.
            EXPECT_TRUE(ui::file_node_is_dir(first));
            EXPECT_FALSE(ui::file_node_entries_read(first));
        }
    }
};

TEST_F(SidebarBigTree, AHundredThousandFiles) {
    const fs::path root = scratch_ / "files";
    fs::create_directories(root);
    // Created from the highest number down, so creation order cannot pass for sorted order.
    for (int i = 99999; i >= 0; --i) {
        // Adding 1000000 and dropping the first digit pads to six places: 7 becomes 1000007 and
        // then e000007. With equal lengths, byte order matches number order.
        FILE* f = fopen((root / ("e" + std::to_string(1000000 + i).substr(1))).c_str(), "w");
        ASSERT_TRUE(f);
        fclose(f);
    }
    check_big_folder(root, 100000, false);
}

TEST_F(SidebarBigTree, TwentyThousandFolders) {
    const fs::path root = scratch_ / "folders";
    fs::create_directories(root);
    for (int i = 19999; i >= 0; --i)
        fs::create_directory(root / ("e" + std::to_string(1000000 + i).substr(1)));
    // The last argument adds the check that folders on screen are not read ahead.
    check_big_folder(root, 20000, true);
}

// In a main window, activating a file row opens the file in a tab.
class SidebarInWindow : public test::WindowTest {};

TEST_F(SidebarInWindow, ActivatingAFileRowOpensIt) {
    const fs::path root = home_.work() / "proj";
    test::write_file(root / "notes.txt", "hello\n");
    TessarinSidebar* sidebar = ui::window_state(window_).sidebar.get();
    ui::set_sidebar_root(sidebar, root);
    GtkListView* list = ui::sidebar_list_view(sidebar);
    GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(list));
    // Two rows are the root and its one file, so the entries have arrived.
    ASSERT_TRUE(test::run_until([&] { return g_list_model_get_n_items(model) == 2; }));
    // Position 0 is the root folder and 1 the file. The suffix matters, as the signal reads an
    // unsigned integer from its variable arguments.
    g_signal_emit_by_name(list, "activate", 1u);
    EXPECT_EQ(ui::current_path(tabs_), root / "notes.txt");
}
