/*
 * Tests the storing of unsaved editor text as JSON draft files and the views that write them. The
 * first half drives the file functions directly: a draft is rendered, written under the config
 * directory's drafts folder, listed, parsed back and compared. The second half types into a real
 * GTK buffer, lets a timeout or an explicit call write the draft, and reads the file back through
 * the id held in the view's state. Clearing the buffer's modified flag ends that cycle, so the
 * order of typing, draining the main loop and clearing the flag matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "config/settings.h"
#include "text/disk_state.h"
#include "editor/drafts.h"
#include "editor/view.h"
#include "editor/view_access.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Fixture for the file functions. Both listing helpers open the drafts folder with a directory
// iterator, which throws if the folder is missing, so a test must write a draft or create the
// folder before calling them.
class DraftsTest : public test::HomeTest {
protected:
    fs::path dir() const { return home_.config_dir() / "drafts"; }

    // Every draft the folder's listing yields, ordered by id.
    std::vector<editor::Draft> listed() const {
        std::vector<editor::Draft> out;
        fs::directory_iterator listing(dir());
        while (auto draft = editor::next_draft(listing)) out.push_back(std::move(*draft));
        // Directory order is unspecified, so the result is sorted to let tests compare whole
        // vectors.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return out;
    }

    // Returns the raw names of all entries, valid drafts or not, so that a leftover part file or
    // an unexpected deletion shows up where listed() would hide it.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Fills every field with a value that is hard to store: quotes and accents in the path, a tab,
// backslash, control byte and CRLF in the text.
editor::Draft sample(std::string id = "1700000000-42-0") {
    editor::Draft d;
    d.id = std::move(id);
    d.path = "/home/u/é \"q\".txt";
    d.language = "cpp";
    d.text = "line\n\ttab \\ \x01 ünï\r\n";
    d.cursor = 7;
    d.written = 1700000123;
    // The top bit is set, so the decimal form 13646096770106105413 exceeds the signed 64-bit
    // maximum of 9223372036854775807 and survives only if it is handled as unsigned.
    d.base = 0xbd60acb658c79e45ULL;
    return d;
}

}  // namespace

TEST_F(DraftsTest, WriteThenReadGivesTheSameDraftAndNoPartFile) {
    ASSERT_TRUE(editor::write_draft(sample()));
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(editor::draft_path("1700000000-42-0"), dir() / "1700000000-42-0.json");
    ASSERT_EQ(listed(), std::vector<editor::Draft>{sample()});

    // Drafts hold the user's unsaved text, so the file must be open to its owner alone and the
    // folder closed to everyone else. The 0777 mask drops the file type bits that stat returns
    // with the permissions.
    struct stat st {};
    ASSERT_EQ(::stat(editor::draft_path(sample().id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DraftsTest, RewriteReplacesTheDraftOfTheSameId) {
    ASSERT_TRUE(editor::write_draft(sample()));
    auto later = sample();
    // The shorter text and the cleared optionals would reveal a rewrite that left old bytes or old
    // field values behind.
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

    // Unset optionals are written as null instead of being left out, and the untouched numbers
    // come out as 0.
    editor::Draft untitled;
    untitled.id = "x";
    EXPECT_EQ(*editor::render_draft(untitled),
              "{\"id\":\"x\",\"path\":null,\"language\":null,\"text\":\"\",\"cursor\":0,\"written\":0,"
              "\"base\":null}");
}

TEST_F(DraftsTest, ReaderAcceptsWhiteSpaceUnknownAndAbsentOptionalKeys) {
    // Leaves out path, language and base and adds an unknown key holding an array, which the
    // reader must skip as a whole. A cursor of -1 is accepted because the field is signed.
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
    // Supplies the other required fields and the closing brace, so each text built on it has just
    // one defect, located before or after this tail.
    const std::string good_tail = R"("text": "t", "cursor": 1, "written": 5})";
    // The numeric cases mark the limits: 2147483648 is one more than a signed 32-bit cursor can
    // hold, 1.0 is not an integer even though its value is whole, and written may not be negative.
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
        R"({"id": "a", )" + good_tail + " {}",  // trailing content
        R"(["a"])",
    };
    for (const auto& text : texts) EXPECT_FALSE(editor::parse_draft(text)) << text;
    // A repeated key must be reported by name, not settled by letting the first or last value win.
    auto duplicate = editor::parse_draft(R"({"id": "a", "id": "b", )" + good_tail);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "duplicate field `id`");
}

TEST_F(DraftsTest, ListingSkipsWhatIsNotAReadableDraftAndLeavesIt) {
    ASSERT_TRUE(editor::write_draft(sample("good")));
    // The three x files hold a complete, valid draft, so only their names can be the reason they
    // are skipped. The suffix match is therefore exact, including case.
    const std::string valid = *editor::render_draft(sample("x"));
    test::write_file(dir() / "x.json.part", valid);
    test::write_file(dir() / "x.JSON", valid);
    test::write_file(dir() / "x.txt", valid);
    test::write_file(dir() / "nocursor.json", R"({"id": "nocursor", "text": "t", "written": 5})");
    test::write_file(dir() / "garbage.json", "{not json");
    // A lone 0xe9 byte is Latin-1 for é but not valid UTF-8, so the file is unreadable as JSON
    // text.
    test::write_file(dir() / "latin.json",
                     "{\"id\": \"latin\", \"text\": \"\xe9\", \"cursor\": 0, \"written\": 1}");
    // The content is well formed, but its id differs from the file's name and would lead out of
    // the folder if used as a path.
    test::write_file(dir() / "other.json", *editor::render_draft(sample("../../escape")));
    // A directory with a matching suffix must be passed over without ending the listing early.
    fs::create_directory(dir() / "folder.json");

    const auto drafts = listed();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id, "good");
    // The good draft, seven unusable files and one directory make nine entries.
    EXPECT_EQ(files().size(), 9u);  // nothing deleted

    // An existing but empty folder gives an empty list, not an error.
    fs::remove_all(dir());
    fs::create_directories(dir());
    EXPECT_TRUE(listed().empty());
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
    // The byte 0xff never occurs in UTF-8, so this path cannot be put into JSON. The write fails,
    // and the earlier draft under the same id must remain whole.
    bad.path = "/bad\xff";
    auto written = editor::write_draft(bad);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(files(), std::vector<std::string>{"1700000000-42-0.json"});
    EXPECT_EQ(listed(), std::vector<editor::Draft>{sample()});

    // An id that is not a plain file name never becomes a path.
    for (std::string id : {"", ".", "..", "../x", "a/b"}) EXPECT_FALSE(editor::write_draft(sample(id))) << id;
    // With the id "../x" the target would be drafts/../x.json, which is x.json in the config
    // directory, so that is where a stray file would appear.
    EXPECT_FALSE(fs::exists(home_.config_dir() / "x.json"));
}

TEST_F(DraftsTest, UnusableFolderIsAnError) {
    // A plain file takes the folder's name, so the folder cannot be created. The write must fail
    // without replacing that file.
    test::write_file(dir(), "a file where the folder should be");
    EXPECT_FALSE(editor::write_draft(sample()));
    EXPECT_EQ(test::read_file(dir()), "a file where the folder should be");
}

TEST_F(DraftsTest, DeleteRemovesTheFileAndIgnoresMissingOnes) {
    ASSERT_TRUE(editor::write_draft(sample()));
    editor::delete_draft(sample().id);
    EXPECT_TRUE(files().empty());
    // Deleting the same id twice, or one that never had a file, must be harmless, so callers need
    // not check first.
    editor::delete_draft(sample().id);
    editor::delete_draft("never-written");
}

TEST(DraftIds, AreTimePidCounterAndDistinct) {
    const std::string a = editor::new_draft_id();
    const std::string b = editor::new_draft_id();
    EXPECT_NE(a, b);
    // The dashes on both sides keep the process id from matching digits inside the time. In
    // "1700000000-42-0" the match for "-42-" starts at 10, the time is what precedes it, and the
    // counter begins at 14.
    const std::string pid = "-" + std::to_string(::getpid()) + "-";
    ASSERT_NE(a.find(pid), std::string::npos) << a;
    const auto seconds = std::stoull(a.substr(0, a.find(pid)));
    EXPECT_GT(seconds, 1600000000u);
    const auto counter_a = std::stoul(a.substr(a.find(pid) + pid.size()));
    const auto counter_b = std::stoul(b.substr(b.find(pid) + pid.size()));
    // Holds because no other id is requested between the two calls.
    EXPECT_EQ(counter_b, counter_a + 1);
}

// --- Drafts of a view ---------------------------------------------------------

namespace {

// Adds a live editor view to the drafts folder fixture. Tests reach into the view's state directly
// to see the pending timeout and the current draft id.
class ViewDrafts : public DraftsTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        auto* view = editor::new_editor_view(config::default_settings());
        // New GTK widgets start with a floating reference; sinking it turns it into a full one for
        // view_ to hold.
        g_object_ref_sink(view);
        view_ = base::adopt_ref(view);
    }
    editor::EditorViewState& state() { return editor::view_state(view_.get()); }
    // Inserts at the end of the buffer, wherever the cursor is. A length of -1 tells GTK that the
    // text is null-terminated.
    void type(const char* text) {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(editor::text_buffer(view_.get()), &end);
        gtk_text_buffer_insert(editor::text_buffer(view_.get()), &end, text, -1);
    }
    // The view's draft as read back from its file.
    std::optional<editor::Draft> on_disk() {
        // No id, an unreadable file and a malformed draft all give an empty result, so a test that
        // expects nothing on disk cannot tell these apart.
        if (!state().draft_id) return std::nullopt;
        auto text = base::read_file(editor::draft_path(*state().draft_id));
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
    // GLib source ids are never 0, which lets 0 stand for no pending timeout.
    const guint first = state().draft_timer;
    ASSERT_NE(first, 0u);
    type("b");
    EXPECT_EQ(state().draft_timer, first) << "a later edit keeps the pending timeout";
    EXPECT_FALSE(on_disk());

    // Even with a delay of 0 the timeout fires only when the main loop runs, so both edits are in
    // the buffer by then and a single write holds "ab".
    test::drain_main_context();
    EXPECT_EQ(state().draft_timer, 0u);
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "ab");
    const std::string id = draft->id;

    type("c");
    EXPECT_NE(state().draft_timer, 0u) << "the next edit starts the next timeout";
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
    // Draining runs only what is already due. With the default delay the timeout is still waiting,
    // so its id stays set.
    test::drain_main_context();
    EXPECT_NE(state().draft_timer, 0u);
    EXPECT_FALSE(on_disk()) << "nothing is written before the delay";
}

TEST_F(ViewDrafts, DraftOfAFileRecordsPathLanguageCursorAndBase) {
    auto& s = state();
    // Path and disk state are set by hand, so no real file has to be opened for the view to count
    // as editing one.
    s.file_path = "/srv/notes.py";
    text::DiskState disk;
    disk.hash = text::content_hash("print()\n");
    s.disk_state = disk;
    editor::set_language(view_.get(), "python");
    type("print()\nx = 1\n");
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view_.get()), &at, 3);
    gtk_text_buffer_place_cursor(editor::text_buffer(view_.get()), &at);

    // Truncated to whole seconds like the draft's own time, so a draft written within the same
    // second still passes the comparison.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Writes at once instead of waiting for the timeout that the typing started, and clears that
    // timeout as well.
    editor::keep_draft(view_.get());
    EXPECT_EQ(s.draft_timer, 0u);
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->path, fs::path("/srv/notes.py"));
    EXPECT_EQ(draft->language, "python");
    EXPECT_EQ(draft->text, "print()\nx = 1\n");
    EXPECT_EQ(draft->cursor, 3);
    EXPECT_GE(draft->written, uint64_t(before));
    // The base is the hash of the content last known on disk, not of the buffer, which by now has
    // a second line.
    EXPECT_EQ(draft->base, text::content_hash("print()\n"));
}

TEST_F(ViewDrafts, UntitledDraftHasNoPathLanguageOrBase) {
    type("hello");
    editor::keep_draft(view_.get());
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "hello");
    // The cursor sat at the insertion point and GTK moves it along with inserted text, so it ends
    // after the five letters.
    EXPECT_EQ(draft->cursor, 5);
    EXPECT_FALSE(draft->path);
    EXPECT_FALSE(draft->language);
    EXPECT_FALSE(draft->base);
    const std::string raw = test::read_file(editor::draft_path(draft->id));
    EXPECT_NE(raw.find("\"path\":null"), std::string::npos);
    EXPECT_NE(raw.find("\"base\":null"), std::string::npos);
}

TEST_F(ViewDrafts, UnmodifiedBufferWritesNothing) {
    // Covers two clean states: a buffer never edited, and one whose edit was then marked as saved.
    // Neither may even create the drafts folder.
    editor::keep_draft(view_.get());
    type("x");
    editor::set_modified(view_.get(), false);
    editor::keep_draft(view_.get());
    EXPECT_EQ(state().draft_timer, 0u);
    EXPECT_FALSE(state().draft_id);
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(ViewDrafts, SavingDeletesTheDraftAndTheNextEditStartsANewId) {
    type("one");
    editor::keep_draft(view_.get());
    ASSERT_TRUE(state().draft_id);
    const std::string first = *state().draft_id;
    ASSERT_TRUE(fs::exists(editor::draft_path(first)));

    // A second edit leaves a timeout pending while a draft file already exists, so clearing the
    // flag has to undo both. A timeout left running could bring the draft back after the save.
    type("two");
    ASSERT_NE(state().draft_timer, 0u);
    // What a save does to the buffer.
    editor::set_modified(view_.get(), false);
    EXPECT_EQ(state().draft_timer, 0u);
    EXPECT_FALSE(state().draft_id);
    EXPECT_FALSE(fs::exists(editor::draft_path(first)));

    type("three");
    EXPECT_NE(state().draft_timer, 0u);
    editor::keep_draft(view_.get());
    ASSERT_TRUE(state().draft_id);
    EXPECT_NE(*state().draft_id, first);
    // The folder holds just the new draft, so the first one was neither reused nor restored.
    EXPECT_EQ(files(), std::vector<std::string>{*state().draft_id + ".json"});
}

TEST_F(ViewDrafts, FailedWriteWarnsKeepsTheIdAndTheNextDraftUsesIt) {
    test::write_file(dir(), "not a folder");
    // Created before the edit so that it is listening when the failed write logs its warning.
    test::LogCapture log;
    type("x");
    editor::keep_draft(view_.get());
    auto warnings = log.at_least(spdlog::level::warn, "tessarin::editor::view");
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's error text open.
    EXPECT_EQ(warnings[0].message.rfind("Could not keep a draft of unsaved changes: ", 0), 0u)
        << warnings[0].message;
    ASSERT_TRUE(state().draft_id);
    const std::string id = *state().draft_id;

    // Removing the blocking file lets the next write create the folder. The id from the failed
    // attempt must be used again, now with the full text "xy".
    fs::remove(dir());
    type("y");
    editor::keep_draft(view_.get());
    EXPECT_EQ(state().draft_id, id);
    auto draft = on_disk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->text, "xy");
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
    // The folder may exist or not, but it must hold nothing. The existence check comes first
    // because is_empty throws on a missing path.
    EXPECT_FALSE(fs::exists(dir()) && !fs::is_empty(dir()));
}
