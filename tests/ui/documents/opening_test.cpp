#include "ui/documents/opening.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/executor.h"
#include "base/gobject.h"
#include "config/recent_files.h"
#include "ui/window/banner_probe.h"
#include "ui/remote/remote_openers.h"
#include "editor/view/view_parts.h"
#include "editor/documents/drafts.h"
#include "editor/view/large_text.h"
#include "editor/view/navigation.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "support/hostile_editorconfig.h"
#include "support/log_capture.h"
#include "ui/documents/editorconfig_lookup.h"
#include "ui/window/main_window.h"
#include "ui/documents/saving.h"
#include "ui/window/services.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "ui/documents/watch.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::banner_buttons;
using test::banner_shown;
using test::banner_text;
using test::open_message_dialogs;
using test::string_property;

namespace {

class OpeningTest : public test::WindowTest {
protected:
    fs::path file(const std::string& name, std::string_view content) {
        fs::path path = home_.work() / name;
        test::write_file(path, content);
        return path;
    }
    std::vector<base::Ref<TessarinEditorView>> views() { return ui::views(tabs_); }
    // The list once the application's writer is done with it.
    std::vector<fs::path> recent() {
        ui::Services* services = ui::services(G_APPLICATION(gtk_app()));
        EXPECT_TRUE(services && test::run_until([&] { return !services->recent_files->busy(); }));
        return config::load_recent_files().files;
    }
};

}  // namespace

TEST_F(OpeningTest, LocalFileReplacesTheUntouchedUntitledTabAndRecordsEverything) {
    fs::path path = file("main.c", "int main() {\n    return 0;\n}\n");
    ui::open_path(window_, path);

    auto all = views();
    ASSERT_EQ(all.size(), 1u);
    TessarinEditorView* view = all[0].get();
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(view)), "main.c");
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(view)), path);
    auto& s = editor::indentation_inputs(view);
    auto& doc = editor::document(view);
    EXPECT_EQ(doc.file_path, path);
    EXPECT_EQ(editor::document_text(view), "int main() {\n    return 0;\n}\n");
    EXPECT_FALSE(gtk_text_buffer_get_modified(editor::text_buffer(view)));
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(editor::text_buffer(view)));
    EXPECT_EQ(editor::cursor_line_column(view), std::make_pair(1u, 1u));
    ASSERT_TRUE(doc.disk_state);
    EXPECT_EQ(doc.disk_state->hash, text::content_hash(test::read_file(path)));
    EXPECT_TRUE(doc.disk_state->mtime_ns);
    EXPECT_EQ(ui::watched_path(view), path);
    EXPECT_EQ(editor::language_id(view), "c");
    EXPECT_EQ(doc.language_name, "C");
    EXPECT_EQ(s.detected_indent, (text::DetectedIndent{false, 4u}));
    EXPECT_FALSE(doc.load_warning);
    EXPECT_FALSE(banner_shown(view));
    EXPECT_EQ(recent(), std::vector<fs::path>{path});

    // The same path again selects the tab and makes no second view.
    ui::new_untitled_view(tabs_);
    EXPECT_NE(ui::current_view(tabs_), view);
    ui::open_path(window_, path);
    EXPECT_EQ(views().size(), 2u);
    EXPECT_EQ(ui::current_view(tabs_), view);
}

TEST_F(OpeningTest, MissingFileAlertsWithTheSystemTextAndStillEntersTheRecentFiles) {
    test::LogCapture logs;
    fs::path path = home_.work() / "nope.txt";
    ui::open_path(window_, path);

    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Could not open \u201cnope.txt\u201d");
    EXPECT_EQ(string_property(dialogs[0], "secondary-text"), "No such file or directory (os error 2)");
    // Only the untouched untitled tab the window started with.
    auto all = views();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(ui::path_of(tabs_, GTK_WIDGET(all[0].get())));
    EXPECT_EQ(recent(), std::vector<fs::path>{path});
}

TEST_F(OpeningTest, BinaryFileIsRefusedWithoutATab) {
    fs::path path = file("blob.bin", std::string("abc\0def", 7));
    ui::open_path(window_, path);
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Could not open \u201cblob.bin\u201d");
    EXPECT_EQ(string_property(dialogs[0], "secondary-text"),
              "This appears to be a binary file, not text, so Tessarin cannot open it without damaging it.");
    EXPECT_EQ(views().size(), 1u);
}

TEST_F(OpeningTest, FifoAndDeviceAreRefusedWithAnAlertAndTheWindowStaysUsable) {
    fs::path fifo = home_.work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        const char* name;
    } cases[] = {{fifo, "pipe"}, {"/dev/zero", "zero"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ui::open_path(window_, c.path);
        auto dialogs = open_message_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(string_property(dialogs[0], "text"), fmt::format("Could not open \u201c{}\u201d", c.name));
        EXPECT_EQ(string_property(dialogs[0], "secondary-text"),
                  fmt::format("\u201c{}\u201d is not a regular file", c.name));
        gtk_window_destroy(GTK_WINDOW(dialogs[0]));
        test::run_until([] { return open_message_dialogs().empty(); });
        EXPECT_EQ(views().size(), 1u);
    }
    fs::path after = file("after.txt", "text\n");
    ui::open_path(window_, after);
    ASSERT_EQ(views().size(), 1u);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(views()[0].get())), after);
    EXPECT_EQ(editor::document_text(views()[0].get()), "text\n");
}

TEST_F(OpeningTest, FileNameThatIsNotUtf8IsTitledUnknownAndAlertedWithReplacement) {
    fs::path good = home_.work() / "caf\xe9.txt";
    test::write_file(good, "x\n");
    ui::open_path(window_, good);
    ASSERT_EQ(views().size(), 1u);
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(views()[0].get())), "Unknown");

    ui::open_path(window_, home_.work() / "gone\xff.txt");
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Could not open \u201cgone\uFFFD.txt\u201d");
}

