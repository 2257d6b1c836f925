// The user's commands in a real window: the Scripts section and its
// shortcuts, the folders kept watched and seeded, and runs of real sh and
// python3 scripts with every output mode, after saves too.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/scripts/output_page.h"
#include "ui/documents/saving.h"
#include "ui/scripts/scripts_menu.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Tests put real files under the test home's configuration folder, bring the menu up to date with
// rebuild() or through the folder watch, start commands with run(), and read the outcome from the
// menu model, the status bar or the output page. A run ends some time after run() returns, so its
// outcome is awaited with run_until, while refusals are read at once.
class ScriptsTest : public test::WindowTest {
protected:
    void SetUp() override {
        // Set before the base class's set-up, so whatever reads the delay while the fixture is
        // being built already gets 30 ms.
        ui::set_scripts_debounce(30ms);
        test::WindowTest::SetUp();
    }
    void TearDown() override {
        test::WindowTest::TearDown();
        // The delay is not tied to one window, so it goes back to 300 ms; otherwise later tests in
        // the same program would run with the short one.
        ui::set_scripts_debounce(300ms);
    }
    fs::path scripts() const { return home_.config_dir() / "scripts"; }
    fs::path plugins() const { return home_.config_dir() / "plugins"; }
    // Writes a script under its file name, replacing one that is there, and returns its path. With
    // executable left true, "cat\n" becomes "#!/bin/sh\ncat\n" with mode 0755; with false, the
    // text is written untouched with mode 0644. The stream is a temporary that closes at the end
    // of its statement, so the file is complete before its mode is set and before a run starts it;
    // Linux refuses to execute a file still open for writing.
    fs::path script(const std::string& name, const std::string& text, bool executable = true) {
        fs::create_directories(scripts());
        const fs::path path = scripts() / name;
        // An executable file is started as it is: the system needs its "#!".
        std::ofstream(path, std::ios::binary)
            << (executable && !text.starts_with("#!") ? "#!/bin/sh\n" : "") << text;
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    // The folder name and the name inside the manifest are separate things: messages speak of the
    // folder, menus and run targets use the manifest's name when it has one. Calling this again
    // for the same folder overwrites its plugin.toml, which is how a test edits a manifest.
    fs::path plugin(const std::string& folder, const std::string& manifest) {
        fs::create_directories(plugins() / folder);
        std::ofstream(plugins() / folder / "plugin.toml", std::ios::binary) << manifest;
        return plugins() / folder;
    }
    // Goes straight to the rebuild instead of waiting for the folder watch and its delay, so the
    // menu and the shortcuts can be checked on the next line.
    void rebuild() { ui::rebuild_scripts_menus(window_.get()); }
    // The label owns the text it hands out; the copy made here stays valid when the next status
    // message replaces it.
    std::string message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    // The section's items: labels, submenus as "label[items]".
    static std::string describe(GMenuModel* menu) {
        // Calls itself for a submenu: an item "Zed" whose submenu holds "Three" comes out as
        // "Zed[Three]", and items on one level are joined by ", ".
        std::string out;
        for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
            char* label = nullptr;
            // The "s" format hands over a newly allocated string, freed below. An item without a
            // label leaves the pointer null and adds empty text.
            g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            if (!out.empty()) out += ", ";
            out += label ? label : "";
            g_free(label);
            // The link comes with a reference of its own, which has to be dropped after the
            // recursive call is done with the submenu.
            if (GMenuModel* sub = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SUBMENU)) {
                out += "[" + describe(sub) + "]";
                g_object_unref(sub);
            }
        }
        return out;
    }
    std::string section() { return describe(G_MENU_MODEL(ui::scripts_menu(window_.get()))); }
    // The target is a script's shown name, such as "Sort", or a plugin command as
    // "plugin/command", such as "wc/Count Words". The action is looked up on the window itself, so
    // its name has no "win." prefix here, unlike in accels(). The new variant is floating, and
    // activating the action takes it over.
    void run(const std::string& target) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "run-script",
                                       g_variant_new_string(target.c_str()));
    }
    std::string text(TessarinEditorView* view) { return editor::document_text(view); }
    // A missing output page gives "<no page>" instead of an empty string, so a failed comparison
    // tells a page that was not opened from one that is blank.
    std::string output_page_text() {
        GtkTextView* view = ui::output_text_view(window_);
        if (!view) return "<no page>";
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(gtk_text_view_get_buffer(view), &start, &end);
        return base::take_string(
            gtk_text_buffer_get_text(gtk_text_view_get_buffer(view), &start, &end, TRUE));
    }
    // Takes the action together with its target, as in "win.run-script::a", since each script is
    // the same action with another target. The strings come back in GTK's own spelling, so
    // expectations must be written that way and not as the script wrote them.
    std::vector<std::string> accels(const std::string& detailed) {
        std::vector<std::string> out;
        char** list = gtk_application_get_accels_for_action(gtk_app(), detailed.c_str());
        for (char** a = list; a && *a; ++a) out.emplace_back(*a);
        g_strfreev(list);
        return out;
    }
};

}  // namespace

