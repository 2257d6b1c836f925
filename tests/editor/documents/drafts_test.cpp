#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "config/settings.h"
#include "text/disk_state.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/child.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class DraftsTest : public test::HomeTest {
protected:
    fs::path dir() const { return home_.config_dir() / "drafts"; }

    // Every draft the folder's listing yields, ordered by id.
    std::vector<editor::Draft> listed() const {
        std::vector<editor::Draft> out;
        fs::directory_iterator listing(dir());
        while (auto draft = editor::next_draft(listing)) out.push_back(std::move(*draft));
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return out;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

editor::Draft sample(std::string id = "1700000000-42-0") {
    editor::Draft d;
    d.id = std::move(id);
    d.path = "/home/u/é \"q\".txt";
    d.language = "cpp";
    d.text = "line\n\ttab \\ \x01 ünï\r\n";
    d.cursor = 7;
    d.written = 1700000123;
    d.base = 0xbd60acb658c79e45ULL;
    return d;
}

}  // namespace

TEST_F(DraftsTest, WriteThenReadGivesTheSameDraftAndNoPartFile) {
    ASSERT_TRUE(editor::write_draft(sample()));
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(*editor::draft_path("1700000000-42-0"), dir() / "1700000000-42-0.json");
    ASSERT_EQ(listed(), std::vector<editor::Draft>{sample()});

    struct stat st {};
    ASSERT_EQ(::stat(editor::draft_path(sample().id)->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DraftsTest, RewriteReplacesTheDraftOfTheSameId) {
    ASSERT_TRUE(editor::write_draft(sample()));
    auto later = sample();
    later.text = "newer";
    later.path.reset();
    later.base.reset();
    ASSERT_TRUE(editor::write_draft(later));
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(listed(), std::vector<editor::Draft>{later});
}

TEST_F(DraftsTest, FileIsCompactJsonWithFieldsInOrder) {
    auto text = editor::render_draft(sample());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\"id\":\"1700000000-42-0\",\"path\":\"/home/u/é \\\"q\\\".txt\",\"language\":\"cpp\","
              "\"text\":\"line\\n\\ttab \\\\ \\u0001 ünï\\r\\n\",\"cursor\":7,\"written\":1700000123,"
              "\"base\":13646096770106105413}");

    editor::Draft untitled;
    untitled.id = "x";
    EXPECT_EQ(*editor::render_draft(untitled),
              "{\"id\":\"x\",\"path\":null,\"language\":null,\"text\":\"\",\"cursor\":0,\"written\":0,"
              "\"base\":null}");
}

TEST_F(DraftsTest, ReaderAcceptsWhiteSpaceUnknownAndAbsentOptionalKeys) {
    auto draft = editor::parse_draft(
        " {\n \"extra\": [1, 2], \"id\" : \"a\", \"text\": \"t\", \"cursor\": -1, \"written\": 5 }\n");
    ASSERT_TRUE(draft) << draft.error().message;
    EXPECT_EQ(draft->id, "a");
    EXPECT_EQ(draft->cursor, -1);
    EXPECT_EQ(draft->written, 5u);
    EXPECT_FALSE(draft->path);
    EXPECT_FALSE(draft->language);
    EXPECT_FALSE(draft->base);
}

TEST_F(DraftsTest, ReaderRejectsMalformedDrafts) {
    const std::string good_tail = R"("text": "t", "cursor": 1, "written": 5})";
    const std::vector<std::string> texts = {
        R"({"id": "a", "text": "t", "written": 5})",                        // no cursor
        R"({"id": "a", "cursor": 1, "written": 5})",                        // no text
        R"({"text": "t", "cursor": 1, "written": 5})",                      // no id
        R"({"id": "a", "text": "t", "cursor": 1})",                         // no written
        R"({"id": "a", "id": "b", )" + good_tail,                           // duplicate
        R"({"id": "a", "path": 3, )" + good_tail,                           // wrong type
        R"({"id": "a", "base": -1, )" + good_tail,                          // negative hash
        R"({"id": "a", "text": "t", "cursor": 2147483648, "written": 5})",  // beyond i32
        R"({"id": "a", "text": "t", "cursor": 1.0, "written": 5})",
        R"({"id": "a", "text": "t", "cursor": 1, "written": -5})",
        R"({"id": "a", "path": "/a\u0000b", )" + good_tail,  // no path holds a NUL
        R"({"id": "a", )" + good_tail + " {}",               // trailing content
        R"(["a"])",
    };
    for (const auto& text : texts) EXPECT_FALSE(editor::parse_draft(text)) << text;
    auto duplicate = editor::parse_draft(R"({"id": "a", "id": "b", )" + good_tail);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "duplicate field `id`");
}

