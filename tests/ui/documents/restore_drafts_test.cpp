#include "ui/documents/restore_drafts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "text/disk_state.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/navigation.h"
#include "editor/view/view_parts.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "ui/lsp/lsp_service.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "base/signal.h"
#include "support/app.h"
#include "ui/documents/opening.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "support/peer_log.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class RestoreDrafts : public test::AppTest {
protected:
    void TearDown() override {
        window_.reset();
        AppTest::TearDown();
    }
    editor::Draft draft(std::string id, uint64_t written, std::string text) {
        editor::Draft d;
        d.id = std::move(id);
        d.written = written;
        d.text = std::move(text);
        return d;
    }
    void keep(const editor::Draft& d) { ASSERT_TRUE(editor::write_draft(d)); }
    ui::TabView* tabs() { return ui::window_state(window_).tab_view.get(); }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    int32_t cursor(TessarinEditorView* view) {
        int32_t offset = 0;
        g_object_get(editor::text_buffer(view), "cursor-position", &offset, nullptr);
        return offset;
    }
    bool banner_revealed(TessarinEditorView* view) {
        return gtk_revealer_get_reveal_child(editor::view_state(view).banner->revealer);
    }
    std::string banner_message(TessarinEditorView* view) {
        return gtk_label_get_text(editor::view_state(view).banner->message);
    }

    base::Ref<ui::MainWindow> window_;
};

}  // namespace

TEST_F(RestoreDrafts, DraftsComeBackOldestFirstWithLanguageCursorAndModifiedFlag) {
    // A name whose guessed language is not the draft's.
    const fs::path file = home_.work() / "script.txt";
    test::write_file(file, "print(1)\n");
    auto of_file = draft("1-1-9", 50, "print(2)\n");
    of_file.path = file;
    of_file.language = "python3";
    of_file.cursor = 6;
    of_file.base = text::content_hash("print(1)\n");
    keep(of_file);
    // Same second: ordered by id bytes, so "1-1-10" comes before "1-1-2".
    keep(draft("1-1-2", 100, "second untitled"));
    auto first_untitled = draft("1-1-10", 100, "first untitled");
    first_untitled.cursor = 1000;  // past the end: placed at the end
    keep(first_untitled);
    // A file that is gone: its text comes back as an untitled document.
    auto of_gone = draft("1-1-3", 200, "from a deleted file");
    of_gone.path = home_.work() / "gone.txt";
    keep(of_gone);

    window_ = open();
    auto views = ui::views(tabs());
    ASSERT_EQ(views.size(), 4u);

    TessarinEditorView* python = views[0].get();
    auto& ps = editor::document(python);
    EXPECT_EQ(ps.file_path, file);
    EXPECT_EQ(editor::document_text(python), "print(2)\n");
    EXPECT_EQ(ps.draft_id, "1-1-9");
    EXPECT_EQ(editor::language_id(python), "python3");
    EXPECT_TRUE(ps.language_chosen);
    EXPECT_EQ(cursor(python), 6);
    EXPECT_TRUE(editor::is_modified(python));
    // The draft started from the version on disk: nothing to report (the
    // banner there asks to trust the folder for the Python server).
    EXPECT_TRUE(!banner_revealed(python) || banner_message(python).starts_with("pylsp isn't started for"));
    ASSERT_TRUE(ps.disk_state);
    EXPECT_TRUE(ps.disk_state->mtime_ns);

    const std::vector<std::pair<std::string, std::string>> untitled = {
        {"1-1-10", "first untitled"}, {"1-1-2", "second untitled"}, {"1-1-3", "from a deleted file"}};
    for (size_t i = 0; i < untitled.size(); ++i) {
        TessarinEditorView* view = views[i + 1].get();
        EXPECT_EQ(editor::document(view).draft_id, untitled[i].first);
        EXPECT_EQ(editor::document_text(view), untitled[i].second);
        EXPECT_FALSE(editor::document(view).file_path);
        EXPECT_TRUE(editor::is_modified(view));
        EXPECT_FALSE(editor::document(view).language_chosen);
    }
    EXPECT_EQ(cursor(views[1].get()), int32_t(std::string("first untitled").size()));

    // The last one restored is the current document.
    EXPECT_EQ(ui::current_view(tabs()), views[3].get());
    EXPECT_EQ(status(), "Restored 4 documents' unsaved changes from last time");
    // Restoring deletes nothing: the files go when the documents are saved or closed.
    for (const char* id : {"1-1-9", "1-1-2", "1-1-10", "1-1-3"})
        EXPECT_TRUE(fs::exists(*editor::draft_path(id))) << id;

    // Undo takes the restored text away in one step.
    gtk_text_buffer_undo(editor::text_buffer(python));
    EXPECT_EQ(editor::document_text(python), "print(1)\n");
}