TEST_F(ScriptsTest, TheSectionListsScriptsSortedThenPluginSubmenus) {
    EXPECT_EQ(section(), ui::NO_SCRIPTS_LABEL);
    // A plugin that loads but has no command adds no submenu, so the section still holds just its
    // placeholder.
    plugin("empty", "name = \"Empty\"\n");
    rebuild();
    EXPECT_EQ(section(), ui::NO_SCRIPTS_LABEL);
    script("beta.sh", "cat\n");
    script("Alpha.sh", "cat\n");
    script("gamma.sh", "cat\n");
    // Two plugins in different folders share the name "Aardvark": their commands end up in one
    // submenu, One from folder a and Two from folder b, instead of two submenus with the same
    // label.
    plugin("a", "name = \"Aardvark\"\n[[command]]\nname = \"One\"\nrun = \"cat\"\n");
    plugin("b", "name = \"Aardvark\"\n[[command]]\nname = \"Two\"\nrun = \"cat\"\n");
    plugin("c", "name = \"Zed\"\n[[command]]\nname = \"Three\"\nrun = \"cat\"\n");
    rebuild();
    EXPECT_EQ(section(), "Alpha, beta, gamma, Aardvark[One, Two], Zed[Three]");
    EXPECT_EQ(message(), "");
}

// Four scripts ask for shortcuts: a gets a free one, b asks for the same keys with the modifiers
// in another order, c wants one the program already uses, and d's is not a shortcut at all. That b
// is refused shows that the keys are compared, not the spelling.
TEST_F(ScriptsTest, ShortcutsAreGivenOnlyWhenFree) {
    script("a.sh", "# tessarin-shortcut: <Control><Alt>F11\ncat\n");
    script("b.sh", "# tessarin-shortcut: <Alt><Control>F11\ncat\n");
    script("c.sh", "# tessarin-shortcut: <Control>s\ncat\n");
    script("d.sh", "# tessarin-shortcut: <Bogus>\ncat\n");
    rebuild();
    EXPECT_EQ(accels("win.run-script::a"), (std::vector<std::string>{"<Control><Alt>F11"}));
    EXPECT_TRUE(accels("win.run-script::b").empty());
    EXPECT_TRUE(accels("win.run-script::c").empty());
    // Read right after the rebuild, because the word about d.sh comes later and takes the place of
    // this one. The refused shortcuts are quoted as the scripts spell them.
    EXPECT_EQ(message(), "Shortcuts taken already, so not given: b (<Alt><Control>F11), c (<Control>s)");
    // A key that is none is told as such.
    ASSERT_TRUE(test::run_until([&] {
        return message().find("tessarin-shortcut = \"<Bogus>\" (not a shortcut) in scripts/d.sh") !=
               std::string::npos;
    })) << message();
    // A shortcut the user gave another command in shortcuts.toml is taken too.
    std::ofstream(home_.config_dir() / "shortcuts.toml") << "\"win.find\" = [\"<Control><Alt>F11\"]\n";
    // Shortcuts from the user's file come before those of scripts, so a.sh loses the one it was
    // given in the first rebuild.
    rebuild();
    EXPECT_TRUE(accels("win.run-script::a").empty());
    // A plugin that does not load is reported instead.
    plugin("bad", "[[command]]\nname = \"x\"\n");
    rebuild();
    // The number in command[0] counts from zero, so this is the manifest's first command.
    EXPECT_EQ(message(), "Plugins not loaded: bad: command[0]: missing field `run`");
    // A removed script's shortcut goes with it.
    fs::remove(home_.config_dir() / "shortcuts.toml");
    rebuild();
    // With shortcuts.toml gone the script has its shortcut back. This must hold before a.sh is
    // deleted, or the empty list at the end could come from the clash instead of the deletion.
    ASSERT_FALSE(accels("win.run-script::a").empty());
    fs::remove(scripts() / "a.sh");
    rebuild();
    EXPECT_TRUE(accels("win.run-script::a").empty());
}

