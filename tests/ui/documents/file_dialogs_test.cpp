/*
 * Checks where file dialogs start, how the choice to show hidden files travels, and what becomes
 * of the files picked. Apply copies the value from settings.toml into the GSettings of the
 * installed choosers; sync goes the other way, and a scheduled sync does so after a delay. Several
 * tests hand a ready result straight to the function that finishes a dialog, while others drive a
 * real chooser through the main loop. The schema source and the chooser values outlive a test, so
 * the fixture resets them.
 */
#include "ui/documents/file_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "support/manual_clock.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The choosers are listed in this order, so with both schemas installed index 0 is the toolkit's
// own chooser and index 1 the older one.
constexpr const char* GTK4_SCHEMA = "org.gtk.gtk4.Settings.FileChooser";
constexpr const char* OLDER_SCHEMA = "org.gtk.Settings.FileChooser";

std::string schema_id(GSettings* settings) {
    return test::string_property(settings, "schema-id");
}

// Reads the settings file anew on each call, so it sees what a sync has just written and can serve
// as a condition for run_until.
bool show_hidden_setting() {
    return config::load_settings().file_dialog_show_hidden;
}

// Loads the settings first and changes one field, so the other values in the file are kept.
void set_show_hidden_setting(bool on) {
    auto settings = config::load_settings();
    settings.file_dialog_show_hidden = on;
    ASSERT_TRUE(config::save_settings(settings));
}

// Compiles a schema folder with the given schemas (id → type of their
// "show-hidden" key, empty for a schema without it).
void compile_schemas(const fs::path& folder,
                     const std::vector<std::pair<std::string, std::string>>& schemas) {
    std::string xml = "<schemalist>\n";
    for (const auto& [id, type] : schemas) {
        // A schema path must begin and end with a slash. With dots turned into slashes,
        // org.example.Other gets /test/org/example/Other/.
        std::string path = "/test/" + id + "/";
        for (char& c : path) c = c == '.' ? '/' : c;
        xml += "<schema id='" + id + "' path='" + path + "'>\n";
        if (!type.empty()) {
            // The default is parsed as a value of the key's type: a boolean takes false, while a
            // string needs quotes of its own, hence 'no' inside the element.
            xml += "<key name='show-hidden' type='" + type + "'><default>" +
                   std::string(type == "b" ? "false" : "'no'") + "</default></key>\n";
        } else {
            // Gives the schema some other key, so that looking it up succeeds while show-hidden is
            // missing from it.
            xml += "<key name='other' type='b'><default>false</default></key>\n";
        }
        xml += "</schema>\n";
    }
    xml += "</schemalist>\n";
    test::write_file(folder / "test.gschema.xml", xml);
    // The compiler puts its result into the same folder, where the schema source later loads it.
    // The command line is split at spaces, so the folder's path must contain none.
    std::string command = "glib-compile-schemas " + folder.string();
    int status = 0;
    // Success here means that the program could be started. Whether it compiled the schemas is
    // told by its exit status, which is checked separately.
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
}

// A schema source with the given schemas, on top of the default source or
// alone.
GSettingsSchemaSource* schema_source(const fs::path& folder, bool with_default) {
    // With the default source as parent, an id that the folder lacks is looked up among the
    // machine's schemas; without a parent only the folder counts. The result is null on failure,
    // and otherwise the caller has to release it.
    return g_settings_schema_source_new_from_directory(
        folder.c_str(), with_default ? g_settings_schema_source_get_default() : nullptr, TRUE, nullptr);
}

class FileDialogsTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal failure in the base class returns from that function but not from this one, so
        // it has to be asked for before going on.
        if (HasFatalFailure()) return;
        // The memory backend keeps values for the whole test program.
        for (const auto& chooser : ui::file_chooser_settings()) g_settings_reset(chooser, "show-hidden");
    }
    void TearDown() override {
        // The replaced source applies to the whole process. Passing null goes back to the
        // machine's schemas, so the next test does not see this one's folder.
        ui::set_file_chooser_schema_source(nullptr);
        // Takes care of choosers that a test leaves open, such as the save dialog shown at the end
        // of the hidden files test.
        for (GtkWindow* dialog : test::open_file_choosers()) gtk_window_destroy(dialog);
        AppTest::TearDown();
    }

    // Offers the machine's schemas plus the older chooser's one.
    void offer_both_schemas() {
        fs::path folder = home_.work() / "schemas";
        compile_schemas(folder, {{OLDER_SCHEMA, "b"}});
        if (HasFatalFailure()) return;
        GSettingsSchemaSource* source = schema_source(folder, true);
        ASSERT_TRUE(source);
        ui::set_file_chooser_schema_source(source);
        g_settings_schema_source_unref(source);
        auto choosers = ui::file_chooser_settings();
        // One chooser comes from the parent source and one from the folder just compiled. Tests
        // that index 0 and 1 rely on this count.
        ASSERT_EQ(choosers.size(), 2u) << "the toolkit's own chooser schema must be installed";
        // SetUp ran before the older schema was on offer, so a value left by an earlier test in
        // the same program has to be cleared here.
        for (const auto& chooser : choosers) g_settings_reset(chooser, "show-hidden");
    }

    // The values come in the order of the list: {false, true} means that only the older chooser
    // shows hidden files.
    static std::vector<bool> chooser_values() {
        std::vector<bool> out;
        for (const auto& chooser : ui::file_chooser_settings())
            out.push_back(g_settings_get_boolean(chooser, "show-hidden"));
        return out;
    }

    static std::vector<base::Ref<GFile>> files_for(const std::vector<fs::path>& paths) {
        std::vector<base::Ref<GFile>> out;
        // A GFile is just a name and touches no disk when it is made, so paths of missing files
        // work too. The new object comes with a reference, which is adopted rather than counted
        // again.
        for (const auto& p : paths) out.push_back(base::adopt_ref(g_file_new_for_path(p.c_str())));
        return out;
    }

    // The paths are in tab order. An untitled document has no path and gives an empty entry, so a
    // fresh window yields one empty value.
    std::vector<std::optional<fs::path>> open_paths(ui::MainWindow* window) {
        std::vector<std::optional<fs::path>> out;
        for (const auto& view : ui::views(ui::window_state(window).tab_view))
            out.push_back(editor::document(view.get()).file_path);
        return out;
    }
};

}  // namespace

TEST(FileDialogs, HiddenComponentsAreNamesBeginningWithADot) {
    struct Case {
        const char* path;
        bool hidden;
    };
    // A dot counts only at the start of a name, so file.txt is not hidden. A parent counts as much
    // as the last name: /home/me/.config/app is hidden because of .config.
    for (const Case& c : std::vector<Case>{{"/home/me/src", false},
                                           {"/", false},
                                           {"/home/me/.config/app", true},
                                           {"/home/me/.x", true},
                                           {"/srv/file.txt/sub", false},
                                           {"relative/.cache", true}}) {
        EXPECT_EQ(ui::has_hidden_component(c.path), c.hidden) << c.path;
    }
}