TEST_F(DraftsTest, ListingSkipsWhatIsNotAReadableDraftAndLeavesIt) {
    ASSERT_TRUE(editor::write_draft(sample("good")));
    const std::string valid = *editor::render_draft(sample("x"));
    test::write_file(dir() / "x.json.part", valid);
    test::write_file(dir() / "x.JSON", valid);
    test::write_file(dir() / "x.txt", valid);
    test::write_file(dir() / "nocursor.json", R"({"id": "nocursor", "text": "t", "written": 5})");
    test::write_file(dir() / "garbage.json", "{not json");
    test::write_file(dir() / "latin.json",
                     "{\"id\": \"latin\", \"text\": \"\xe9\", \"cursor\": 0, \"written\": 1}");
    test::write_file(dir() / "other.json", *editor::render_draft(sample("../../escape")));
    fs::create_directory(dir() / "folder.json");

    const auto drafts = listed();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id, "good");
    EXPECT_EQ(files().size(), 9u);  // nothing deleted

    fs::remove_all(dir());
    fs::create_directories(dir());
    EXPECT_TRUE(listed().empty());
}

// JSON carries a NUL as \u0000, which no document can hold and which cuts a
// path short.
TEST_F(DraftsTest, DraftHoldingANulIsRejectedWhileListingLoggedAndLeftInPlace) {
    const struct {
        const char* field;
        std::string text;
    } cases[] = {
        {"text", R"({"id": "nul", "text": "a\u0000b", "cursor": 0, "written": 1})"},
        {"path", R"({"id": "nul", "path": "/tmp/a\u0000b", "text": "t", "cursor": 0, "written": 1})"},
        {"language", R"({"id": "nul", "language": "c\u0000", "text": "t", "cursor": 0, "written": 1})"},
    };
    ASSERT_TRUE(editor::write_draft(sample("good")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        test::write_file(dir() / "nul.json", c.text);
        test::LogCapture log;

        const auto drafts = listed();
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].id, "good");
        EXPECT_EQ(test::read_file(dir() / "nul.json"), c.text);
        EXPECT_EQ(log.messages(spdlog::level::warn, "tessarin::editor::view"),
                  std::vector<std::string>{fmt::format(
                      "The draft {} cannot be restored and is left in place: `{}` holds a NUL character",
                      (dir() / "nul.json").string(), c.field)});
    }
}

TEST_F(DraftsTest, UntitledDraftRoundTripsWithNulls) {
    editor::Draft d;
    d.id = editor::new_draft_id();
    d.text = "x";
    ASSERT_TRUE(editor::write_draft(d));
    EXPECT_EQ(listed(), std::vector<editor::Draft>{d});
}

TEST_F(DraftsTest, FailedWriteKeepsTheOldDraftAndLeavesNoPartFile) {
    ASSERT_TRUE(editor::write_draft(sample()));
    auto bad = sample();
    bad.path = "/bad\xff";
    auto written = editor::write_draft(bad);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(listed(), std::vector<editor::Draft>{sample()});

    // An id that is not a plain file name never becomes a path.
    for (std::string id : {"", ".", "..", "../x", "a/b"}) EXPECT_FALSE(editor::write_draft(sample(id))) << id;
    EXPECT_FALSE(fs::exists(home_.config_dir() / "x.json"));
}