TEST_F(ScriptsTest, OpeningTheFoldersSeedsThemOnceAndTheMenuFollows) {
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-scripts-folder", nullptr);
    const fs::path example = scripts() / "sort-lines-example.sh";
    ASSERT_TRUE(fs::exists(example));
    // Comparing with the constant shows only that the file and the built-in text agree; the pinned
    // size also makes a change to the text itself fail here until the number is updated.
    EXPECT_EQ(test::read_file(example), ui::SCRIPTS_EXAMPLE);
    EXPECT_EQ(ui::SCRIPTS_EXAMPLE.size(), 1049u);
    struct stat st;
    ASSERT_EQ(::stat(example.c_str(), &st), 0);
    // The mask keeps the permission bits and leaves out the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Neither rebuild() nor a wait comes before this: the action has put the example in the menu
    // by the time it returns.
    EXPECT_EQ(section(), "Sort Lines (Example)");
    // The desktop's opener answers later.
    EXPECT_TRUE(test::run_until([&] {
        return message() ==
               "Scripts folder opened: every executable file in it is a command in Tools \u2192 Scripts";
    })) << message();
    // The example is deleted and another file put in the folder, so the second opening finds a
    // folder in use and must not bring the example back.
    fs::remove(example);
    script("kept.txt", "");
    // The first opening's message is still showing; without clearing it the wait for a non-empty
    // message would end at once.
    ui::show_status_message(window_.get(), "");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-scripts-folder", nullptr);
    EXPECT_FALSE(fs::exists(example));
    // Two openings answer in no set order: this one's answer comes first, so
    // it cannot stand in for the plugins folder's below.
    EXPECT_TRUE(test::run_until([&] { return !message().empty(); }));

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-plugins-folder", nullptr);
    EXPECT_EQ(test::read_file(plugins() / "README.md"), ui::PLUGINS_README);
    EXPECT_EQ(ui::PLUGINS_README.size(), 1059u);
    EXPECT_TRUE(test::run_until([&] {
        return message() ==
               "Plugins folder opened: each plugin is a folder in it with a plugin.toml (see its README.md)";
    })) << message();
    // The README's own example works as written.
    const std::string readme(ui::PLUGINS_README);
    const size_t from = readme.find("    name = \"JSON\"");
    const size_t to = readme.find("\n\n", from);
    std::string manifest;
    // The README shows the manifest indented by four spaces and followed by a blank line. Each
    // turn takes one line without its indent: a line of 17 characters gives substr(at + 4, 13).
    // The variable "to" is the line feed ending the last manifest line, so after that line "at" is
    // to + 1 and the loop ends. A blank line put inside the README's example would cut the
    // manifest short.
    for (size_t at = from; at < to;) {
        const size_t end = readme.find('\n', at);
        manifest += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    plugin("json", manifest);
    rebuild();
    EXPECT_EQ(section(), "JSON[Format JSON]");
    // The target starts with "JSON", the name in the manifest, although the folder is called
    // "json".
    EXPECT_EQ(accels("win.run-script::JSON/Format JSON"), (std::vector<std::string>{"<Control><Alt>j"}));
}

TEST_F(ScriptsTest, AFolderTheDesktopCannotOpenIsNotSaidToBeOpen) {
    // The test program's quiet opener of folders is taken away for this
    // test: nothing handles a folder, as on a desktop without a file manager.
    struct NoFolderOpener {
        std::filesystem::path list =
            std::filesystem::path(g_get_user_data_dir()) / "applications" / "mimeapps.list";
        // Members are initialised in the order they are declared, so list has to stay above saved,
        // which reads the file it names.
        std::string saved = test::read_file(list);
        static bool opener_present() {
            GAppInfo* info = g_app_info_get_default_for_type("inode/directory", FALSE);
            if (info) g_object_unref(info);
            return info != nullptr;
        }
        // Changing the file is not enough: GIO takes the new associations in a little later, so
        // the constructor waits until no default handler for folders is found.
        NoFolderOpener() {
            test::write_file(list, "[Removed Associations]\ninode/directory=tessarin-test-opener.desktop\n");
            EXPECT_TRUE(test::run_until([] { return !opener_present(); }));
        }
        // Runs however the test ends, also when an assertion returns early. It waits for the
        // opener to be back, so that the next test does not start while folders still have no
        // handler.
        ~NoFolderOpener() {
            test::write_file(list, saved);
            EXPECT_TRUE(test::run_until([] { return opener_present(); }));
        }
    } no_opener;
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-scripts-folder", nullptr);
    const auto [title, detail] = take_alert();
    EXPECT_EQ(title, "Could Not Open the Folder");
    // The part after the folder's path is the reason given for the failure; its wording is left
    // open here.
    EXPECT_TRUE(detail.starts_with(scripts().string() + ": ")) << detail;
    EXPECT_EQ(message(), "") << "no word of an opened folder";
}

TEST_F(ScriptsTest, AFolderThatCannotBeMadeIsSaid) {
    fs::create_directories(home_.config_dir());
    // A plain file takes the very path the scripts folder needs, so creating the folder fails
    // whatever rights the test runs with.
    std::ofstream(home_.config_dir() / "scripts") << "a file";
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-scripts-folder", nullptr);
    const auto [title, detail] = take_alert();
    EXPECT_EQ(title, "Scripts");
    EXPECT_TRUE(detail.starts_with((home_.config_dir() / "scripts").string() + " could not be made: "))
        << detail;
}

TEST_F(ScriptsTest, ABurstOfChangesIsOneRebuildAndDeletionsShow) {
    // Opening the folder creates it and leaves it watched. There is no rebuild() in this test, so
    // the menu can only follow through that watch.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-scripts-folder", nullptr);
    for (int i = 0; i < 10; ++i) script("s" + std::to_string(i) + ".sh", "cat\n");
    // The last script written is the one to wait for. The section is searched instead of compared
    // because the example script seeded by the opening is listed too.
    EXPECT_TRUE(test::run_until([&] { return section().find("s9") != std::string::npos; }));
    fs::remove(scripts() / "s9.sh");
    EXPECT_TRUE(test::run_until([&] { return section().find("s9") == std::string::npos; }));
}

// The runs build on each other: each starts from the text the previous one left, and waiting for
// its message makes sure it has ended before the next begins. A script without an output line uses
// the default, which replaces the input text.
TEST_F(ScriptsTest, OutputModesAndTheirMessages) {
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "b\na\nc");
    GtkTextBuffer* buffer = editor::text_buffer(view);
    script("sort.sh", "# tessarin-name: Sort\nsort\n");
    script("upper.sh",
           "# tessarin-name: Upper\n# tessarin-input: document\n# tessarin-output: document\n"
           "tr a-z A-Z\n");
    script("stamp.sh",
           "# tessarin-name: Stamp\n# tessarin-input: none\n# tessarin-output: insert\necho "
           "'<'$TESSARIN_LINE'>'\n");
    script("new.sh", "# tessarin-name: Fresh\n# tessarin-output: new\necho new text\n");
    script(
        "count.sh",
        "# tessarin-name: Count\n# tessarin-output: notice\nprintf '\\n  \\n%s lines\\nmore\\n' $(wc -l)\n");
    script("panel.sh", "# tessarin-name: Panel\n# tessarin-output: panel\necho on the page\n");
    script("clip.sh", "# tessarin-name: Clip\n# tessarin-output: clipboard\nprintf copied\n");
    script("quiet.sh", "# tessarin-name: Quiet\n# tessarin-output: nothing\necho ignored\n");
    rebuild();

    // The selection-less Replace takes the whole document; the sorted output
    // ends with a line feed the input did not have, which goes.
    run("Sort");
    ASSERT_TRUE(test::run_until([&] { return message() == "Sort done"; }));
    EXPECT_EQ(text(view), "a\nb\nc");
    // A single undo brings the whole text back, so the replacement has to be one step in the
    // history.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "undo", nullptr);
    EXPECT_EQ(text(view), "b\na\nc");

    run("Upper");
    ASSERT_TRUE(test::run_until([&] { return message() == "Upper done"; }));
    EXPECT_EQ(text(view), "B\nA\nC");

    GtkTextIter at;
    // GTK counts lines from zero and TESSARIN_LINE counts from one, so index 1 makes the script
    // print "<2>". The line feed that echo adds is not inserted, or "A" would have moved to a line
    // of its own.
    gtk_text_buffer_get_iter_at_line(buffer, &at, 1);
    gtk_text_buffer_place_cursor(buffer, &at);
    run("Stamp");
    ASSERT_TRUE(test::run_until([&] { return message() == "Stamp done"; }));
    EXPECT_EQ(text(view), "B\n<2>A\nC");

    run("Count");
    // The script prints an empty line, a line of spaces, "2 lines" and "more"; the notice is the
    // first line with something in it. The count is 2 because wc -l counts line feeds and the last
    // line has none.
    ASSERT_TRUE(test::run_until([&] { return message() == "2 lines"; }));
    run("Panel");
    ASSERT_TRUE(test::run_until([&] { return output_page_text() == "Panel\n\non the page\n"; }));
    run("Quiet");
    ASSERT_TRUE(test::run_until([&] { return message() == "Quiet done"; }));
    run("Clip");
    ASSERT_TRUE(test::run_until([&] { return message() == "Clip: copied"; }));
    // Notice, panel, nothing and clipboard have all run since the last comparison, and none of
    // them may touch the document.
    EXPECT_EQ(text(view), "B\n<2>A\nC");

    run("Fresh");
    // This run comes last because it makes another document the current one. The new document
    // keeps the line feed at the end of the output.
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* current = ui::current_view(window_.get());
        return current != view && text(current) == "new text\n";
    }));
}