TEST_F(FileDialogsTest, StartFolderFollowsItsRulesInOrder) {
    // Listed from the strongest rule to the last resort: each source is used when those before it
    // give no usable folder.
    enum class From { LastOpen, Document, Sidebar, Home };
    struct Case {
        const char* name;
        std::optional<const char*> last_open;  // below work/, created when it does not end in "-gone"
        std::optional<const char*> document;   // a file below work/
        std::optional<const char*> sidebar;    // a folder below work/
        From expected;
    };
    // The rules for hidden folders differ by source: a remembered folder is taken even inside
    // .hidden, while a document in .secret or a sidebar at .tree is passed over. A remembered path
    // is dropped when it is missing or is a file, and the document then decides.
    const std::vector<Case> cases = {
        {"remembered folder", "last", "docs/a.txt", "tree", From::LastOpen},
        {"remembered folder inside a hidden one", ".hidden/last", "docs/a.txt", "tree", From::LastOpen},
        {"remembered folder since removed", "last-gone", "docs/a.txt", "tree", From::Document},
        {"remembered path is a file", "docs/a.txt", "docs/b.txt", std::nullopt, From::Document},
        {"document in a hidden folder", std::nullopt, ".secret/a.txt", "tree", From::Sidebar},
        {"document in a hidden folder, no sidebar", std::nullopt, ".secret/a.txt", std::nullopt, From::Home},
        {"sidebar folder hidden", std::nullopt, std::nullopt, ".tree", From::Home},
        {"untitled document, sidebar", std::nullopt, std::nullopt, "tree", From::Sidebar},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, From::Home},
    };
    fs::create_directories(home_.home());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate folder for each row keeps a "tree" or "last" made for one row from existing
        // in another.
        fs::path work = home_.work() / c.name;
        // Rows without a remembered folder do not set one, so a value saved by the row before has
        // to go first.
        fs::remove(home_.config_dir() / "settings.toml");
        auto settings = config::load_settings();
        if (c.last_open) {
            fs::path last = work / *c.last_open;
            // The spelling of the row decides what is created: docs/a.txt has an extension and
            // becomes a file, last and .hidden/last become folders, and last-gone stays missing.
            if (last.has_extension()) {
                test::write_file(last, "x");
            } else if (!std::string(*c.last_open).ends_with("-gone")) {
                fs::create_directories(last);
            }
            settings.last_open_folder = last;
        }
        ASSERT_TRUE(config::save_settings(settings));
        if (c.document) test::write_file(work / *c.document, "text\n");
        if (c.sidebar) fs::create_directories(work / *c.sidebar);

        auto window = open();
        auto& state = ui::window_state(window);
        if (c.document) ui::open_path(window, work / *c.document);
        if (c.sidebar) ui::set_sidebar_root(state.sidebar, work / *c.sidebar);

        fs::path expected;
        switch (c.expected) {
            case From::LastOpen: expected = work / *c.last_open; break;
            case From::Document: expected = (work / *c.document).parent_path(); break;
            case From::Sidebar: expected = work / *c.sidebar; break;
            case From::Home: expected = home_.home(); break;
        }
        // Asked after the document and the sidebar are in place, because the answer depends on the
        // window's current state. In the row "remembered folder since removed" it is docs, the
        // parent of docs/a.txt.
        EXPECT_EQ(ui::dialog_start_folder(window), std::optional<fs::path>(expected));

        // The tab view's hook gives the same answer while the window lives.
        ui::install_dialog_folder_hook(window);
        EXPECT_EQ(ui::dialog_folder(state.tab_view), std::optional<fs::path>(expected));
        // Destroying the window skips the close request, and the next row starts with a new one.
        gtk_window_destroy(GTK_WINDOW(window.get()));
    }
}

TEST_F(FileDialogsTest, ChooserSettingsListTheInstalledSchemasInOrder) {
    // The machine's own schemas: the toolkit's chooser is installed with the
    // toolkit; the older one only where its package is.
    GSettingsSchemaSource* system = g_settings_schema_source_get_default();
    std::vector<std::string> expected;
    for (const char* id : {GTK4_SCHEMA, OLDER_SCHEMA}) {
        // The lookup gives a reference that has to be released, or null where the schema is not
        // installed.
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(system, id, TRUE)) {
            expected.push_back(id);
            g_settings_schema_unref(schema);
        }
    }
    std::vector<std::string> ids;
    for (const auto& chooser : ui::file_chooser_settings()) ids.push_back(schema_id(chooser));
    EXPECT_EQ(ids, expected);

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> schemas;
        bool with_default;
        std::vector<std::string> expected;
    };
    // A schema counts only when it has a boolean show-hidden key. Reading a missing key, or a
    // string as a boolean, is a programming error in GSettings, so such schemas must be left out
    // rather than tried. The order is fixed by the code: listing the older schema first still
    // yields the toolkit's chooser first.
    const std::vector<Case> cases = {
        {"older schema added to the machine's", {{OLDER_SCHEMA, "b"}}, true, {GTK4_SCHEMA, OLDER_SCHEMA}},
        {"only the older schema", {{OLDER_SCHEMA, "b"}}, false, {OLDER_SCHEMA}},
        {"both, listed in reverse",
         {{OLDER_SCHEMA, "b"}, {GTK4_SCHEMA, "b"}},
         false,
         {GTK4_SCHEMA, OLDER_SCHEMA}},
        {"schema without the key", {{OLDER_SCHEMA, ""}}, false, {}},
        {"key of another type", {{OLDER_SCHEMA, "s"}}, false, {}},
        {"neither installed", {{"org.example.Other", "b"}}, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The schema file has a fixed name, so each row needs its own folder: schemas1, schemas2
        // and so on.
        fs::path folder = home_.work() / ("schemas" + std::to_string(++n));
        compile_schemas(folder, c.schemas);
        if (HasFatalFailure()) return;
        GSettingsSchemaSource* source = schema_source(folder, c.with_default);
        ASSERT_TRUE(source);
        ui::set_file_chooser_schema_source(source);
        g_settings_schema_source_unref(source);
        ids.clear();
        for (const auto& chooser : ui::file_chooser_settings()) ids.push_back(schema_id(chooser));
        EXPECT_EQ(ids, c.expected);
    }
}