TEST_F(DraftsTest, UnusableFolderIsAnError) {
    test::write_file(dir(), "a file where the folder should be");
    EXPECT_FALSE(editor::write_draft(sample()));
    EXPECT_EQ(test::read_file(dir()), "a file where the folder should be");
}

// Drafts hold the user's text: a folder someone else owns or may write is
// refused, with nothing written to it or read from it, rather than repaired,
// since whoever could write there may have planted drafts already.
TEST_F(DraftsTest, DraftsFolderThatIsNotPrivateIsRefusedForWritingAndListing) {
    const struct {
        const char* name;
        bool needs_root;
        std::function<void(const fs::path& dir)> make;
    } cases[] = {
        {"open to everyone", false, [](const fs::path& dir) { fs::permissions(dir, fs::perms(0777)); }},
        {"readable by others", false, [](const fs::path& dir) { fs::permissions(dir, fs::perms(0755)); }},
        {"another user's", true,
         [](const fs::path& dir) { ASSERT_EQ(::chown(dir.c_str(), test::UNPRIVILEGED_UID, 0), 0); }},
        {"a link to a private folder", false,
         [](const fs::path& dir) {
             const fs::path elsewhere = dir.parent_path() / "elsewhere";
             fs::rename(dir, elsewhere);
             fs::create_directory_symlink(elsewhere, dir);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        fs::remove_all(home_.config_dir());
        fs::create_directories(dir());
        fs::permissions(dir(), fs::perms(0700));
        // A draft someone could have put there.
        test::write_file(dir() / "planted.json", *editor::render_draft(sample("planted")));
        c.make(dir());

        auto written = editor::write_draft(sample());
        ASSERT_FALSE(written);
        EXPECT_EQ(
            written.error().message,
            fmt::format("the folder \u201c{}\u201d is not a private folder of this user", dir().string()));
        auto listing = editor::list_drafts_dir();
        ASSERT_FALSE(listing);
        EXPECT_EQ(listing.error().message, written.error().message);
        EXPECT_EQ(files(), std::vector<std::string>{"planted.json"});
    }

    // A private folder lists; a missing one lists nothing.
    fs::remove_all(home_.config_dir());
    auto none = editor::list_drafts_dir();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, fs::directory_iterator());
    ASSERT_TRUE(editor::write_draft(sample()));
    auto listing = editor::list_drafts_dir();
    ASSERT_TRUE(listing);
    EXPECT_EQ(editor::next_draft(*listing), sample());
}

TEST_F(DraftsTest, DraftFilesAreNewPrivateFilesWhateverTheUmaskOrWhatLiesInTheWay) {
    // Something where the part file goes: a link out of the folder, or a
    // part file left by a write cut short.
    const fs::path outside = home_.work() / "outside.txt";
    test::write_file(outside, "not a draft");
    fs::create_directories(dir());
    fs::permissions(dir(), fs::perms(0700));
    fs::create_symlink(outside, dir() / "link.json.part");
    test::write_file(dir() / "stale.json.part", "{\"id\": \"stale\"");

    for (mode_t mask : {mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        std::string failure = test::run_in_child([&]() -> std::string {
            ::umask(mask);
            for (const char* id : {"link", "stale", "fresh"})
                if (auto written = editor::write_draft(sample(id)); !written) return written.error().message;
            return "";
        });
        EXPECT_EQ(failure, "");
        for (const char* id : {"link", "stale", "fresh"}) {
            struct stat st {};
            ASSERT_EQ(::lstat(editor::draft_path(id)->c_str(), &st), 0) << id;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << id;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << id;
        }
    }
    EXPECT_EQ(test::read_file(outside), "not a draft");
    EXPECT_EQ(files(), (std::vector<std::string>{"fresh.json", "link.json", "stale.json"}));
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(DraftsTest, WithoutAHomeNoDraftIsWrittenAnywhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home folder";
    std::string failure = test::run_without_home(home_.root(), home_.work(), [&]() -> std::string {
        if (editor::list_drafts_dir()) return "a drafts folder was listed";
        auto written = editor::write_draft(sample());
        return written ? "a draft was written" : written.error().message;
    });
    EXPECT_THAT(failure, ::testing::StartsWith("there is no home folder"));
    EXPECT_TRUE(fs::is_empty(home_.work()));
}

TEST_F(DraftsTest, DeleteRemovesTheFileAndIgnoresMissingOnes) {
    ASSERT_TRUE(editor::write_draft(sample()));
    editor::delete_draft(sample().id);
    EXPECT_TRUE(files().empty());
    editor::delete_draft(sample().id);
    editor::delete_draft("never-written");
}

TEST(DraftIds, AreTimePidCounterAndDistinct) {
    const std::string a = editor::new_draft_id();
    const std::string b = editor::new_draft_id();
    EXPECT_NE(a, b);
    const std::string pid = "-" + std::to_string(::getpid()) + "-";
    ASSERT_NE(a.find(pid), std::string::npos) << a;
    const auto seconds = std::stoull(a.substr(0, a.find(pid)));
    EXPECT_GT(seconds, 1600000000u);
    const auto counter_a = std::stoul(a.substr(a.find(pid) + pid.size()));
    const auto counter_b = std::stoul(b.substr(b.find(pid) + pid.size()));
    EXPECT_EQ(counter_b, counter_a + 1);
}

// --- Drafts of a view ---------------------------------------------------------

namespace {

class ViewDrafts : public DraftsTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        make_view(false);
    }
    // A view with drafts attached. One whose text was in before that (not
    // here, when the drafts take the text as it goes in) copies its text
    // when its first draft falls due.
    void make_view(bool text_before_drafts) {
        auto* view = editor::new_editor_view(config::default_settings());
        g_object_ref_sink(view);
        view_ = base::adopt_ref(view);
        if (text_before_drafts) type("text that was there");
        editor::attach_drafts(view);
        if (!text_before_drafts) return;
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(editor::text_buffer(view), &start, &end);
        gtk_text_buffer_delete(editor::text_buffer(view), &start, &end);
        editor::set_modified(view, false);
    }
    editor::Document& state() { return editor::document(view_.get()); }
    void type(const char* text) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(editor::text_buffer(view_.get()), &end);
        gtk_text_buffer_insert(editor::text_buffer(view_.get()), &end, text, -1);
    }
    // The view's draft as read back from its file.
    std::optional<editor::Draft> on_disk() {
        if (!state().draft_id) return std::nullopt;
        auto text = base::read_file(*editor::draft_path(*state().draft_id));
        if (!text) return std::nullopt;
        auto draft = editor::parse_draft(*text);
        return draft ? std::optional(*draft) : std::nullopt;
    }

    base::Ref<TessarinEditorView> view_;
};

}  // namespace