TEST_F(ScriptsTest, TypingWhileAScriptRunsIsNeverOverwritten) {
    // Each script waits for the test before it prints.
    const fs::path gate = home_.work() / "gate";
    // Opening a named pipe blocks until its other end is opened too, so each script stays at its
    // read line until the test writes to the gate. The edit below is therefore made while the
    // script is running, without relying on timing.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    script("slow-sort.sh", "# tessarin-name: Slow Sort\nread go < \"" + gate.string() + "\"\nsort\n");
    script("slow-upper.sh",
           "# tessarin-name: Slow Upper\n# tessarin-input: document\n# tessarin-output: "
           "document\nread go < \"" +
               gate.string() + "\"\ntr a-z A-Z\n");
    rebuild();
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "b\na\nkeep\n");
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // The two offsets bound the text deleted before typing; when they are equal, the edit is an
    // insertion alone. In the first case "b\na" becomes "typed". In the second, offset 9 is the
    // end of the nine characters "b\na\nkeep\n", so "more" is added after them.
    struct Case {
        const char* script;
        int from, to;  // the edit made while it runs
        const char* typed;
        std::string output;
    };
    const Case cases[] = {
        // The selected words deleted and others typed in their place.
        {"Slow Sort", 0, 3, "typed", "a\nb"},
        // Typing outside the range is no reason to refuse a Replace, but a
        // document output would put the whole document over it.
        {"Slow Upper", 9, 9, "more", "B\nA\nKEEP\n"},
    };
    for (const Case& c : cases) {
        gtk_text_buffer_set_text(buffer, "b\na\nkeep\n", -1);
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_offset(buffer, &start, 0);
        gtk_text_buffer_get_iter_at_offset(buffer, &end, 3);
        gtk_text_buffer_select_range(buffer, &start, &end);
        run(c.script);
        gtk_text_buffer_get_iter_at_offset(buffer, &start, c.from);
        gtk_text_buffer_get_iter_at_offset(buffer, &end, c.to);
        // Deleting leaves start valid at the place of the deletion, so it can be used for the
        // insertion. An empty range deletes nothing.
        gtk_text_buffer_delete(buffer, &start, &end);
        gtk_text_buffer_insert(buffer, &start, c.typed, -1);
        // Taken after the edit and before the gate opens: this is exactly what the document must
        // still hold once the output has been refused.
        const std::string typed = text(view);
        test::write_file(gate, "go\n");
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert) << c.script;
        EXPECT_EQ(test::string_property(alert, "secondary-text"),
                  std::string(c.script) +
                      " was not applied: the text it was given changed while it ran. Its output is on the "
                      "Output page.");
        // Closed here so that the next case waits for an alert of its own.
        gtk_window_destroy(GTK_WINDOW(alert));
        EXPECT_EQ(text(view), typed) << c.script;
        // The output comes from the text handed over at the start, not from the edited one:
        // sorting "b\na" gives "a\nb", with the final line feed dropped because the input had
        // none.
        EXPECT_EQ(output_page_text(), std::string(c.script) + "\n\n" + c.output) << c.script;
    }
}