TEST_F(FileDialogsTest, ApplyCopiesTheSettingIntoEveryChooser) {
    offer_both_schemas();
    if (HasFatalFailure()) return;
    set_show_hidden_setting(true);
    ui::apply_file_dialog_show_hidden();
    EXPECT_EQ(chooser_values(), (std::vector<bool>{true, true}));

    // Switching off is checked after switching on, because false is also the default and would
    // prove nothing on its own.
    set_show_hidden_setting(false);
    ui::apply_file_dialog_show_hidden();
    EXPECT_EQ(chooser_values(), (std::vector<bool>{false, false}));
}

TEST_F(FileDialogsTest, SyncTakesTheFirstChooserThatDiffersAndApplyThenAlignsBoth) {
    offer_both_schemas();
    if (HasFatalFailure()) return;
    auto choosers = ui::file_chooser_settings();
    // The toolkit's chooser agrees with the setting; the older one was switched on.
    g_settings_set_boolean(choosers[1], "show-hidden", TRUE);
    // The first chooser still says false, as the setting does, so sync passes over it and takes
    // true from the second.
    ui::sync_file_dialog_show_hidden();
    EXPECT_TRUE(show_hidden_setting());

    // Sync changed the setting but not the choosers, which stand at {false, true}. Apply then
    // brings the first one into line.
    ui::apply_file_dialog_show_hidden();
    EXPECT_EQ(chooser_values(), (std::vector<bool>{true, true}));

    // Nothing differs: the settings file is left alone.
    fs::path file = home_.config_dir() / "settings.toml";
    test::write_file(file, "file_dialog_show_hidden = true\n");
    // Setting and choosers are all on by now, so there is nothing to take over. Comparing the text
    // also catches a rewrite that keeps the value but adds other keys.
    ui::sync_file_dialog_show_hidden();
    EXPECT_EQ(test::read_file(file), "file_dialog_show_hidden = true\n");
}

TEST_F(FileDialogsTest, ScheduledSyncRunsLaterAndNotAfterAHiddenStartFolder) {
    offer_both_schemas();
    if (HasFatalFailure()) return;
    // Makes the chooser differ from the setting, so that a sync, if one runs, shows in the
    // setting.
    g_settings_set_boolean(ui::file_chooser_settings()[0], "show-hidden", TRUE);
    // Time moves by calls to advance, which lets the delay be checked to the millisecond.
    test::ManualClock clock;
    const auto delay = std::chrono::milliseconds(ui::SHOW_HIDDEN_SYNC_MS);

    // The folder sub is not hidden itself but lies in .dotfiles, and that is enough: even after
    // the full delay the setting stays off.
    ui::schedule_show_hidden_sync(home_.work() / ".dotfiles" / "sub");
    clock.advance(delay);
    EXPECT_FALSE(show_hidden_setting());

    ui::schedule_show_hidden_sync(home_.work());
    // The two steps add up to the delay exactly: one millisecond short of it nothing has happened,
    // and the last millisecond runs the sync.
    clock.advance(delay - 1ms);
    EXPECT_FALSE(show_hidden_setting());
    clock.advance(1ms);
    EXPECT_TRUE(show_hidden_setting());

    // No start folder at all also syncs.
    g_settings_set_boolean(ui::file_chooser_settings()[0], "show-hidden", FALSE);
    // The setting is on and the chooser now off, so the setting turning off shows that this sync
    // ran.
    ui::schedule_show_hidden_sync(std::nullopt);
    clock.advance(delay);
    EXPECT_FALSE(show_hidden_setting());
}