// Edits while a draft timeout is pending neither restart nor add one, so a
// draft is written once per delay however fast the typing; each timeout
// writes the text of its moment into the same draft file.
TEST_F(ViewDrafts, TypingKeepsOneTimerAndRewritesTheSameDraftOncePerDelay) {
    editor::set_draft_delay(view_.get(), 0);  // due at the next turn of the main loop
    type("a");
    ASSERT_TRUE(state().draft_timer.active());
    type("b");
    EXPECT_TRUE(state().draft_timer.active()) << "a later edit keeps the pending timeout";
    EXPECT_FALSE(on_disk());

    test::drain_main_context();
    EXPECT_FALSE(state().draft_timer.active());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "ab");
    const std::string id = draft->id;

    type("c");
    EXPECT_TRUE(state().draft_timer.active()) << "the next edit starts the next timeout";
    type("d");
    test::drain_main_context();
    draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "abcd");
    EXPECT_EQ(draft->id, id);
    EXPECT_EQ(files(), std::vector<std::string>{id + ".json"});
}

TEST_F(ViewDrafts, NothingIsWrittenBeforeTheDelayIsUp) {
    EXPECT_EQ(state().draft_delay_ms, editor::DRAFT_DELAY_MS);
    type("x");
    test::drain_main_context();
    EXPECT_TRUE(state().draft_timer.active());
    EXPECT_FALSE(on_disk()) << "nothing is written before the delay";
}