TEST_F(OpeningTest, FolderBecomesTheSidebarRootAndProjectFilesOpenNoTab) {
    fs::create_directories(home_.work() / "folder");
    ui::open_path(window_, home_.work() / "folder");
    EXPECT_EQ(ui::root_folder(ui::window_state(window_).sidebar), home_.work() / "folder");

    fs::path project = file("site.tessarin-project", "{}");
    ui::open_path(window_, project);
    // A file whose only dot is its first character has no extension: text.
    fs::path hidden = file(".tessarin-project", "plain\n");
    ui::open_path(window_, hidden);

    auto all = views();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(all[0].get())), hidden);
    EXPECT_EQ(recent(), std::vector<fs::path>{hidden});
}

TEST_F(OpeningTest, OpenAtLineMovesTheCursorOfTheOpenedFile) {
    fs::path path = file("lines.txt", "a\nb\nc\nd\n");
    ui::open_path_at_line(window_, path, 3);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    EXPECT_EQ(editor::cursor_line_column(view).first, 3u);
}

TEST_F(OpeningTest, LoadWarningBannerNamesTheMostFrequentEndingAndOkHidesIt) {
    fs::path path = file("mixed.txt", "a\r\nb\r\nc\n");
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    ASSERT_TRUE(banner_shown(view));
    EXPECT_EQ(
        banner_text(view),
        "This file mixes line endings. Saving will make them all CRLF; to use a different ending, choose "
        "one from Document \u25b8 Line Endings.");
    ASSERT_EQ(banner_buttons(view), std::vector<std::string>{"OK"});
    GtkWidget* ok = gtk_widget_get_first_child(GTK_WIDGET(editor::view_state(view).banner->buttons));
    g_signal_emit_by_name(ok, "clicked");
    EXPECT_FALSE(banner_shown(view));
}

TEST_F(OpeningTest, MixedEndingsWithAnUnusualFormSayBothAndAutoSaveLeavesTheFile) {
    // In Shift_JIS, ED 40 reads as a character that is written back as FA 5C.
    const std::string bytes = "\xED\x40\r\n\n";
    fs::path path = file("sjis.txt", bytes);
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    ui::reopen_with_encoding(view, window_, text::Encoding::ShiftJis);
    auto& s = editor::document(view);
    EXPECT_EQ(s.load_warning, text::LoadWarning::MixedLineEndingsAndUnusualForm);
    ASSERT_TRUE(banner_shown(view));
    EXPECT_EQ(banner_text(view),
              "This file mixes line endings. Saving will make them all LF; to use a different ending, choose "
              "one from Document \u25b8 Line Endings. Some characters in this file are stored in an unusual "
              "form of Shift_JIS, so saving it will change those bytes.");

    test::type_at_end(view, "x");
    ui::auto_save_documents(tabs_);
    EXPECT_EQ(test::read_file(path), bytes);
    EXPECT_TRUE(editor::is_modified(view));
}

TEST_F(OpeningTest, EmptyFileTakesTheEditorConfigFormatAndAFileWithTextKeepsItsOwn) {
    test::write_file(home_.work() / ".editorconfig",
                     "root = true\n[*]\ncharset = utf-16le\nend_of_line = crlf\n");
    fs::path empty = file("empty.txt", "");
    fs::path full = file("full.txt", "text\n");
    ui::open_path(window_, empty);
    ui::open_path(window_, full);
    auto all = views();
    ASSERT_EQ(all.size(), 2u);
    // The properties arrive from a worker after the open.
    EXPECT_TRUE(test::run_until(
        [&] { return editor::indentation_inputs(all[0].get()).editorconfig.line_ending.has_value(); }));
    EXPECT_TRUE(test::run_until(
        [&] { return editor::indentation_inputs(all[1].get()).editorconfig.line_ending.has_value(); }));
    EXPECT_EQ(editor::document(all[0].get()).text_format,
              (text::TextFormat{text::Encoding::Utf16Le, text::LineEnding::Crlf, true}));
    EXPECT_EQ(editor::document(all[1].get()).text_format,
              (text::TextFormat{text::Encoding::Utf8, text::LineEnding::Lf, false}));
}

TEST_F(OpeningTest, AHostileEditorConfigIsSkippedAndTheDocumentOpensWithoutWaitingForIt) {
    // Refused by the limits at once; without them the reader would take
    // seconds, and the documents open meanwhile without its properties.
    auto lookups = ui::editorconfig_lookups(GTK_WIDGET(window_.get()));
    const text::EditorConfigLookupSettings usual = lookups->settings();
    text::EditorConfigLookupSettings unlimited = usual;
    unlimited.limits = text::UNLIMITED_EDITORCONFIG;
    const fs::path root = home_.work() / "hostile";
    const fs::path path = test::plant_hostile_editorconfig(root);
    const fs::path other = path.parent_path() / "other.txt";
    test::write_file(path, "text\n");
    test::write_file(other, "more\n");
    const std::string prefix = "Ignoring .editorconfig settings for ";
    struct Case {
        const char* name;
        text::EditorConfigLookupSettings settings;
        std::vector<std::string> warnings;
    } cases[] = {
        {"with the limits",
         usual,
         {prefix + path.string() + ": " + (root / ".editorconfig").string() +
              ": the section on line 2 chains 30 wildcards, more than the 8 read",
          prefix + other.string() + ": " + (root / ".editorconfig").string() +
              ": the section on line 2 chains 30 wildcards, more than the 8 read"}},
        // Still reading when the documents are open: nothing to say yet.
        {"without the limits", unlimited, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookups->set_settings(c.settings);
        for (auto& view : views()) ui::remove_view(tabs_, GTK_WIDGET(view.get()));
        test::LogCapture capture;
        ui::open_path(window_, path);
        ui::open_path(window_, other);
        auto all = views();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(editor::document_text(all[0].get()), "text\n");
        EXPECT_EQ(editor::document_text(all[1].get()), "more\n");
        EXPECT_EQ(editor::indentation_inputs(all[0].get()).editorconfig, text::EditorConfigProperties{});
        if (!c.warnings.empty()) {
            EXPECT_TRUE(test::run_until([&] {
                return capture.messages(spdlog::level::warn, "tessarin::text::editorconfig").size() >=
                       c.warnings.size();
            }));
        }
        EXPECT_EQ(capture.messages(spdlog::level::warn, "tessarin::text::editorconfig"), c.warnings);
        EXPECT_EQ(editor::indentation_inputs(all[0].get()).editorconfig, text::EditorConfigProperties{});
    }
    lookups->set_settings(usual);
}

TEST_F(OpeningTest, UntitledTitlesTakeTheFirstFreeNumberAndFilesDoNotCount) {
    // The window starts with "Untitled".
    TessarinEditorView* second = ui::new_untitled_view(tabs_);
    TessarinEditorView* third = ui::new_untitled_view(tabs_);
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(second)), "Untitled 2");
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(third)), "Untitled 3");
    ui::remove_view(tabs_, GTK_WIDGET(second));
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(ui::new_untitled_view(tabs_))), "Untitled 2");

    // A file whose name looks untitled takes no number.
    fs::path path = file("Untitled 4", "x");
    ui::open_path(window_, path);
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(ui::new_untitled_view(tabs_))), "Untitled 4");
}