TEST_F(ScriptsTest, ANewDocumentsLanguageIsNamedInTheStatusBar) {
    script("new.sh", "# tessarin-name: Fresh\n# tessarin-output: new\necho 'int x;'\n");
    rebuild();
    TessarinEditorView* view = open_file(home_.work() / "a.c", "int y;\n");
    // The label belongs to the window's status bar, not to a document, so the same pointer is read
    // again after the new document has become the current one.
    GtkLabel* language = ui::language_label(ui::window_state(window_).status_bar);
    EXPECT_STREQ(gtk_label_get_text(language), "C");
    run("Fresh");
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* current = ui::current_view(window_.get());
        return current != view && text(current) == "int x;\n";
    }));
    EXPECT_EQ(editor::language_id(ui::current_view(window_.get())), "c");
    EXPECT_STREQ(gtk_label_get_text(language), "C");
}

// The first four commands end in an alert, the last two are refused with a status message. The
// document is compared after the alerts, since none of those runs may have put its output there.
TEST_F(ScriptsTest, FailuresLeaveTheDocumentAlone) {
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "keep\n");
    // The error output holds nothing but spaces, so the alert falls back to what was printed
    // normally. In errs.sh both have text, and the first error line that is not blank is preferred
    // to "out".
    script("fails.sh", "# tessarin-name: Fails\necho printed; echo '  ' >&2; exit 1\n");
    script("errs.sh", "# tessarin-name: Errs\necho out; echo '' >&2; echo bad news >&2; exit 4\n");
    // The shell's printf turns \351 into the single byte 0xE9, "é" in Latin-1 but an incomplete
    // sequence in UTF-8.
    script("latin.sh", "# tessarin-name: Latin\nprintf 'caf\\351'\n");
    script("for-py.sh", "# tessarin-name: Py only\n# tessarin-languages: python3, sh\ncat\n");
    // Without the executable bit, the program named in the "#!" line is what gets started, so the
    // alert names that program as well as the command.
    script("missing", "#!/no/such/interpreter\n", false);
    rebuild();

    run("Fails");
    EXPECT_EQ(take_alert(),
              std::make_pair(std::string("Script"), std::string("Fails failed (exit code 1): printed")));
    // What a failed script printed is still kept on the output page.
    EXPECT_EQ(output_page_text(), "Fails\n\nprinted\n");
    run("Errs");
    EXPECT_EQ(take_alert(),
              std::make_pair(std::string("Script"), std::string("Errs failed (exit code 4): bad news")));
    run("Latin");
    EXPECT_EQ(take_alert(),
              std::make_pair(std::string("Script"), std::string("Latin printed text that is not UTF-8")));
    run("missing");
    const auto [title, detail] = take_alert();
    EXPECT_TRUE(detail.starts_with("missing could not be run: /no/such/interpreter could not be run: "))
        << detail;
    EXPECT_EQ(text(view), "keep\n");

    run("Py only");
    // Read without waiting: the language is checked before anything starts, and doc.txt is neither
    // python3 nor sh. An unknown target is answered at once in the same way.
    EXPECT_EQ(message(), "Py only is for python3, sh documents");
    run("Gone");
    EXPECT_EQ(message(), "There is no script \u201cGone\u201d now");
}