TEST_F(ViewDrafts, DraftOfAFileRecordsPathLanguageCursorAndBase) {
    auto& s = state();
    s.file_path = "/srv/notes.py";
    text::DiskState disk;
    disk.hash = text::content_hash("print()\n");
    s.disk_state = disk;
    editor::set_language(view_.get(), "python");
    type("print()\nx = 1\n");
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view_.get()), &at, 3);
    gtk_text_buffer_place_cursor(editor::text_buffer(view_.get()), &at);

    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    editor::keep_draft(view_.get());
    EXPECT_FALSE(s.draft_timer.active());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->path, fs::path("/srv/notes.py"));
    EXPECT_EQ(draft->language, "python");
    EXPECT_EQ(draft->text, "print()\nx = 1\n");
    EXPECT_EQ(draft->cursor, 3);
    EXPECT_GE(draft->written, uint64_t(before));
    EXPECT_EQ(draft->base, text::content_hash("print()\n"));
}

TEST_F(ViewDrafts, UntitledDraftHasNoPathLanguageOrBase) {
    type("hello");
    editor::keep_draft(view_.get());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "hello");
    EXPECT_EQ(draft->cursor, 5);
    EXPECT_FALSE(draft->path);
    EXPECT_FALSE(draft->language);
    EXPECT_FALSE(draft->base);
    const std::string raw = test::read_file(*editor::draft_path(draft->id));
    EXPECT_NE(raw.find("\"path\":null"), std::string::npos);
    EXPECT_NE(raw.find("\"base\":null"), std::string::npos);
}

TEST_F(ViewDrafts, UnmodifiedBufferWritesNothing) {
    editor::keep_draft(view_.get());
    type("x");
    editor::set_modified(view_.get(), false);
    editor::keep_draft(view_.get());
    EXPECT_FALSE(state().draft_timer.active());
    EXPECT_FALSE(state().draft_id);
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(ViewDrafts, SavingDeletesTheDraftAndTheNextEditStartsANewId) {
    type("one");
    editor::keep_draft(view_.get());
    ASSERT_TRUE(state().draft_id);
    const std::string first = *state().draft_id;
    ASSERT_TRUE(fs::exists(*editor::draft_path(first)));

    type("two");
    ASSERT_TRUE(state().draft_timer.active());
    // What a save does to the buffer.
    editor::set_modified(view_.get(), false);
    EXPECT_FALSE(state().draft_timer.active());
    EXPECT_FALSE(state().draft_id);
    EXPECT_FALSE(fs::exists(*editor::draft_path(first)));

    type("three");
    EXPECT_TRUE(state().draft_timer.active());
    editor::keep_draft(view_.get());
    ASSERT_TRUE(state().draft_id);
    EXPECT_NE(*state().draft_id, first);
    EXPECT_EQ(files(), std::vector<std::string>{*state().draft_id + ".json"});
}

TEST_F(ViewDrafts, FailedWriteWarnsKeepsTheIdAndTheNextDraftUsesIt) {
    test::write_file(dir(), "not a folder");
    test::LogCapture log;
    type("x");
    editor::keep_draft(view_.get());
    auto warnings = log.at_least(spdlog::level::warn, "tessarin::editor::view");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.rfind("Could not keep a draft of unsaved changes: ", 0), 0u)
        << warnings[0].message;
    ASSERT_TRUE(state().draft_id);
    const std::string id = *state().draft_id;

    fs::remove(dir());
    type("y");
    editor::keep_draft(view_.get());
    EXPECT_EQ(state().draft_id, id);
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "xy");
}