TEST_F(FileDialogsTest, HiddenFilesSwitchedOnInTheOpenDialogLastAfterItCloses) {
    auto window = open();
    // With no remembered folder, no file and no sidebar folder, the dialog starts in the home
    // folder, which has to exist for that.
    fs::create_directories(home_.home());
    set_show_hidden_setting(false);
    ui::show_open_dialog(window);
    ASSERT_TRUE(test::run_until([] { return !test::open_file_choosers().empty(); }));
    GtkWindow* dialog = test::open_file_choosers().front();
    EXPECT_STREQ(gtk_window_get_title(dialog), "Open File");
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
    // The chooser takes its folder once it has loaded it.
    std::string folder;
    test::run_until(
        [&] {
            // The folder can be null while the chooser is still loading. It then counts as empty
            // and the wait goes on.
            auto file = base::adopt_ref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
            folder = file ? base::take_string(g_file_get_path(file)) : "";
            return !folder.empty();
        });
    EXPECT_EQ(folder, home_.home().string());
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window.get()));

    // The user presses the chooser's show-hidden key, then dismisses the dialog.
    std::function<GtkWidget*(GtkWidget*)> find_widget = [&](GtkWidget* w) -> GtkWidget* {
        // The show-hidden signal belongs to the chooser widget inside the dialog, so the widget
        // tree is searched depth first. A std::function is used because the search calls itself.
        if (GTK_IS_FILE_CHOOSER_WIDGET(w)) return w;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            if (GtkWidget* found = find_widget(c)) return found;
        return nullptr;
    };
    GtkWidget* chooser = find_widget(GTK_WIDGET(dialog));
    ASSERT_TRUE(chooser);
    g_signal_emit_by_name(chooser, "show-hidden");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Right after Cancel the setting is still off, since the sync waits for its delay. The next
    // line lets that time pass in the main loop.
    EXPECT_FALSE(show_hidden_setting());
    EXPECT_TRUE(test::run_until(show_hidden_setting));
    EXPECT_EQ(ui::views(ui::window_state(window).tab_view).size(), 1u);

    // The next dialog, of any kind, starts with hidden files shown.
    g_settings_reset(ui::file_chooser_settings()[0], "show-hidden");
    // The reset has put the chooser back to off. A value of true can therefore only come from the
    // saved setting, copied in when the save dialog is shown.
    ui::show_save_dialog(GTK_WINDOW(window.get()), home_.home(), "x.txt", {});
    EXPECT_EQ(chooser_values().front(), true);
}

TEST_F(FileDialogsTest, ChoosingSeveralFilesOpensThemAllAndRemembersTheFirstFolder) {
    auto window = open();
    fs::path first = home_.work() / "one";
    fs::path second = home_.work() / "two";
    std::vector<fs::path> paths = {first / "a.txt", second / "b.txt", first / "c.txt"};
    for (const auto& p : paths) test::write_file(p, p.filename().string() + "\n");

    // Hands over the result that a dialog would deliver, so no chooser has to be driven. The
    // second argument is the folder in which the dialog started.
    ui::on_open_dialog_finished(window, home_.work(), ui::OpenChoice(files_for(paths)));
    auto opened = open_paths(window);
    ASSERT_EQ(opened.size(), 3u);  // the blank untitled tab gave way to the first file
    // The tabs follow the order in which the files were chosen, not their folders: one/a.txt,
    // two/b.txt, one/c.txt.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(opened[i], std::optional<fs::path>(paths[i]));
    EXPECT_EQ(config::load_settings().last_open_folder, std::optional<fs::path>(first));

    // The same first folder again: the settings are not written.
    fs::path file = home_.config_dir() / "settings.toml";
    test::write_file(file, "last_open_folder = \"" + first.string() + "\"\n");
    std::string before = test::read_file(file);
    // The first file lies in "one", which is remembered already, so the text of the settings file
    // must not change even though the second file comes from "two".
    ui::on_open_dialog_finished(window, std::nullopt, ui::OpenChoice(files_for({paths[0], paths[1]})));
    EXPECT_EQ(test::read_file(file), before);

    // A first path that cannot be read still goes to opening, which reports
    // it; the remembered folder stays.
    ui::on_open_dialog_finished(window, std::nullopt,
                                ui::OpenChoice(files_for({second / "missing.txt", second / "b.txt"})));
    // Both files lie in "two", yet "one" stays: when the first path cannot be read, the second
    // does not take over its role.
    EXPECT_EQ(config::load_settings().last_open_folder, std::optional<fs::path>(first));
    test::run_until([] { return !test::open_message_dialogs().empty(); });
    EXPECT_FALSE(test::open_message_dialogs().empty());
}