// A draft goes into its file's view by the road the file's own text takes,
// a piece per turn of the main loop, whether the file is read at once or by
// a worker: the buffer never takes the whole draft in one insertion, which
// for tens of megabytes held the main thread for minutes.
TEST_F(RestoreDrafts, ADraftGoesInAsItsFilesOwnTextWould) {
    constexpr size_t PIECE = 16 << 10;
    struct Case {
        const char* label;
        uint64_t background;  // files larger than this are read by a worker
    } cases[] = {{"read at once", ui::BACKGROUND_LOAD_BYTES}, {"read by a worker", 64 << 10}};
    std::string disk;
    for (int i = 0; i < 7204; ++i)
        disk += "int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    std::string edited = disk;
    const size_t at = edited.find("int value_7000 ");
    edited.insert(at, "/* edited */ ");
    window_ = open();
    for (const Case& c : cases) {
        const fs::path file = home_.work() / (std::string(c.label) + ".c");
        test::write_file(file, disk);
        auto d = draft("1-1-0", 10, edited);
        d.path = file;
        d.cursor = int32_t(at);
        keep(d);
        ui::set_load_piece_bytes(tabs(), PIECE, ui::FIRST_LINE_BYTES);
        ui::set_background_load_bytes(tabs(), c.background);

        ui::restore_drafts(window_.get());
        TessarinEditorView* view = ui::current_view(tabs());
        ASSERT_TRUE(view) << c.label;
        size_t largest = 0;
        GtkTextBuffer* buffer = editor::text_buffer(view);
        const gulong watch = base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
            buffer, "insert-text", [&largest](GtkTextBuffer*, GtkTextIter*, char*, int length) {
                largest = std::max(largest, size_t(length));
            });
        EXPECT_TRUE(test::run_until([&] {
            return !editor::document(view).loading() && editor::document_text(view) == edited;
        })) << c.label;
        EXPECT_LE(largest, PIECE) << c.label;
        EXPECT_TRUE(editor::is_modified(view)) << c.label;
        EXPECT_EQ(editor::document(view).draft_id, "1-1-0") << c.label;
        EXPECT_EQ(editor::cursor_line_column(view), (std::pair<uint32_t, uint32_t>{7001, 1})) << c.label;
        g_signal_handler_disconnect(buffer, watch);
        ui::remove_view(tabs(), GTK_WIDGET(view));
        editor::delete_draft("1-1-0");
    }
}

TEST_F(RestoreDrafts, LaterDraftOfTheSameFileReplacesTheEarlierOneAndItsFile) {
    const fs::path file = home_.work() / "notes.txt";
    test::write_file(file, "disk\n");
    auto older = draft("1-1-0", 10, "older edit");
    older.path = file;
    keep(older);
    auto newer = draft("1-1-1", 20, "newer edit");
    newer.path = file;
    keep(newer);

    window_ = open();
    auto views = ui::views(tabs());
    ASSERT_EQ(views.size(), 1u);
    TessarinEditorView* view = views[0].get();
    EXPECT_EQ(editor::document_text(view), "newer edit");
    EXPECT_EQ(editor::document(view).draft_id, "1-1-1");
    // The superseded draft would never be deleted by saving or closing the
    // view, and would come back at every start.
    EXPECT_FALSE(fs::exists(*editor::draft_path("1-1-0")));
    EXPECT_TRUE(fs::exists(*editor::draft_path("1-1-1")));

    // Saving then leaves no draft at all behind.
    editor::set_modified(view, false);
    EXPECT_TRUE(fs::is_empty(*editor::drafts_dir()));
}