// A drafts folder that cannot take a draft (here a file stands in its
// place, as a full disk or a read-only folder would refuse it) is told to
// the user once, not at every draft; once a draft is written again, the
// next failure is told again. Documents of one slice are written at once,
// larger ones by a worker.
TEST_F(ViewDrafts, AFailedDraftIsToldOnceUntilADraftIsWrittenAgain) {
    std::vector<std::string> told;
    editor::set_status_hook(view_.get(), [&](const std::string& text) { told.push_back(text); });
    for (int slice : {editor::DRAFT_SLICE_CHARS, 4}) {
        SCOPED_TRACE(slice);
        editor::set_draft_slice(view_.get(), slice);
        auto draft_now = [&] {
            type("more text ");
            editor::keep_draft(view_.get());
            ASSERT_TRUE(test::run_until([&] { return !editor::draft_under_way(view_.get()); }));
        };
        fs::remove_all(dir());
        draft_now();
        ASSERT_TRUE(on_disk());
        told.clear();
        fs::remove_all(dir());
        test::write_file(dir(), "not a folder");
        draft_now();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with("Unsaved changes cannot be kept as a draft in case of a crash: "))
            << told[0];
        draft_now();
        EXPECT_EQ(told.size(), 1u) << "told once";

        fs::remove(dir());
        draft_now();
        EXPECT_TRUE(on_disk());
        EXPECT_EQ(told.size(), 1u);
        fs::remove_all(dir());
        test::write_file(dir(), "not a folder");
        draft_now();
        EXPECT_EQ(told.size(), 2u) << "told again after a draft was written";
    }
    fs::remove(dir());
}

// A large document's draft is due after the draft delay like any other's
// (it used to wait one delay for every million characters), and the main
// thread only copies its text: keep_draft returns before anything is
// encoded or written, and a worker writes the file.
TEST_F(ViewDrafts, ALargeDocumentsDraftIsDueAfterTheDraftDelayAndWrittenByAWorker) {
    test::ManualClock clock;
    std::string large;
    const std::string line = "caf\u00e9 \"quoted\" \\ line of a large document\n";
    while (large.size() < (5u << 20)) large += line;
    type(large.c_str());
    ASSERT_TRUE(state().draft_timer.active());
    clock.advance(std::chrono::milliseconds(editor::DRAFT_DELAY_MS - 1));
    EXPECT_TRUE(state().draft_timer.active());
    EXPECT_FALSE(on_disk());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_FALSE(state().draft_timer.active());
    ASSERT_TRUE(test::run_until([&] { return !editor::draft_under_way(view_.get()); }));
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, large);

    type("the end");
    editor::keep_draft(view_.get());
    EXPECT_TRUE(editor::draft_under_way(view_.get()));
    EXPECT_EQ(on_disk()->text, large) << "the main thread wrote the draft";
    ASSERT_TRUE(test::run_until([&] { return !editor::draft_under_way(view_.get()); }));
    EXPECT_EQ(on_disk()->text, large + "the end");
}

TEST_F(ViewDrafts, PathThatIsNotUtf8IsReportedAndWritesNothing) {
    state().file_path = fs::path("/tmp/bad\xff.txt");
    test::LogCapture log;
    type("x");
    editor::keep_draft(view_.get());
    auto warnings = log.at_least(spdlog::level::warn, "tessarin::editor::view");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message,
              "Could not keep a draft of unsaved changes: path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(dir()) && !fs::is_empty(dir()));
}

// --- Drafts of documents larger than a slice -----------------------------------

namespace {

class SlicedDraftsBase : public ViewDrafts {
protected:
    void set_up(bool text_before_drafts) {
        make_view(text_before_drafts);
        editor::set_draft_slice(view_.get(), 4);
    }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_.get()); }
    std::string text() { return editor::document_text(view_.get()); }
    void insert_at(int offset, const char* text) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer(), &at, offset);
        gtk_text_buffer_insert(buffer(), &at, text, -1);
    }
    void remove(int from, int to) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(), &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer(), &b, to);
        gtk_text_buffer_delete(buffer(), &a, &b);
    }
    bool settled() {
        return test::run_until([&] { return !editor::draft_under_way(view_.get()); });
    }
};

// Each with the text taken as it goes in, and copied when the first draft
// falls due.
class SlicedDrafts : public SlicedDraftsBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        set_up(GetParam());
    }
};

// A text copied when the first draft falls due.
class CopiedDrafts : public SlicedDraftsBase {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        set_up(true);
    }
};

}  // namespace