TEST_F(ScriptsTest, ACommandWithAValueItDoesNotKnowIsNotRun) {
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "my precious text");
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The whole text is selected so that a command falling back to the default output would
    // replace it with a word count and be caught by the comparisons below.
    gtk_text_buffer_select_range(buffer, &start, &end);
    plugin("wc", "[[command]]\nname = \"Count Words\"\nrun = \"wc -w\"\noutput = \"notise\"\n");
    script("count.sh", "# tessarin-name: Count\n# tessarin-output: notise\nwc -w\n");
    // Without an output line the default stays.
    script("plain.sh", "# tessarin-name: Plain\ncat\n");
    rebuild();
    ASSERT_TRUE(test::run_until([&] {
        return message() ==
               "tessarin-output = \"notise\" (not a known output) in "
               "scripts/count.sh; command[0].output = \"notise\" (not a known output) in "
               "plugins/wc/plugin.toml: not understood, so passed over";
    })) << message();
    const struct {
        const char* target;
        const char* said;
    } cases[] = {
        {"wc/Count Words",
         "Count Words not run: plugins/wc/plugin.toml: command[0].output = \"notise\" (not a known output)"},
        {"Count", "Count not run: scripts/count.sh: tessarin-output = \"notise\" (not a known output)"},
    };
    for (const auto& c : cases) {
        run(c.target);
        EXPECT_EQ(message(), c.said);
        EXPECT_EQ(text(view), "my precious text");
    }
    // Shows that a script without an output line is not refused. Since cat gives back what it was
    // given, only the message tells that it ran.
    run("Plain");
    ASSERT_TRUE(test::run_until([&] { return message() == "Plain done"; }));
    EXPECT_EQ(text(view), "my precious text");
}