TEST_F(FileDialogsTest, ALocationWithoutALocalPathIsNotOpenedAsAFile) {
    auto window = open();
    fs::path local = home_.work() / "local.txt";
    test::write_file(local, "x\n");
    std::vector<base::Ref<GFile>> files;
    files.push_back(base::adopt_ref(g_file_new_for_uri("sftp://files.invalid/srv/remote.txt")));
    files.push_back(base::adopt_ref(g_file_new_for_path(local.c_str())));
    // The test rests on this: a location that is neither local nor mounted has no path, and
    // g_file_get_path answers null.
    ASSERT_EQ(g_file_get_path(files[0]), nullptr);

    ui::on_open_dialog_finished(window, std::nullopt, ui::OpenChoice(std::move(files)));
    // The remote location leaves no tab behind, and local.txt takes the place of the blank
    // untitled one.
    EXPECT_EQ(open_paths(window), (std::vector<std::optional<fs::path>>{local}));
    // Only a local first file is remembered.
    EXPECT_EQ(config::load_settings().last_open_folder, std::nullopt);
}

TEST_F(FileDialogsTest, AFileChosenInARemoteFolderOpensThroughItsLocationAndIsNotRemembered) {
    auto window = open();
    const fs::path folder = home_.work() / "mounted";
    const fs::path file = folder / "r.txt";
    test::write_file(file, "r\n");
    auto folder_file = base::adopt_ref(g_file_new_for_path(folder.c_str()));
    // Passing a folder selects the route for remote folders, although this one is local. The test
    // can so check that route without a network.
    ui::show_open_dialog(window, folder_file);
    ASSERT_TRUE(test::run_until([] { return !test::open_file_choosers().empty(); }));
    GtkWindow* dialog = test::open_file_choosers().front();
    EXPECT_STREQ(gtk_window_get_title(dialog), "Open File");
    auto chosen = base::adopt_ref(g_file_new_for_path(file.c_str()));
    // The file is chosen once the dialog has arrived in the folder, since a change of folder would
    // undo the choice.
    ASSERT_TRUE(test::run_until([&] {
        auto current = base::adopt_ref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
        return current && g_file_equal(current, folder_file);
    }));
    // The chooser loads the folder's rows in steps and may drop a selection
    // made before they are in: the file is chosen again if it did not hold.
    auto selected = [&] {
        // Compares by location, because the chooser returns a GFile object of its own. Nothing
        // selected yields null and counts as not chosen.
        auto file = base::adopt_ref(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        return file && g_file_equal(file, chosen);
    };
    for (int attempt = 0; attempt < 5 && !selected(); ++attempt) {
        gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), chosen, nullptr);
        // A try gives up after a while, not at the hang guard: the chooser
        // drops a file set while it still reads its folder, and the next try
        // sets it again.
        test::run_until(selected, std::chrono::seconds(10));
    }
    // After five tries without success the test ends here, before an empty choice could be
    // accepted.
    ASSERT_TRUE(selected());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The file is opened in the main loop after the dialog's answer, so its tab is waited for.
    EXPECT_TRUE(test::run_until([&] { return open_paths(window).back() == std::optional<fs::path>(file); }));
    // The file does have a local path, but it came through the remote route, and that must not
    // change the remembered folder.
    EXPECT_EQ(config::load_settings().last_open_folder, std::nullopt);

    // Dismissed: nothing opens.
    const size_t tabs = open_paths(window).size();
    // A result holds either the chosen files or an error. Dismissing the dialog arrives as the
    // error Cancelled and must leave the number of tabs as it was.
    ui::on_remote_folder_files_chosen(window, std::nullopt,
                                      ui::OpenChoice(base::fail(base::ErrorKind::Cancelled, "Dismissed")));
    EXPECT_EQ(open_paths(window).size(), tabs);
}

TEST_F(FileDialogsTest, ADismissedOpenDialogOpensNothingButStillSyncs) {
    offer_both_schemas();
    if (HasFatalFailure()) return;
    auto window = open();
    // Stands for a user who switched hidden files on in the dialog and then dismissed it.
    g_settings_set_boolean(ui::file_chooser_settings()[0], "show-hidden", TRUE);
    ui::on_open_dialog_finished(window, home_.work(),
                                ui::OpenChoice(base::fail(base::ErrorKind::Cancelled, "Dismissed by user")));
    EXPECT_EQ(open_paths(window).size(), 1u);
    // The tab that remains is the blank untitled one, without a path.
    EXPECT_EQ(open_paths(window)[0], std::nullopt);
    // The switch made in the dialog is kept although no file was chosen. The sync is delayed, so
    // the setting is waited for instead of being read at once.
    EXPECT_TRUE(test::run_until(show_hidden_setting));
}