// Copied a slice per turn or taken as it went in, and written by a worker,
// the draft file holds the very bytes the whole text gives at once.
TEST_P(SlicedDrafts, AreTheBytesOfTheWholeTextWrittenAtOnce) {
    auto& s = state();
    s.file_path = "/srv/n\u00f6tes.py";
    text::DiskState disk;
    disk.hash = 77;
    s.disk_state = disk;
    editor::set_language(view_.get(), "python");
    type("caf\u00e9 \"quoted\" \\ back\tslash\r\n\u65e5\u672c\u8a9e \U0001F600\x01 end\n");
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer(), &at, 9);
    gtk_text_buffer_place_cursor(buffer(), &at);

    editor::keep_draft(view_.get());
    EXPECT_TRUE(editor::draft_under_way(view_.get()));
    ASSERT_TRUE(settled());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    editor::Draft expected;
    expected.id = *s.draft_id;
    expected.path = s.file_path;
    expected.language = "python";
    expected.text = text();
    expected.cursor = 9;
    expected.written = draft->written;
    expected.base = 77;
    EXPECT_EQ(*draft, expected);
    EXPECT_EQ(test::read_file(*editor::draft_path(expected.id)), *editor::render_draft(expected));
    EXPECT_EQ(files(), std::vector<std::string>{expected.id + ".json"});
}

// A large document's draft is written a piece at a time, escapes falling
// at every place of the writer's buffer: it reads back as the document,
// and its bytes are those of the whole record rendered at once.
TEST_P(SlicedDrafts, ALargeDocumentsDraftReadsBackEqual) {
    const std::string every_escape = "q\"b\\ \b\f\n\r\t\x01\x1f\x7f \u00e9\u4e2d\U0001F600 \"\\ ";
    std::string large;
    while (large.size() < (3u << 18)) large += every_escape + std::to_string(large.size()) + " plain text\n";
    editor::set_draft_slice(view_.get(), 100'003);
    type(large.c_str());
    editor::keep_draft(view_.get());
    ASSERT_TRUE(settled());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, large);
    EXPECT_EQ(test::read_file(*editor::draft_path(draft->id)), *editor::render_draft(*draft));
}

// Edits made while the text is being copied, before, across and after the
// part already copied, are in the draft: it holds the text of one moment.
TEST_F(CopiedDrafts, EditsWhileCopyingAreInTheDraft) {
    type("0123456789abcdefghij\u00e9\u00e8\u00ea klmnop\nqrstuvwxyz");
    editor::keep_draft(view_.get());  // the first slice is copied at once
    insert_at(0, "\u00c5");
    insert_at(2, "\U0001F600\n");
    remove(3, 7);       // across the end of the copy
    insert_at(5, "X");  // at the end of the copy
    insert_at(gtk_text_buffer_get_char_count(buffer()), "tail");
    g_main_context_iteration(nullptr, FALSE);
    remove(1, 2);
    insert_at(8, "\u00df\u00df");
    g_main_context_iteration(nullptr, FALSE);
    remove(6, 20);
    ASSERT_TRUE(settled());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, text());
}