TEST_F(RestoreDrafts, DraftFromAnotherVersionOfTheFileMarksItChangedOnDisk) {
    const fs::path file = home_.work() / "notes.txt";
    test::write_file(file, "changed by someone else\n");
    auto d = draft("1-1-0", 10, "my edit\n");
    d.path = file;
    d.base = text::content_hash("what I started from\n");
    keep(d);

    window_ = open();
    TessarinEditorView* view = ui::current_view(tabs());
    ASSERT_TRUE(view);
    EXPECT_EQ(editor::document_text(view), "my edit\n");
    EXPECT_TRUE(editor::is_modified(view));
    // The file is compared on a worker.
    EXPECT_TRUE(test::run_until([&] { return banner_revealed(view); }));
    EXPECT_NE(std::string(gtk_label_get_text(editor::view_state(view).banner->message))
                  .find("was changed by another program"),
              std::string::npos);
    // Until the user chooses, the document still knows only its draft's version.
    ASSERT_TRUE(editor::document(view).disk_state);
    EXPECT_EQ(editor::document(view).disk_state->hash, *d.base);
    EXPECT_EQ(status(), "Restored a document's unsaved changes from last time");
}

TEST_F(RestoreDrafts, OnlyTheFirstWindowRestoresAndPartFilesAreNeverRead) {
    keep(draft("1-1-0", 10, "only a part file"));
    fs::rename(*editor::draft_path("1-1-0"), fs::path(*editor::draft_path("1-1-0")) += ".part");

    window_ = open();
    auto views = ui::views(tabs());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(editor::document_text(views[0].get()), "");
    EXPECT_FALSE(editor::document(views[0].get()).draft_id);
    EXPECT_EQ(status().find("Restored"), std::string::npos);

    // A draft that appears while a window is open waits for the next run.
    keep(draft("1-1-1", 20, "left for later"));
    auto second = open();
    auto second_views = ui::views(ui::window_state(second).tab_view.get());
    ASSERT_EQ(second_views.size(), 1u);
    EXPECT_EQ(editor::document_text(second_views[0].get()), "");
    EXPECT_TRUE(fs::exists(*editor::draft_path("1-1-1")));
}