TEST_F(OpeningTest, SetLoadedTextRefusesTextTheBufferCannotHoldWhole) {
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(ui::set_loaded_text(view, "fine\n"));
    EXPECT_EQ(editor::document_text(view), "fine\n");
    // Not UTF-8: GTK inserts nothing, and the buffer is left empty.
    g_test_expect_message("Gtk", G_LOG_LEVEL_CRITICAL, "*");
    auto loaded = ui::set_loaded_text(view, "bad \xff\n");
    g_test_assert_expected_messages();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "The file could not be loaded completely, so it was not opened.");
    EXPECT_EQ(editor::document_text(view), "");
}

TEST_F(OpeningTest, DocumentPathOfAnUntitledViewSaysSo) {
    auto path = ui::document_path(ui::current_view(tabs_));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "This document has not been saved to a file yet.");
}

TEST_F(OpeningTest, DropsOpenRegularFilesOnly) {
    fs::create_directories(home_.work() / "dir");
    fs::path path = file("dropped.txt", "d\n");
    auto folder = base::adopt_ref(g_file_new_for_path((home_.work() / "dir").c_str()));
    auto regular = base::adopt_ref(g_file_new_for_path(path.c_str()));

    EXPECT_FALSE(ui::on_drop_file(window_, folder.get()));
    EXPECT_FALSE(ui::path_of(tabs_, GTK_WIDGET(views()[0].get())));

    GSList* list = g_slist_append(nullptr, folder.get());
    list = g_slist_append(list, regular.get());
    GdkFileList* files = gdk_file_list_new_from_list(list);
    g_slist_free(list);
    EXPECT_TRUE(ui::on_drop_file_list(window_, files));
    g_boxed_free(GDK_TYPE_FILE_LIST, files);
    ASSERT_EQ(views().size(), 1u);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(views()[0].get())), path);

    GFile* folder_only[] = {folder.get()};
    GdkFileList* only_folder = gdk_file_list_new_from_array(folder_only, 1);
    EXPECT_TRUE(ui::on_drop_file_list(window_, only_folder));
    g_boxed_free(GDK_TYPE_FILE_LIST, only_folder);
    EXPECT_EQ(views().size(), 1u);
}

TEST_F(OpeningTest, CopyOfARemoteDocumentGoesToItsLocationAndAShortCopyPathOpensLocally) {
    const fs::path copies = ui::remote_copies_dir();
    EXPECT_EQ(copies, home_.cache_dir() / "remote");
    test::LogCapture logs;
    ui::open_path(window_, copies / "sftp" / "host" / "a.txt");
    EXPECT_EQ(views().size(), 1u);
    EXPECT_TRUE(recent().empty());

    fs::path short_copy = copies / "sftp" / "host";
    test::write_file(short_copy, "local\n");
    ui::open_path(window_, short_copy);
    ASSERT_EQ(views().size(), 1u);
    EXPECT_EQ(ui::path_of(tabs_, GTK_WIDGET(views()[0].get())), short_copy);
}

TEST_F(OpeningTest, RecentFilesMenuFollowsTheFile) {
    GMenu* menu = ui::window_state(window_).recent_files_menu.get();
    ASSERT_TRUE(menu);
    ui::rebuild_recent_files_menu(window_);
    ASSERT_TRUE(test::run_until_quiet());
    ASSERT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(menu)), 1);
    char* label = nullptr;
    g_menu_model_get_item_attribute(G_MENU_MODEL(menu), 0, "label", "s", &label);
    EXPECT_EQ(base::take_string(label), "No Recent Files");
    // Greyed out: its action is one the window does not have.
    char* action = nullptr;
    ASSERT_TRUE(g_menu_model_get_item_attribute(G_MENU_MODEL(menu), 0, "action", "s", &action));
    const std::string action_name = base::take_string(action);
    ASSERT_TRUE(action_name.starts_with("win."));
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(window_.get()), action_name.substr(4).c_str()));

    fs::path a = file("a.txt", "a\n");
    fs::path b = file("b.txt", "b\n");
    ui::open_path(window_, a);
    ui::open_path(window_, b);
    // The submenus follow once the list is written.
    ASSERT_TRUE(test::run_until([&] { return g_menu_model_get_n_items(G_MENU_MODEL(menu)) == 3; }));
    // Two files, then the section with "Clear Recent Files".
    ASSERT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(menu)), 3);
    g_menu_model_get_item_attribute(G_MENU_MODEL(menu), 0, "label", "s", &label);
    EXPECT_EQ(base::take_string(label), "b.txt");
    g_menu_model_get_item_attribute(G_MENU_MODEL(menu), 1, "action", "s", &action);
    EXPECT_EQ(base::take_string(action), "win.recent-file-1");
    auto section = base::adopt_ref(g_menu_model_get_item_link(G_MENU_MODEL(menu), 2, G_MENU_LINK_SECTION));
    ASSERT_TRUE(section);
    g_menu_model_get_item_attribute(section.get(), 0, "label", "s", &label);
    EXPECT_EQ(base::take_string(label), "Clear Recent Files");

    // A recent file that is gone is logged, not opened, not removed.
    fs::remove(a);
    test::LogCapture logs;
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "recent-file-1", nullptr);
    auto warnings = logs.at_least(spdlog::level::warn, "tessarin::ui::documents::opening");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Recent file no longer exists: " + a.string());
    EXPECT_EQ(recent(), (std::vector<fs::path>{b, a}));

    ui::clear_recent_files(window_);
    EXPECT_TRUE(recent().empty());
    EXPECT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(menu)), 1);
}