// After its first draft a large document's copy follows the edits, so a
// later draft holds exactly the text of the moment it fell due, while the
// typing goes on during its write; the next draft holds the later text.
// The edits fall on the copy's piece boundaries, at its ends, across many
// pieces, and a paste larger than a piece goes in its middle.
TEST_P(SlicedDrafts, ALaterDraftHoldsTheTextOfItsMomentWhileTypingGoesOn) {
    type("0123456789abcdefghij\u00e9\u00e8\u00ea klmnop\nqrstuvwxyz \U0001F600 end");
    editor::keep_draft(view_.get());
    ASSERT_TRUE(settled());
    ASSERT_EQ(on_disk()->text, text());

    std::string paste;
    while (paste.size() < (300u << 10))
        paste += "pasted \u00fc\u00df line " + std::to_string(paste.size()) + "\n";
    const std::function<void()> edits[] = {
        [&] { insert_at(0, "\u00c5"); },
        [&] { insert_at(4, "\U0001F600"); },
        [&] { insert_at(gtk_text_buffer_get_char_count(buffer()), "tail"); },
        [&] { remove(3, 11); },
        [&] { insert_at(9, paste.c_str()); },
        [&] { remove(20, 40); },
        [&] { remove(100, 100'000); },
        [&] { remove(0, 1); },
        [&] { insert_at(12, "x"); },
    };
    for (size_t k = 0; k < std::size(edits); ++k) {
        SCOPED_TRACE(k);
        edits[k]();
        const std::string moment = text();
        editor::keep_draft(view_.get());
        insert_at(2, "typed on");
        remove(gtk_text_buffer_get_char_count(buffer()) - 2, gtk_text_buffer_get_char_count(buffer()));
        ASSERT_TRUE(settled());
        EXPECT_EQ(on_disk()->text, moment);
    }
    editor::keep_draft(view_.get());
    ASSERT_TRUE(settled());
    EXPECT_EQ(on_disk()->text, text());
}

// A bulk edit goes through the copy in order, Undo of it backwards: every
// place of thousands over many pieces, words of one- and two-byte
// characters alike, reaches the copy where the buffer has it.
TEST_F(CopiedDrafts, ABulkEditItsUndoAndRedoReachTheCopy) {
    std::string large;
    for (int line = 0; large.size() < (200u << 10); ++line)
        large += line % 3 ? "handler.Serve(x)\n" : "handler(\u00e9t\u00e9) handler\n";
    type(large.c_str());
    editor::keep_draft(view_.get());
    ASSERT_TRUE(settled());
    GtkTextIter start, end;
    gtk_text_buffer_begin_user_action(buffer());
    for (int at = 0;;) {
        gtk_text_buffer_get_iter_at_offset(buffer(), &start, at);
        if (!gtk_text_iter_forward_search(&start, "handler", GtkTextSearchFlags(0), &start, &end, nullptr))
            break;
        gtk_text_buffer_delete(buffer(), &start, &end);
        gtk_text_buffer_insert(buffer(), &start, "h\u00e9", -1);
        at = gtk_text_iter_get_offset(&start);
    }
    gtk_text_buffer_end_user_action(buffer());
    for (const char* step : {"replaced", "undone", "redone"}) {
        SCOPED_TRACE(step);
        if (std::string_view(step) == "undone") gtk_text_buffer_undo(buffer());
        if (std::string_view(step) == "redone") gtk_text_buffer_redo(buffer());
        editor::keep_draft(view_.get());
        ASSERT_TRUE(settled());
        EXPECT_EQ(on_disk()->text, text());
    }
}

// A draft discarded (the document was saved or closed) while it is copied
// or written never appears afterwards, whichever turn the discard comes in.
TEST_P(SlicedDrafts, ADraftDiscardedWhileUnderWayStaysAway) {
    for (int turns = 0; turns < 24; ++turns) {
        SCOPED_TRACE(turns);
        remove(0, gtk_text_buffer_get_char_count(buffer()));
        type("a text of more than one slice");
        editor::keep_draft(view_.get());
        ASSERT_TRUE(state().draft_id);
        const std::string id = *state().draft_id;
        for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
        editor::set_modified(view_.get(), false);  // what a save does
        ASSERT_TRUE(settled());
        EXPECT_FALSE(fs::exists(*editor::draft_path(id)));
        EXPECT_TRUE(!fs::exists(dir()) || files().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Drafts, SlicedDrafts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CopiedWhenDue" : "TakenAsItGoesIn";
                         });

TEST_F(DraftsTest, AWriteCalledOffBeforehandLeavesNoFile) {
    base::Cancellable token;
    token.cancel();
    EXPECT_TRUE(editor::write_draft(sample(), token));
    EXPECT_TRUE(!fs::exists(dir()) || files().empty());

    base::Cancellable open;
    EXPECT_TRUE(editor::write_draft(sample(), open));
    EXPECT_EQ(files(), std::vector<std::string>{sample().id + ".json"});
}