TEST_F(ScriptsTest, AManifestReadAgainSaysItsNewMistakesInTheStatusBar) {
    const std::string valid = "[[command]]\nname = \"Up\"\nrun = \"tr a-z A-Z\"\n";
    const std::string opened =
        "Plugins folder opened: each plugin is a folder in it with a plugin.toml (see its README.md)";
    // Read again by Open Plugins Folder, whose own word comes later.
    plugin("first", "versoin = 2\n" + valid);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-plugins-folder", nullptr);
    ASSERT_TRUE(test::run_until([&] { return message() == opened; })) << message();
    // The word about the opened folder must not be the last one: the mistake has to show after it.
    EXPECT_TRUE(test::run_until([&] {
        return message() ==
               "versoin (no such key) in plugins/first/plugin.toml: not understood, so passed over";
    })) << message();
    // Read again when it changes, inside its own folder.
    const std::string second = "[[command]]\nname = \"Second\"\nrun = \"cat\"\n";
    plugin("second", second);
    ASSERT_TRUE(test::run_until([&] { return section().find("Second") != std::string::npos; })) << section();
    // Only a file inside the plugin's own folder changes here and nothing asks for a rebuild, so
    // the watch has to reach into each plugin's folder, not just notice new folders.
    plugin("second", "naem = \"S\"\n" + second);
    EXPECT_TRUE(test::run_until([&] {
        return message() ==
               "naem (no such key) in plugins/second/plugin.toml: not understood, so passed over";
    })) << message();
}

TEST_F(ScriptsTest, ALanguageNoDocumentHasIsNamed) {
    // Just the unknown entries of a list are named: "pyhton3" and "shh" are reported, "python3"
    // and "sh" beside them are not, and c.sh, whose one language is known, is absent from the
    // message.
    plugin("langs", "[[command]]\nname = \"A\"\nrun = \"cat\"\nlanguages = [\"python3\", \"pyhton3\"]\n");
    script("b.sh", "# tessarin-name: B\n# tessarin-language: sh, shh\ncat\n");
    script("c.sh", "# tessarin-name: C\n# tessarin-language: c\ncat\n");
    rebuild();
    EXPECT_TRUE(test::run_until([&] {
        return message() ==
               "languages = \"pyhton3\" (no such language) in "
               "plugins/langs/plugin.toml; tessarin-language = \"shh\" (no such language) in scripts/b.sh: "
               "not understood, so passed over";
    })) << message();
}