// --- Large files, read in pieces -------------------------------------------------

TEST(LoadPieces, CutsAfterLineEndsAndOnlyTheFirstPieceCutsALongLine) {
    struct Case {
        const char* name;
        std::string text;
        size_t from, piece, first_line;
        bool first;
        size_t cut;
    };
    const Case cases[] = {
        {"what fits is one piece", "ab\ncd", 0, 5, 2, true, 5},
        {"after the last line feed", "ab\ncd\nef\ngh", 0, 7, 2, true, 6},
        {"never between CR and LF", "ab\r\ncd\r\nef", 0, 7, 2, false, 4},
        {"a lone CR ends a line", "ab\rcdefgh", 0, 5, 2, false, 3},
        {"from the middle", "ab\ncd\nef\ngh\n", 3, 4, 2, false, 6},
        {"a later piece takes a long line whole", "abcdefgh\nij", 0, 4, 2, false, 9},
        {"a long line without an end", "abcdefghij", 0, 4, 2, false, 10},
        {"the first piece cuts a long line", "abcdefgh\nij", 0, 6, 3, true, 3},
        {"not inside a character", "a\u00e9\u00e9\u00e9\u00e9\n", 0, 6, 2, true, 1},
        {"not between CR and LF when cutting a line", "ab\r\ncdefgh", 0, 2, 3, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::next_load_cut(c.text, c.from, c.piece, c.first_line, c.first), c.cut);
    }
}

// GTK takes at most INT_MAX bytes at once; the same arithmetic with a small
// bound stands for a line or a piece size beyond 2 GiB.
TEST(LoadPieces, NoPieceIsLongerThanTheBufferTakesAtOnce) {
    struct Case {
        const char* name;
        std::string text;
        size_t from, piece, most;
        bool first;
        size_t cut;
    };
    const Case cases[] = {
        {"a long line is cut at the bound", "abcdefghij", 0, 2, 4, false, 4},
        {"a long line ending before the bound is whole", "abc\ndefgh", 0, 2, 6, false, 4},
        {"a line ending just at the bound is whole", "abcd\nefgh", 0, 2, 5, false, 5},
        {"the bound inside a character backs off", "ab\u00e9\u00e9\u00e9", 0, 2, 3, false, 2},
        {"the bound between CR and LF backs off", "abcd\r\nef", 0, 2, 5, false, 4},
        {"a piece size beyond the bound", "abcdefgh", 0, 100, 3, false, 3},
        {"the bound counts from the piece's start", "abcdefghij", 5, 1, 3, false, 8},
        {"what is left within the bound is whole", "abcdefgh", 6, 1, 3, false, 8},
        {"the first piece too", "abcdefghij", 0, 100, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t cut = ui::next_load_cut(c.text, c.from, c.piece, 100, c.first, c.most);
        EXPECT_EQ(cut, c.cut);
        EXPECT_LE(cut - c.from, c.most);
    }
}

TEST(LoadPieces, EachLaterPieceIsFittedToTheTimeTheLastOneTook) {
    struct Case {
        const char* name;
        size_t inserted;
        int64_t took_us;
        size_t most;
        size_t want;
    };
    const int64_t budget = ui::LOAD_PIECE_BUDGET_US;
    const size_t least = ui::MIN_LOAD_PIECE_BYTES;
    const Case cases[] = {
        {"a slow piece gives a smaller one", 64 << 10, 2 * budget, 512 << 10, 32 << 10},
        {"a quick one gives at most twice as much", 64 << 10, budget / 10, 512 << 10, 128 << 10},
        {"no time measured gives twice as much", 20 << 10, 0, 512 << 10, 40 << 10},
        {"never more than a piece", 400 << 10, 100, 512 << 10, 512 << 10},
        {"never less than the least", 64 << 10, 1'000'000, 512 << 10, least},
        {"pieces set smaller than the least stay as set", 16, 1'000'000, 16, 16},
        {"a long line taken whole fits the next to it", 4 << 20, 4 * budget, 512 << 10, 512 << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::next_piece_bytes(c.inserted, c.took_us, c.most), c.want);
    }
}

// However large the pieces, the first is a screen's worth, so the first
// screen of a large file comes as soon as that of a small one.
TEST_F(OpeningTest, TheFirstPieceOfALargeFileIsAScreenNotAShareOfTheFile) {
    ui::set_load_piece_bytes(tabs_, 8 << 20, ui::FIRST_LINE_BYTES);
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path path = file("large.txt", text);
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::find_open_view(tabs_, path);
    ASSERT_TRUE(view);
    EXPECT_TRUE(ui::is_loading(view));
    const std::string part = editor::document_text(view);
    EXPECT_FALSE(part.empty());
    EXPECT_LE(part.size(), ui::FIRST_PIECE_BYTES);
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(view); }));
    EXPECT_EQ(editor::document_text(view), text);
}