// A kill while a draft was written leaves its part file behind; the next
// start removes it, but not the part file of a write still under way (of
// another run), which that write holds locked.
TEST_F(RestoreDrafts, StartRemovesPartFilesOfWritesCutShortButNotOneUnderWay) {
    keep(draft("1-1-0", 10, "restored"));
    const fs::path cut_short = fs::path(*editor::draft_path("1-1-1")) += ".part";
    test::write_file(cut_short, "{\"id\":\"1-1-1\",\"path\":null,\"language\":null,\"text\":\"half of it");
    const fs::path under_way = fs::path(*editor::draft_path("1-1-2")) += ".part";
    test::write_file(under_way, "{\"id\":");
    const int held = ::open(under_way.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    window_ = open();
    EXPECT_FALSE(fs::exists(cut_short));
    EXPECT_TRUE(fs::exists(under_way));
    EXPECT_TRUE(fs::exists(*editor::draft_path("1-1-0")));
    auto views = ui::views(tabs());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(editor::document_text(views[0].get()), "restored");
    ::close(held);
}

TEST_F(RestoreDrafts, DraftHoldingANulIsNotRestoredAndItsFileStays) {
    keep(draft("1-1-0", 10, "restored"));
    const std::string with_nul = R"({"id": "1-1-1", "text": "lost\u0000", "cursor": 0, "written": 20})";
    test::write_file(*editor::draft_path("1-1-1"), with_nul);

    window_ = open();
    auto views = ui::views(tabs());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(editor::document_text(views[0].get()), "restored");
    EXPECT_EQ(status(), "Restored a document's unsaved changes from last time");
    // The next draft of the open document goes to its own file.
    test::type_at_end(views[0].get(), "!");
    editor::keep_draft(views[0].get());
    EXPECT_EQ(test::read_file(*editor::draft_path("1-1-1")), with_nul);
}

TEST_F(RestoreDrafts, NoDraftsFolderRestoresNothing) {
    window_ = open();
    ASSERT_EQ(ui::views(tabs()).size(), 1u);
    EXPECT_FALSE(fs::exists(*editor::drafts_dir()));
    EXPECT_FALSE(ui::message_pending(ui::window_state(window_).status_bar));
}

namespace {

// The fake server as clangd, on PATH before the application reads it; it
// logs every message it reads.
class RestoreDraftsWithServer : public RestoreDrafts {
protected:
    void SetUp() override {
        const fs::path bin = home_.work() / "bin";
        test::write_file(bin / "clangd", "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                             std::string(TESSARIN_SOURCE_DIR) +
                                             "/tests/fixtures/fake_lsp_server.py' '" + script().string() +
                                             "' '" + log().string() + "'\n");
        fs::permissions(bin / "clangd", fs::perms(0755));
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        test::write_file(script(),
                         R"([{"expect": "initialize", "reply": {"capabilities": {"textDocumentSync": 1}}}])");
        RestoreDrafts::SetUp();
    }
    void TearDown() override {
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        RestoreDrafts::TearDown();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    }
    fs::path script() const { return home_.work() / "script.json"; }
    fs::path log() const { return home_.work() / "server.log"; }
    // The text of each document the server was told was opened.
    std::vector<std::string> opened_texts() const {
        std::vector<std::string> out;
        for (auto& message : test::logged_messages(log()))
            if (message.value("method", "") == "textDocument/didOpen")
                out.push_back(message["params"]["textDocument"]["text"]);
        return out;
    }
};

}  // namespace

// A file large enough to go into its view in pieces: its draft replaces it
// once it is whole, the language server follows the document from the
// draft's text on, as it follows any opened one, and the caret's line is on
// screen.
TEST_F(RestoreDraftsWithServer, ALargeFilesDraftIsFollowedByItsServerWithTheCaretInView) {
    const fs::path file = home_.work() / "big.c";
    std::string disk;
    for (int i = 0; i < 7204; ++i)
        disk += "int value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    test::write_file(file, disk);
    std::string edited = disk;
    const size_t at = edited.find("int value_7000 ");
    edited.insert(at, "/* edited */ ");
    auto d = draft("1-1-0", 10, edited);
    d.path = file;
    d.cursor = int32_t(at);
    d.base = text::content_hash(disk);
    keep(d);

    window_ = open();
    TessarinEditorView* view = ui::current_view(tabs());
    ASSERT_TRUE(view);
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == edited; }));
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(editor::document(view).draft_id, "1-1-0");
    EXPECT_TRUE(test::run_until([&] { return opened_texts() == std::vector<std::string>{edited}; }))
        << opened_texts().size() << " documents opened";
    auto& manager = *ui::lsp_manager(G_APPLICATION(app_.get()));
    EXPECT_TRUE(manager.client_for_view(*editor::lsp_view(view)));
    EXPECT_EQ(editor::cursor_line_column(view), (std::pair<uint32_t, uint32_t>{7001, 1}));
    // Once the whole text is measured (its height no longer changes from
    // frame to frame), the caret's line is on screen.
    GtkWidget* text = GTK_WIDGET(editor::text_widget(view));
    GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text));
    double height = -1;
    int steady = 0;
    EXPECT_TRUE(test::run_until([&] {
        if (!test::wait_for_paint(text)) return false;
        steady = gtk_adjustment_get_upper(scroll) == height ? steady + 1 : 0;
        height = gtk_adjustment_get_upper(scroll);
        return steady >= 20;
    }));
    EXPECT_TRUE(editor::cursor_is_visible(GTK_TEXT_VIEW(text)));
}