TEST_F(ScriptsTest, ACommandWithAKeyItDoesNotKnowIsNotRun) {
    // A misspelt or misplaced output key would leave the default, which
    // replaces the selected text.
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "my precious text");
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    // Where the stray key stands decides how it is named: below the header it is
    // command[0].ouptut, while in the next plugin, above the header, it is a plain output of the
    // manifest. Either one keeps the command from running.
    plugin("misspelt", "[[command]]\nname = \"Count Words\"\nrun = \"wc -w\"\nouptut = \"notice\"\n");
    plugin("above", "output = \"notice\"\n[[command]]\nname = \"Count Words\"\nrun = \"wc -w\"\n");
    script("count.sh", "# tessarin-name: Count\n# tessarin-ouput: notice\nwc -w\n");
    rebuild();
    ASSERT_TRUE(test::run_until([&] {
        // Looks for each mistake on its own, so the order in which they are joined is not fixed by
        // this test.
        const std::string said = message();
        return said.find("tessarin-ouput (no such key) in scripts/count.sh") != std::string::npos &&
               said.find("command[0].ouptut (no such key) in plugins/misspelt/plugin.toml") !=
                   std::string::npos &&
               said.find("output (no such key) in plugins/above/plugin.toml") != std::string::npos;
    })) << message();
    const struct {
        const char* target;
        const char* said;
    } cases[] = {
        {"misspelt/Count Words",
         "Count Words not run: plugins/misspelt/plugin.toml: command[0].ouptut (no such key)"},
        {"above/Count Words", "Count Words not run: plugins/above/plugin.toml: output (no such key)"},
        {"Count", "Count not run: scripts/count.sh: tessarin-ouput (no such key)"},
    };
    for (const auto& c : cases) {
        run(c.target);
        EXPECT_EQ(message(), c.said);
        EXPECT_EQ(text(view), "my precious text");
    }
}

TEST_F(ScriptsTest, RunsAfterSavingAreQuiet) {
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "one two\n");
    // The save works on "zero one two", so the count is 3; tr removes the padding some versions of
    // wc print. The script names no output, yet its result goes to the status bar and the document
    // keeps its text, unlike a run from the menu.
    script("wc.sh", "# tessarin-name: Words\n# tessarin-on: save\nwc -w | tr -d ' '\n");
    script("bad.sh", "# tessarin-name: Bad\n# tessarin-on: save\n# tessarin-output: nothing\nexit 2\n");
    rebuild();
    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view), "zero ", -1);
    ASSERT_TRUE(ui::save_document(tabs_, view, home_.work() / "doc.txt"));
    // Both run; the failure is a status message, never an alert.
    ASSERT_TRUE(test::run_until([&] { return message() == "Bad failed (exit code 2)" || message() == "3"; }));
    // Either script may finish first and the later message replaces the earlier one, so the wait
    // above accepts both. This lets what is still going on settle before looking for an alert.
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(wait_for_alert(0ms), nullptr);
    EXPECT_EQ(text(view), "zero one two\n");

    // Saving a script runs none.
    TessarinEditorView* own = open_file(scripts() / "notes.sh", "echo\n");
    ui::show_status_message(window_.get(), "before");
    ASSERT_TRUE(ui::save_document(tabs_, own, scripts() / "notes.sh"));
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(message(), "before");
}

TEST_F(ScriptsTest, APythonInTheDocumentsFolderIsNotRunThroughARelativePath) {
    const fs::path folder = home_.work() / "cloned";
    fs::create_directories(folder);
    const fs::path marker = home_.work() / "marker";
    std::ofstream(folder / "python3") << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    ::chmod((folder / "python3").c_str(), 0755);
    open_file(folder / "doc.txt", "x\n");
    script(
        "py",
        "#!/usr/bin/env python3\n# tessarin-name: Py\n# tessarin-output: notice\nimport sys\nprint('ran')\n",
        false);
    rebuild();
    const char* old_path = g_getenv("PATH");
    // Copied before PATH is changed, because setting a variable can make the pointer from g_getenv
    // invalid.
    const std::string kept = old_path ? old_path : "";
    // An empty entry in PATH means the current folder, so ":/usr/bin" looks there first. If the
    // script runs in the document's folder, env would then find the python3 placed there.
    g_setenv("PATH", (":" + kept).c_str(), TRUE);
    run("Py");
    // The result is kept and PATH put back before anything is checked, so the altered value lasts
    // no longer than the wait.
    const bool done = test::run_until([&] { return message() == "ran"; });
    g_setenv("PATH", kept.c_str(), TRUE);
    EXPECT_TRUE(done) << message();
    // The message shows that a real python3 ran the script; the absent marker shows that the one
    // beside the document did not.
    EXPECT_FALSE(fs::exists(marker));
}