// A line with nowhere to wrap, with a line after it, comes in a piece of its
// own, and the view lays out what it shows between two pieces: the line is
// in short parts from the turn it goes in, or the toolkit shapes it whole
// again for every row it wraps into (a minute for 200,000 characters).
TEST_F(OpeningTest, ALongWordReadInPiecesIsPartedBeforeTheViewLaysItOut) {
    std::string word;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = 0; word.size() < 100'000; i = (i * 31 + 7) % alphabet.size()) word += alphabet[i];
    const std::string text = "first line\n" + word + "\nlast line\n";
    const fs::path path = file("word.txt", text);
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::find_open_view(tabs_, path);
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // The longest stretch of the long line the toolkit would shape as one
    // run, at every turn of the main loop until the text is whole.
    int longest = 0;
    ASSERT_TRUE(test::run_until([&] {
        GtkTextTag* tag =
            gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "tessarin-layout-part");
        GtkTextIter at, end;
        gtk_text_buffer_get_iter_at_line(buffer, &at, 1);
        end = at;
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        int from = 0;
        while (tag && gtk_text_iter_forward_to_tag_toggle(&at, tag) && gtk_text_iter_compare(&at, &end) < 0) {
            longest = std::max(longest, gtk_text_iter_get_line_offset(&at) - from);
            from = gtk_text_iter_get_line_offset(&at);
        }
        longest = std::max(longest, gtk_text_iter_get_line_offset(&end) - from);
        return !ui::is_loading(view);
    }));
    EXPECT_EQ(editor::document_text(view), text);
    EXPECT_LE(longest, editor::UNBROKEN_PART_CHARS);
}

// A file in a language but too large to highlight opens as plain text and
// says so, read at once or on a worker; the language is never set on the
// way, which would start the highlighter over the first piece.
TEST_F(OpeningTest, AFileTooLargeToHighlightOpensAsPlainTextWithANote) {
    std::string text;
    while (text.size() <= editor::HIGHLIGHT_LIMIT_BYTES) text += "static int x = 1;\n";
    for (uint64_t background : {uint64_t(1) << 40, uint64_t(1000)}) {
        SCOPED_TRACE(background);
        ui::set_background_load_bytes(tabs_, background);
        const fs::path path = file(background == 1000 ? "worker.c" : "at_once.c", text);
        ui::open_path(window_, path);
        TessarinEditorView* view = ui::find_open_view(tabs_, path);
        ASSERT_TRUE(view);
        std::vector<std::string> notes;
        int language_changes = 0;
        auto listening = editor::document(view).language_changed.connect([&] { ++language_changes; });
        editor::set_status_hook(view, [&](const std::string& note) { notes.push_back(note); });
        // Four megabytes through the loader: the limit only stops a hang, and
        // a sanitizer build needs well over the usual ten seconds.
        ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(view) && !notes.empty(); }));
        EXPECT_EQ(editor::language_id(view), std::nullopt);
        EXPECT_EQ(editor::document(view).language_name, "Plain Text");
        EXPECT_EQ(language_changes, 0);
        EXPECT_EQ(notes, std::vector<std::string>{
                             "Shown as plain text: the document is too large to highlight quickly"});
    }
}

namespace {

class LargeFileTest : public OpeningTest {
protected:
    void SetUp() override {
        OpeningTest::SetUp();
        ui::set_load_piece_bytes(tabs_, 16, 8);
        // Every kind of line end, characters of several bytes, and a line
        // longer than a piece, all across the cuts.
        content_ = "first line\r\nsecond \u00e9\u00e8 line\nthird\rfourth \u65e5\u672c\u8a9e\n";
        for (int i = 0; i < 40; ++i) content_ += "line " + std::to_string(i) + " \U0001F600\r\n";
        content_ += std::string(100, 'x') + "\u00e9" + std::string(50, 'y') + "\nlast";
        // The buffer holds line feeds; the file's ending is recorded apart.
        for (size_t i = 0; i < content_.size(); ++i) {
            if (content_[i] != '\r')
                text_ += content_[i];
            else if (i + 1 == content_.size() || content_[i + 1] != '\n')
                text_ += '\n';
        }
    }
    TessarinEditorView* open_large() {
        path_ = file("large.txt", content_);
        ui::open_path(window_, path_);
        return ui::view_for_path(tabs_, path_);
    }
    bool loaded(TessarinEditorView* view) {
        return test::run_until([&] { return !ui::is_loading(view); });
    }
    static GtkTextBuffer* buffer(TessarinEditorView* view) { return editor::text_buffer(view); }

    std::string content_;
    std::string text_;
    fs::path path_;
};

}  // namespace

// The first piece is shown at once; the rest follows over later turns, and
// the document ends up as one read whole: same text and lines, cursor at the
// start, unmodified, nothing to undo, editable again.
TEST_F(LargeFileTest, ReadsInPiecesToTheDocumentReadWhole) {
    TessarinEditorView* view = open_large();
    ASSERT_TRUE(view);
    EXPECT_TRUE(ui::is_loading(view));
    const std::string part = editor::document_text(view);
    EXPECT_FALSE(part.empty());
    EXPECT_LT(part.size(), text_.size());
    EXPECT_EQ(text_.compare(0, part.size(), part), 0);
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view)));

    ASSERT_TRUE(loaded(view));
    EXPECT_EQ(editor::document_text(view), text_);
    auto whole = base::adopt_ref(gtk_text_buffer_new(nullptr));
    gtk_text_buffer_set_text(whole.get(), text_.data(), static_cast<int>(text_.size()));
    EXPECT_EQ(gtk_text_buffer_get_line_count(buffer(view)), gtk_text_buffer_get_line_count(whole.get()));
    EXPECT_FALSE(gtk_text_buffer_get_modified(buffer(view)));
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer(view)));
    EXPECT_EQ(editor::cursor_line_column(view), std::make_pair(1u, 1u));
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view)));
    auto& s = editor::document(view);
    ASSERT_TRUE(s.disk_state);
    EXPECT_EQ(s.disk_state->hash, text::content_hash(content_));
    EXPECT_EQ(s.text_format.line_ending, text::LineEnding::Crlf);
    EXPECT_EQ(s.load_warning, text::LoadWarning::MixedLineEndings);
}

// Until the text is whole it is neither changed, saved nor kept as a draft:
// each would act on part of the file as if it were all of it.
TEST_F(LargeFileTest, WhileReadingNoEditSaveOrDraftTouchesThePart) {
    TessarinEditorView* view = open_large();
    ASSERT_TRUE(view && ui::is_loading(view));
    std::vector<std::string> messages;
    editor::set_status_hook(view, [&](const std::string& text) { messages.push_back(text); });
    const std::string part = editor::document_text(view);
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer(view), &at);
    gtk_text_buffer_insert(buffer(view), &at, "edit ", -1);
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer(view), &a, &b);
    gtk_text_buffer_delete(buffer(view), &a, &b);
    EXPECT_EQ(editor::document_text(view), part);
    EXPECT_FALSE(messages.empty());
    // Nor does what the keys do in the view: typing, deleting, cutting.
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view).text_view);
    g_signal_emit_by_name(text, "insert-at-cursor", "typed");
    g_signal_emit_by_name(text, "backspace");
    g_signal_emit_by_name(text, "delete-from-cursor", GTK_DELETE_WORD_ENDS, 1);
    gtk_text_buffer_get_bounds(buffer(view), &a, &b);
    gtk_text_buffer_select_range(buffer(view), &a, &b);
    g_signal_emit_by_name(text, "cut-clipboard");
    EXPECT_EQ(editor::document_text(view), part);

    EXPECT_FALSE(ui::save_document(tabs_, view, path_));
    EXPECT_EQ(test::read_file(path_), content_);

    editor::set_draft_delay(view, 0);
    editor::set_modified(view, true);  // as choosing another encoding does
    editor::keep_draft(view);
    const fs::path drafts = home_.config_dir() / "drafts";
    EXPECT_TRUE(!fs::exists(drafts) || fs::is_empty(drafts));

    ASSERT_TRUE(loaded(view));
    EXPECT_EQ(editor::document_text(view), text_);
    EXPECT_TRUE(editor::is_modified(view)) << "the buffer's own modified flag is kept";
    // The draft held back is kept once the text is whole.
    EXPECT_TRUE(test::run_until([&] { return fs::exists(drafts) && !fs::is_empty(drafts); }));
    ASSERT_TRUE(editor::document(view).draft_id);
    auto draft = editor::parse_draft(test::read_file(*editor::draft_path(*editor::document(view).draft_id)));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, text_);
}

TEST_F(LargeFileTest, OpenAtALineGoesThereOnceTheLineIsIn) {
    path_ = file("large.txt", content_);
    ui::open_path_at_line(window_, path_, 40);
    TessarinEditorView* view = ui::view_for_path(tabs_, path_);
    ASSERT_TRUE(view);
    ASSERT_TRUE(loaded(view));
    EXPECT_EQ(editor::cursor_line_column(view).first, 40u);
}

// Replacing the text (a reload, a restored draft) ends the reading: the rest
// of the old file never follows the new text.
TEST_F(LargeFileTest, ReplacingTheTextEndsTheReading) {
    TessarinEditorView* view = open_large();
    ASSERT_TRUE(view && ui::is_loading(view));
    ui::replace_buffer_text(view, "replaced\n");
    EXPECT_FALSE(ui::is_loading(view));
    test::drain_main_context();
    EXPECT_EQ(editor::document_text(view), "replaced\n");
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view)));
}

// The document hears the end of a piecewise load once however it ends, and
// `loaded` only when the text went in whole.
TEST_F(LargeFileTest, TheDocumentHearsTheLoadEndOnceAndLoadedOnlyWhenWhole) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced while reading" : "read whole");
        TessarinEditorView* view = open_large();
        ASSERT_TRUE(view && ui::is_loading(view));
        std::vector<std::string> heard;
        editor::Document& document = editor::document(view);
        auto loading = document.loading_changed.connect(
            [&](bool on) { heard.push_back(on ? "loading" : "load ended"); });
        auto loaded_event = document.loaded.connect([&] { heard.push_back("loaded"); });
        if (replace) ui::replace_buffer_text(view, "replaced\n");
        ASSERT_TRUE(loaded(view));
        test::drain_main_context();
        const std::vector<std::string> expected = replace ? std::vector<std::string>{"load ended"}
                                                          : std::vector<std::string>{"load ended", "loaded"};
        EXPECT_EQ(heard, expected);
        ui::remove_view(tabs_, GTK_WIDGET(view));
        test::drain_main_context();
    }
}

// A reload puts a large text in as an open does, a piece per turn with the
// document read-only meanwhile, and ends where the user was: the same
// cursor line, unmodified, editable; Reload from Disk and a reload of a
// clean document changed on disk as one step Undo takes back, Reopen with
// Encoding as none.
TEST_F(LargeFileTest, AReloadOfALargeTextGoesInPiecesKeepingTheCursorLine) {
    enum class How { Reload, ChangedOnDisk, Reopen };
    const struct {
        const char* name;
        How how;
        bool undoable;
    } cases[] = {{"Reload from Disk", How::Reload, true},
                 {"changed on disk", How::ChangedOnDisk, true},
                 {"Reopen with Encoding", How::Reopen, false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessarinEditorView* view = open_large();
        ASSERT_TRUE(view && loaded(view));
        const std::string before = editor::document_text(view);
        const std::string fresh = "round " + std::to_string(++round) + "\n" + text_;
        test::write_file(path_, fresh);
        editor::place_cursor_at_line(view, 30);
        auto& document = editor::document(view);
        std::vector<std::string> heard;
        std::optional<size_t> first_piece;
        auto loading = document.loading_changed.connect([&](bool on) {
            heard.push_back(on ? "loading" : "load ended");
            if (on) first_piece = editor::document_text(view).size();
        });
        auto whole = document.loaded.connect([&] { heard.push_back("loaded"); });
        switch (c.how) {
            case How::Reload:
                ASSERT_TRUE(ui::reload_from_disk(view));
                // Undo is refused while the replacement goes in.
                ASSERT_TRUE(ui::is_loading(view));
                gtk_text_buffer_undo(buffer(view));
                break;
            case How::ChangedOnDisk: ui::check_file_on_disk(view); break;
            case How::Reopen: ui::reopen_with_encoding(view, window_, text::Encoding::Utf8); break;
        }
        ASSERT_TRUE(test::run_until([&] { return !heard.empty() && heard.back() == "loaded"; }));
        EXPECT_EQ(heard, (std::vector<std::string>{"loading", "load ended", "loaded"}));
        ASSERT_TRUE(first_piece);
        EXPECT_GT(*first_piece, 0u);
        EXPECT_LT(*first_piece, fresh.size());
        EXPECT_EQ(editor::document_text(view), fresh);
        EXPECT_EQ(editor::cursor_line_column(view).first, 30u);
        EXPECT_FALSE(editor::is_modified(view));
        EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view)));
        EXPECT_EQ(bool(gtk_text_buffer_get_can_undo(buffer(view))), c.undoable);
        if (c.undoable) {
            gtk_text_buffer_undo(buffer(view));
            EXPECT_EQ(editor::document_text(view), before);
            gtk_text_buffer_redo(buffer(view));
            EXPECT_EQ(editor::document_text(view), fresh);
        }
        ui::remove_view(tabs_, GTK_WIDGET(view));
        test::drain_main_context();
    }
}

// Closing the document while its reload is read by a worker, or while the
// new text goes in piece by piece, stops the reload: the view goes, no job
// is left running, no alert shows.
TEST_F(LargeFileTest, ClosingTheDocumentCancelsItsReload) {
    for (const bool on_worker : {true, false}) {
        SCOPED_TRACE(on_worker ? "while a worker reads" : "while the pieces go in");
        ui::set_background_load_bytes(tabs_, on_worker ? 100 : uint64_t(1) << 40);
        TessarinEditorView* view = open_large();
        ASSERT_TRUE(view && loaded(view));
        const std::string fresh = "changed\n" + text_;
        test::write_file(path_, fresh);
        ASSERT_TRUE(ui::reload_from_disk(view));
        EXPECT_TRUE(ui::is_loading(view));
        if (on_worker) {
            const char* shown =
                gtk_widget_get_tooltip_text(GTK_WIDGET(ui::tab_label_of(tabs_, GTK_WIDGET(view))));
            EXPECT_TRUE(shown && std::string_view(shown).starts_with("Loading… ")) << (shown ? shown : "");
            // The old text stays, read-only, until the new one is read.
            EXPECT_EQ(editor::document_text(view), text_);
        } else {
            EXPECT_LT(editor::document_text(view).size(), fresh.size());
        }
        base::WeakRef<TessarinEditorView> weak(view);
        ui::remove_view(tabs_, GTK_WIDGET(view));
        EXPECT_TRUE(test::run_until([&] { return !weak.lock(); }));
        EXPECT_TRUE(test::run_until_quiet());
        EXPECT_TRUE(test::open_message_dialogs().empty());
    }
}

TEST_F(LargeFileTest, ClosingTheTabWhileReadingLeavesNothingBehind) {
    TessarinEditorView* view = open_large();
    ASSERT_TRUE(view && ui::is_loading(view));
    base::WeakRef<TessarinEditorView> weak(view);
    ui::remove_view(tabs_, GTK_WIDGET(view));
    EXPECT_TRUE(test::run_until([&] { return !weak.lock(); }));
    test::drain_main_context();
}

TEST_F(OpeningTest, AFileReplacedWhileAWorkerReadsItIsReloaded) {
    ui::set_background_load_bytes(tabs_, 1000);
    std::string text;
    for (int i = 0; text.size() < (12u << 20); ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path path = file("replaced.txt", text);
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::find_open_view(tabs_, path);
    ASSERT_TRUE(view);
    GtkWidget* label = GTK_WIDGET(ui::tab_label_of(tabs_, GTK_WIDGET(view)));
    // Once the worker has read some of it, another program puts a new file
    // in its place.
    ASSERT_TRUE(test::run_until([&] {
        const char* shown = gtk_widget_get_tooltip_text(label);
        return !ui::is_loading(view) || (shown && std::string_view(shown) != "Loading… 0 %");
    }));
    const fs::path fresh = file("fresh.txt", "new text\n");
    fs::rename(fresh, path);
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "new text\n"; }));
    EXPECT_FALSE(ui::is_loading(view));
    EXPECT_FALSE(editor::is_modified(view));
}

TEST_F(OpeningTest, ALargeFileIsReadOnAWorkerWithProgressAndClosingItsTabStopsTheReading) {
    ui::set_background_load_bytes(tabs_, 1000);
    std::string text;
    for (int i = 0; text.size() < (2u << 20); ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path path = file("large.txt", text);
    ui::open_path(window_, path);
    // The tab is there at once, read-only, with its progress in the tooltip.
    TessarinEditorView* view = ui::find_open_view(tabs_, path);
    ASSERT_TRUE(view);
    EXPECT_TRUE(ui::is_loading(view));
    GtkWidget* label = GTK_WIDGET(ui::tab_label_of(tabs_, GTK_WIDGET(view)));
    const char* shown = gtk_widget_get_tooltip_text(label);
    const std::string tooltip = shown ? shown : "";
    EXPECT_TRUE(tooltip.starts_with("Loading… ")) << tooltip;
    ui::go_to_line_when_loaded(view, 1000, std::nullopt);
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(view); }));
    EXPECT_EQ(editor::document_text(view), text);
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_EQ(editor::cursor_line_column(view).first, 1000u);
    const char* shown_after = gtk_widget_get_tooltip_text(label);
    const std::string after = shown_after ? shown_after : "";
    EXPECT_FALSE(after.starts_with("Loading")) << after;

    // Closed while it loads: no alert, no tab, nothing left running.
    const fs::path other = file("other.txt", text);
    ui::open_path(window_, other);
    TessarinEditorView* closing = ui::find_open_view(tabs_, other);
    ASSERT_TRUE(closing);
    ui::remove_view(tabs_, GTK_WIDGET(closing));
    // The reading's own end, not an empty main loop: the first file's lines
    // are still laid out at idle priority, and draining all of that took
    // thousands of turns (minutes on two loaded cores).
    ASSERT_TRUE(test::run_until([] { return base::jobs_in_flight() == 0; }));
    EXPECT_FALSE(ui::find_open_view(tabs_, other));
    EXPECT_TRUE(test::open_message_dialogs().empty());

    // A file that cannot be opened gives the usual alert, and its tab goes.
    const fs::path binary = file("binary.bin", std::string(4096, '\0'));
    ui::open_path(window_, binary);
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    gtk_window_destroy(GTK_WINDOW(alert));
    EXPECT_FALSE(ui::find_open_view(tabs_, binary));
}

namespace {

// What a user and the window's features get from opening `path`, once it is
// read whole or refused: the alert, or the document and its tab.
std::string describe_open(TessarinMainWindow* window, ui::TabView* tabs, const fs::path& path) {
    ui::open_path(window, path);
    bool read = test::run_until([&] {
        TessarinEditorView* view = ui::find_open_view(tabs, path);
        return (view && !ui::is_loading(view)) || !open_message_dialogs().empty();
    });
    std::string out = read ? "" : "never read whole\n";
    for (auto* alert : open_message_dialogs()) {
        out += fmt::format("alert: {} / {}\n", string_property(alert, "text"),
                           string_property(alert, "secondary-text"));
        gtk_window_destroy(GTK_WINDOW(alert));
        test::run_until([] { return open_message_dialogs().empty(); });
    }
    out += fmt::format("tabs: {}\n", ui::views(tabs).size());
    TessarinEditorView* view = ui::find_open_view(tabs, path);
    if (!view) return out;
    const auto& doc = editor::document(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    const char* tooltip = gtk_widget_get_tooltip_text(GTK_WIDGET(ui::tab_label_of(tabs, GTK_WIDGET(view))));
    const auto cursor = editor::cursor_line_column(view);
    const auto& indent = editor::indentation_inputs(view).detected_indent;
    out += fmt::format("title: {} ({})\n", ui::title_of(tabs, GTK_WIDGET(view)), tooltip ? tooltip : "");
    out += fmt::format("text: {} bytes, hash {}\n", editor::document_text(view).size(),
                       text::content_hash(editor::document_text(view)));
    out += fmt::format("format: {} / {} / warning {}\n",
                       text::encoding_label(doc.text_format.encoding, doc.text_format.bom),
                       int(doc.text_format.line_ending), doc.load_warning ? int(*doc.load_warning) : -1);
    out += fmt::format("banner: {}\n", banner_shown(view) ? banner_text(view) : "none");
    out += fmt::format("on disk: {}\n",
                       doc.disk_state && *doc.disk_state == text::disk_state_of(path, test::read_file(path))
                           ? "as read"
                           : "differs");
    out += fmt::format("language: {} / {}\n", editor::language_id(view).value_or("none"), doc.language_name);
    out += fmt::format("indent: {} {}\n", indent ? indent->use_tabs : false,
                       indent && indent->width ? int(*indent->width) : -1);
    out += fmt::format("modified {}, undo {}, editable {}, cursor {}:{}, watched {}\n",
                       bool(gtk_text_buffer_get_modified(buffer)), bool(gtk_text_buffer_get_can_undo(buffer)),
                       bool(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view))),
                       cursor.first, cursor.second, ui::watched_path(view) == path);
    ui::remove_view(tabs, GTK_WIDGET(view));
    test::drain_main_context();
    return out;
}

}  // namespace

// A file read at once and one read on a worker end up the same: the same
// document, format, warning, language and state on disk, or the same alert
// and no tab. Files in pieces, on a single long line, in other encodings,
// empty, binary, and what is not a regular file.
TEST_F(OpeningTest, AFileReadOnAWorkerEndsUpAsOneReadAtOnce) {
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i) lines += "\tline " + std::to_string(i) + "\r\n";
    const fs::path fifo = home_.work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path paths[] = {
        file("main.c", "int main() {\n    return 0;\n}\n"),
        file("mixed.txt", "a\r\nb\r\nc\n"),
        file("latin1.txt", "caf\xe9 cr\xe8me\n"),
        file("utf16.txt", std::string("\xff\xfeh\0i\0\n\0", 8)),
        file("empty.txt", ""),
        file("lines.txt", lines),
        file("one-word.txt", std::string(300 << 10, 'w')),
        file("blob.bin", std::string("abc\0def", 7)),
        fifo,
        home_.work() / "missing.txt",
    };
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename());
        ui::set_background_load_bytes(tabs_, uint64_t(1) << 40);
        const std::string at_once = describe_open(window_, tabs_, path);
        ui::set_background_load_bytes(tabs_, 0);
        const std::string on_worker = describe_open(window_, tabs_, path);
        EXPECT_EQ(on_worker, at_once);
        EXPECT_EQ(at_once.find("never"), std::string::npos) << at_once;
    }
}

// A large file that another program replaces with a pipe after the window
// looked at it and before a worker reads it: the pipe is refused as any
// pipe is, instead of holding a worker, and the tab, for ever waiting for
// a writer.
TEST_F(OpeningTest, ALargeFileTurnedIntoAPipeBeforeItsWorkerReadsItIsRefused) {
    ui::set_background_load_bytes(tabs_, 1000);
    const fs::path path = file("large.txt", std::string(4096, 'x') + "\n");
    // Every worker of the long pool busy until the file is a pipe, so the
    // read comes after the change whatever the machine's speed.
    struct Workers {
        std::mutex held;
        std::atomic<int> waiting = 0;
    };
    auto workers = std::make_shared<Workers>();
    std::unique_lock hold(workers->held);
    for (int i = 0; i < 64; ++i)
        base::submit_job(base::Pool::Long, [workers] {
            ++workers->waiting;
            std::lock_guard wait(workers->held);
            --workers->waiting;
        });
    // However the test ends, no worker is left waiting: for the lock, or in
    // the pipe's open for a writer.
    std::shared_ptr<void> release(nullptr, [&](void*) {
        if (hold.owns_lock()) hold.unlock();
        if (fs::is_fifo(path)) ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    });
    ui::open_path(window_, path);
    TessarinEditorView* view = ui::find_open_view(tabs_, path);
    ASSERT_TRUE(view && ui::is_loading(view));
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    hold.unlock();

    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(string_property(alert, "secondary-text"), "\u201clarge.txt\u201d is not a regular file");
    gtk_window_destroy(GTK_WINDOW(alert));
    EXPECT_FALSE(ui::find_open_view(tabs_, path));
    EXPECT_TRUE(test::run_until([&] { return workers->waiting == 0 && base::jobs_in_flight() == 0; }));
}
