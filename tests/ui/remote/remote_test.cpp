#include "ui/remote/remote.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "ui/window/banner_probe.h"
#include "text/disk_state.h"
#include "ui/documents/opening.h"
#include "ui/remote/remote_openers.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/documents/saving.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::banner_buttons;
using test::banner_shown;
using test::banner_text;
using test::press_banner_button;
using ui::FetchOutcome;
using ui::FetchResult;

extern char** environ;

namespace {

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Gives a file a fixed old modification time, so that any later write
// changes the entity tag GIO derives from it.
// (File times are taken from a coarse clock: two quick writes may share one.)
void age(const fs::path& path, time_t seconds = 1'000'000'000) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::optional<std::string> etag_of(const fs::path& path) {
    auto file = base::adopt_ref(g_file_new_for_path(path.c_str()));
    auto info = base::adopt_ref(
        g_file_query_info(file.get(), G_FILE_ATTRIBUTE_ETAG_VALUE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info || !g_file_info_get_etag(info.get())) return std::nullopt;
    return std::string(g_file_info_get_etag(info.get()));
}

std::string uri_of(const fs::path& path) {
    auto file = base::adopt_ref(g_file_new_for_path(path.c_str()));
    return base::take_string(g_file_get_uri(file.get()));
}

FetchResult fetch(const std::shared_ptr<ui::RemoteDocuments>& documents, const std::string& uri,
                  bool keep_unsent) {
    auto file = base::adopt_ref(g_file_new_for_uri(uri.c_str()));
    std::optional<FetchResult> result;
    ui::fetch_remote_copy(documents, file.get(), keep_unsent,
                          [&result](FetchResult r) { result = std::move(r); });
    EXPECT_TRUE(test::run_until([&] { return result.has_value(); }));
    return result ? *result : FetchResult(tl::unexpected(ui::GioFailure{}));
}

std::string status_text(ui::MainWindow* window) {
    return gtk_label_get_text(ui::message_label(ui::window_state(window).status_bar.get()));
}

// --- Locations ---------------------------------------------------------------------

TEST(RemoteLocation, PasswordIsTakenOutOfTheUserInformationOnly) {
    struct Case {
        const char* location;
        const char* expected;
    };
    const Case cases[] = {
        {"sftp://bob:secret@host/home/bob/a.txt", "sftp://bob@host/home/bob/a.txt"},
        {"sftp://bob:secret@[::1]:2222/a", "sftp://bob@[::1]:2222/a"},
        {"ftp://bob:@host", "ftp://bob@host"},
        // The user information runs to the last '@' of the authority.
        {"sftp://a@b:pw@host/x", "sftp://a@b@host/x"},
        {"sftp://bob:p@ss@host/f", "sftp://bob@host/f"},
        // Very short and percent-escaped passwords.
        {"sftp://bob:a@host/f", "sftp://bob@host/f"},
        {"sftp://bob:ab@host/f?x#y", "sftp://bob@host/f?x#y"},
        {"sftp://bob:p%2Fs%40s@host/f", "sftp://bob@host/f"},
        // A '/', '?' or '#' typed in a password ends the authority for the
        // URI rules; the password still goes, up to the last '@'.
        {"sftp://bob:s3cr/et@host/f", "sftp://bob@host/f"},
        {"sftp://bob:12/et@host/f", "sftp://bob@host/f"},
        {"sftp://bob:p#ss@host/f", "sftp://bob@host/f"},
        {"sftp://bob:p?ss@host/f", "sftp://bob@host/f"},
        {"sftp://bob:pa@ss/wd@host/f", "sftp://bob@host/f"},
        {"sftp://bob:s3cr/et@host", "sftp://bob@host"},
        // The cost of never showing a password: after "user:", an '@' in
        // the path could be the end of a password typed with a '/' in it.
        {"sftp://bob:pw@host/dir/a@b.txt", "sftp://bob@b.txt"},
        {"sftp://bob@host:22/dir/a@b", "sftp://bob@host@b"},
        // No password.
        {"dav://host/x:y@z", "dav://host/x:y@z"},
        {"dav://host?u:p@q", "dav://host?u:p@q"},
        {"sftp://bob@host:22/x", "sftp://bob@host:22/x"},
        {"sftp://host:22/x", "sftp://host:22/x"},
        {"/home/bob/a:b@c.txt", "/home/bob/a:b@c.txt"},
        // The user@host:path form.
        {"bob@host:notes.txt", "bob@host:notes.txt"},
        {"bob:secret@host:notes.txt", "bob@host:notes.txt"},
        {"bob:se/cret@host:notes.txt", "bob@host:notes.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(ui::location_without_password(c.location), c.expected);
    }
}

TEST(RemoteLocation, ErrorTextsLoseEveryReadingOfThePassword) {
    struct Case {
        const char* location;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // The location quoted whole, as typed.
        {"sftp://bob:s3cr/et@host/f", "Could not open sftp://bob:s3cr/et@host/f: no route",
         "Could not open sftp://bob@host/f: no route"},
        {"sftp://bob:p#ss@host/f", "sftp://bob:p#ss@host/f is not a location",
         "sftp://bob@host/f is not a location"},
        // The pieces the URI rules cut the password into.
        {"sftp://bob:s3cr/et@host/f", "Could not parse port \u2018s3cr\u2019 in URI",
         "Could not parse port \u2018***\u2019 in URI"},
        {"sftp://bob:p?ss@host/f", "Could not parse port \u2018p\u2019 in URI",
         "Could not parse port \u2018***\u2019 in URI"},
        {"sftp://bob:pa@ss/wd@host/f", "No such host ss", "No such host ***"},
        // The user information, and a very short password where it stands
        // on its own (a one-letter word included), never inside a word.
        {"sftp://bob:a@host/f", "Login bob:a refused", "Login bob refused"},
        {"sftp://bob:a@host/f", "Password \u201ca\u201d refused after a while",
         "Password \u201c***\u201d refused after *** while"},
        {"sftp://bob:ab@host/f", "Access denied (ab); about to give up",
         "Access denied (***); about to give up"},
        {"sftp://bob:p@ss@host/f", "Bad password p@ss", "Bad password ***"},
        // Percent-escaped, as written and as decoded.
        {"sftp://bob:p%2Fss@host/f", "Tried p%2Fss and p/ss", "Tried *** and ***"},
        // Nothing to take out.
        {"sftp://bob@host/f", "There is no sftp://bob@host/f.", "There is no sftp://bob@host/f."},
        {"bob@host:a.txt", "a.txt: permission denied", "a.txt: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.location) + " / " + c.text);
        EXPECT_EQ(ui::without_password_in(c.text, c.location), c.expected);
    }

    // Our own texts quote the location shown.
    for (const char* location :
         {"sftp://bob:s3cr/et@host/f", "sftp://bob:a@host/f", "sftp://bob:p%40x@host/f"}) {
        SCOPED_TRACE(location);
        const std::string shown = ui::location_without_password(location);
        for (auto code : {G_IO_ERROR_NOT_FOUND, G_IO_ERROR_PERMISSION_DENIED}) {
            const std::string text = ui::without_password_in(
                ui::remote_error_text(shown, ui::GioFailure::io(code, "x")), location);
            EXPECT_NE(text.find(shown), std::string::npos) << text;
        }
    }
}

TEST(RemoteLocation, DisplayNameIsTheBaseNameOnTheHost) {
    EXPECT_EQ(ui::location_display_name("sftp://bob:secret@example.org/home/bob/notes.txt"),
              "notes.txt on example.org");
    EXPECT_EQ(ui::location_display_name("file:///tmp/a%20b.txt"), "a b.txt");
    // What GIO or the URI rules take for the base name or the host can hold
    // part of a password with an '@' or a '/' in it.
    EXPECT_EQ(ui::location_display_name("sftp://bob:p@ss@example.org/notes.txt"), "notes.txt on example.org");
    EXPECT_EQ(ui::location_display_name("sftp://bob:s3cr/et@example.org"), "***@example.org");
}

TEST(RemoteLocation, ErrorTextsNameTheLocation) {
    using ui::GioFailure;
    EXPECT_EQ(ui::remote_error_text("sftp://h/x", GioFailure::io(G_IO_ERROR_NOT_SUPPORTED, "nope")),
              "Tessarin reaches sftp:// locations through GVfs, which is not available here (install "
              "gvfs-backends).");
    EXPECT_EQ(ui::remote_error_text("file:///x", GioFailure::io(G_IO_ERROR_NOT_SUPPORTED, "nope")), "nope");
    EXPECT_EQ(ui::remote_error_text("sftp://h/x", GioFailure::io(G_IO_ERROR_NOT_FOUND, "gone")),
              "There is no sftp://h/x.");
    EXPECT_EQ(ui::remote_error_text("sftp://h/x", GioFailure::io(G_IO_ERROR_PERMISSION_DENIED, "no")),
              "Permission to sftp://h/x was refused.");
    EXPECT_EQ(ui::remote_error_text("sftp://h/x", GioFailure::io(G_IO_ERROR_TIMED_OUT, "Timed out")),
              "Timed out");
}

// --- Copies ------------------------------------------------------------------------

class RemoteCopies : public test::HomeTest {
protected:
    fs::path copies() const { return home_.cache_dir() / "remote"; }
    FetchResult fetch(const std::string& uri, bool keep_unsent) {
        return ::fetch(documents_, uri, keep_unsent);
    }

    std::shared_ptr<ui::RemoteDocuments> documents_ = std::make_shared<ui::RemoteDocuments>();
};

TEST_F(RemoteCopies, CopyPathIsSchemeAuthorityAndPathInsideTheCopiesFolder) {
    EXPECT_EQ(ui::remote_state_dir(), copies());
    struct Case {
        const char* location;
        std::optional<fs::path> relative;
    };
    const Case cases[] = {
        {"sftp://bob:secret@host/home/bob/a.txt", fs::path("sftp/bob@host/home/bob/a.txt")},
        {"sftp://bob@[::1]:2222/home/bob/a.txt", fs::path("sftp/bob@[::1]:2222/home/bob/a.txt")},
        {"ftp://host/a%20b/c.txt", fs::path("ftp/host/a b/c.txt")},
        {"sftp://host/../../etc/./passwd", fs::path("sftp/host/etc/passwd")},
        {"sftp://host//a//b/", fs::path("sftp/host/a/b")},
        {"localtest:///tmp/x", fs::path("localtest/_/tmp/x")},
        {"smb://a%2Fb@host/s", fs::path("smb/a_b@host/s")},
        {"sftp://./x", std::nullopt},
        {"sftp://../x", std::nullopt},
        {"not a location", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto copy = ui::remote_copy_path(c.location);
        if (!c.relative) {
            EXPECT_EQ(copy, std::nullopt);
            continue;
        }
        ASSERT_TRUE(copy);
        EXPECT_EQ(*copy, copies() / *c.relative);
    }
}

TEST(RemoteCopy, AFolderWithAPortNoLocationCanCarryRebuildsNothing) {
    for (const char* relative : {"sftp/host:70000/x", "sftp/host:-2/x", "sftp/host:2147483647/x"}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(ui::remote_location_of_copy(relative), std::nullopt);
    }
    EXPECT_EQ(ui::remote_location_of_copy("sftp/host:65535/x"), "sftp://host:65535/x");
}

TEST_F(RemoteCopies, WritesGoThroughAPrivateFolderAndATemporaryFile) {
    fs::create_directories(copies());
    fs::permissions(copies(), fs::perms(0755));
    fs::path target = copies() / "sftp" / "host" / "a.txt";
    ASSERT_TRUE(ui::write_atomically(target, "one\n"));
    EXPECT_EQ(test::read_file(target), "one\n");
    EXPECT_EQ(mode_of(copies()), 0700u);
    EXPECT_EQ(mode_of(copies() / "sftp"), 0700u);
    EXPECT_EQ(mode_of(target), 0600u);

    ASSERT_TRUE(ui::write_atomically(target, "two\n"));
    EXPECT_EQ(test::read_file(target), "two\n");
    EXPECT_FALSE(fs::exists(target.parent_path() / ".a.txt.tessarin-part"));

    // A failed write leaves the previous copy as it was.
    fs::create_directories(target.parent_path() / "dir");
    EXPECT_FALSE(ui::write_atomically(target.parent_path() / "dir", "x"));
    EXPECT_EQ(test::read_file(target), "two\n");
    EXPECT_FALSE(fs::exists(target.parent_path() / ".dir.tessarin-part"));
}

TEST_F(RemoteCopies, FallbackInTheTemporaryFolderMustBeOurs) {
    const fs::path tmp = home_.work() / "tmp";
    auto made = ui::make_remote_state_dir(std::nullopt, tmp);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, tmp / "tessarin" / "remote");
    EXPECT_EQ(mode_of(tmp / "tessarin"), 0700u);
    EXPECT_EQ(mode_of(*made), 0700u);

    // A folder that others may enter, or a link planted there, is refused.
    fs::permissions(tmp / "tessarin" / "remote", fs::perms(0755));
    auto open_folder = ui::make_remote_state_dir(std::nullopt, tmp);
    ASSERT_FALSE(open_folder);
    EXPECT_NE(open_folder.error().message.find((tmp / "tessarin" / "remote").string()), std::string::npos);

    const fs::path other = home_.work() / "other";
    fs::create_directories(other / "elsewhere");
    fs::permissions(other / "elsewhere", fs::perms(0700));
    fs::create_directory_symlink(other / "elsewhere", other / "tessarin");
    EXPECT_FALSE(ui::make_remote_state_dir(std::nullopt, other));

    // In the cache folder the copies folder is simply made private.
    auto cached = ui::make_remote_state_dir(home_.cache_dir(), tmp);
    ASSERT_TRUE(cached);
    EXPECT_EQ(mode_of(*cached), 0700u);
}

TEST_F(RemoteCopies, SyncedFileIsReadStrictly) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"/c/a": {"uri": "sftp://h/a", "etag": "e1", "hash": 7}})", true},
        {R"({"/c/a": {"uri": "sftp://h/a", "hash": 7, "extra": [1]}})", true},
        {R"({"/c/a": {"uri": "sftp://h/a", "etag": null, "hash": 18446744073709551615}})", true},
        {R"({"/c/a": {"etag": "e", "hash": 7}})", false},
        {R"({"/c/a": {"uri": "sftp://h/a", "etag": "e"}})", false},
        {R"({"/c/a": {"uri": "sftp://h/a", "uri": "sftp://h/b", "hash": 7}})", false},
        {R"({"/c/a": {"uri": "sftp://h/a", "etag": 3, "hash": 7}})", false},
        {R"({"/c/a": {"uri": "sftp://h/a", "hash": -1}})", false},
        {R"({"/c/a": {"uri": "sftp://h/a", "hash": 1.5}})", false},
        {R"([])", false},
        {R"({} x)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::parse_synced(c.text).has_value(), c.valid);
    }
    auto parsed = ui::parse_synced(cases[1].text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("/c/a"), (ui::Synced{"sftp://h/a", std::nullopt, 7}));

    test::write_file(copies() / "synced.json", cases[5].text);
    EXPECT_TRUE(ui::load_synced().empty());
}

TEST_F(RemoteCopies, RecordSentKeepsNoPasswordAndWritesMembersInOrder) {
    fs::path copy = copies() / "sftp" / "bob@host" / "a.txt";
    ui::record_sent(copy, "sftp://bob:secret@host/a.txt", "e1", "abc");
    ui::record_sent(copies() / "b", "sftp://host/b", std::nullopt, "");
    std::string text = test::read_file(copies() / "synced.json");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(
        text.find(fmt::format("\"{}\": {{\n    \"uri\": \"sftp://bob@host/a.txt\",\n    \"etag\": \"e1\",\n"
                              "    \"hash\": {}\n  }}",
                              copy.string(), text::content_hash("abc"))),
        std::string::npos)
        << text;
    auto synced = ui::load_synced();
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced.at((copies() / "b").string()),
              (ui::Synced{"sftp://host/b", std::nullopt, text::content_hash("")}));
}

TEST_F(RemoteCopies, RecentLocationsKeepTwelveNewestFirstWithoutPasswords) {
    EXPECT_TRUE(ui::load_recent_locations().empty());
    for (int i = 0; i < 13; ++i) ui::remember_location(fmt::format("sftp://host/{}", i));
    auto list = ui::load_recent_locations();
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front(), "sftp://host/12");
    EXPECT_EQ(list.back(), "sftp://host/1");

    ui::remember_location("sftp://host/5");
    list = ui::load_recent_locations();
    EXPECT_EQ(list.size(), 12u);
    EXPECT_EQ(list.front(), "sftp://host/5");
    EXPECT_EQ(std::count(list.begin(), list.end(), "sftp://host/5"), 1);

    ui::remember_location("sftp://bob:secret@host/d");
    EXPECT_EQ(ui::load_recent_locations().front(), "sftp://bob@host/d");
    EXPECT_EQ(test::read_file(*ui::recent_locations_path()).find("secret"), std::string::npos);
}

TEST_F(RemoteCopies, RecentLocationsThatAreNotAnArrayOfStringsReadAsEmpty) {
    for (const char* text : {R"({"a": 1})", R"(["a", 2])", R"(["a"] ["b"])", "[", ""}) {
        SCOPED_TRACE(text);
        test::write_file(*ui::recent_locations_path(), text);
        EXPECT_TRUE(ui::load_recent_locations().empty());
    }
    ui::remember_location("sftp://host/only");
    EXPECT_EQ(ui::load_recent_locations(), std::vector<std::string>{"sftp://host/only"});
    EXPECT_EQ(test::read_file(*ui::recent_locations_path()), "[\n  \"sftp://host/only\"\n]");
}

// The copy logic against a location GIO reaches without GVfs: a file:// URI.
TEST_F(RemoteCopies, FetchDownloadsKeepsUnsentChangesAndOverwritesOnRequest) {
    const fs::path server = home_.work() / "server" / "a.txt";
    test::write_file(server, "server 1\n");
    const std::string uri = uri_of(server);
    const fs::path copy = *ui::remote_copy_path(uri);

    auto first = fetch(uri, true);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->outcome, FetchOutcome::Fetched);
    EXPECT_EQ(first->copy, copy);
    EXPECT_EQ(test::read_file(copy), "server 1\n");
    auto record = documents_->find(copy);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->uri, uri);
    EXPECT_TRUE(record->etag);
    EXPECT_EQ(ui::load_synced().at(copy.string()).hash, text::content_hash("server 1\n"));

    // Saved here, never sent: the next open keeps it, whatever the server has.
    test::write_file(copy, "mine\n");
    test::write_file(server, "server 2\n");
    auto kept = fetch(uri, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->outcome, FetchOutcome::Kept);
    EXPECT_EQ(test::read_file(copy), "mine\n");
    EXPECT_EQ(documents_->find(copy)->etag, record->etag);

    auto replaced = fetch(uri, false);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->outcome, FetchOutcome::Fetched);
    EXPECT_EQ(test::read_file(copy), "server 2\n");

    // A copy without a record is kept only when it differs from the server's.
    fs::remove(copies() / "synced.json");
    EXPECT_EQ(fetch(uri, true)->outcome, FetchOutcome::Fetched);
    fs::remove(copies() / "synced.json");
    test::write_file(copy, "other\n");
    EXPECT_EQ(fetch(uri, true)->outcome, FetchOutcome::Kept);
    EXPECT_EQ(documents_->find(copy)->etag, std::nullopt);
}

TEST_F(RemoteCopies, FetchFailuresAreGioErrors) {
    auto missing = fetch(uri_of(home_.work() / "nothing.txt"), true);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(G_IO_ERROR_NOT_FOUND));

    // The copy's place is taken by a folder: the copy cannot be kept.
    const fs::path server = home_.work() / "b.txt";
    test::write_file(server, "b\n");
    fs::create_directories(*ui::remote_copy_path(uri_of(server)) / "inner");
    auto blocked = fetch(uri_of(server), false);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().message.starts_with("The copy could not be kept: "))
        << blocked.error().message;
}

// --- Sending, opening and the banners ----------------------------------------------

class RemoteWindow : public test::WindowTest {
protected:
    ui::RemoteDocuments& documents() { return *ui::remote_documents_service(G_APPLICATION(app_.get())); }
    // A server file fetched and its copy opened in a tab, as opening a
    // location leaves it.
    TessarinEditorView* open_copy(const fs::path& server, std::string_view text) {
        test::write_file(server, text);
        age(server);
        auto fetched = fetch(ui::remote_documents_service(G_APPLICATION(app_.get())), uri_of(server), true);
        EXPECT_TRUE(fetched);
        if (!fetched) return nullptr;
        copy_ = fetched->copy;
        ui::open_file_in_new_tab(tabs_, copy_);
        return ui::view_for_path(tabs_, copy_);
    }

    fs::path copy_;
};

TEST_F(RemoteWindow, SavingACopySendsItAndAServerChangeIsNeverOverwrittenSilently) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path server = home_.work() / "srv" / "notes.txt";
    TessarinEditorView* view = open_copy(server, "one\n");
    ASSERT_TRUE(view);

    test::type_at_end(view, "two\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy_));
    ASSERT_TRUE(test::run_until([&] { return test::read_file(server) == "one\ntwo\n"; }));
    EXPECT_TRUE(test::run_until([&] { return status_text(window_) == "Sent notes.txt"; }));
    const auto sent_etag = documents().find(copy_)->etag;
    EXPECT_EQ(ui::load_synced().at(copy_.string()).hash, text::content_hash("one\ntwo\n"));

    // Someone changes the file on the server; our next save is refused there.
    test::write_file(server, "theirs\n");
    age(server, 1'500'000'000);
    test::type_at_end(view, "three\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy_));
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    EXPECT_EQ(
        banner_text(view),
        "notes.txt changed on the server since it was opened, so it was not replaced. Your changes are kept "
        "here.");
    EXPECT_EQ(banner_buttons(view), (std::vector<std::string>{"Use the Server’s", "Replace It"}));
    EXPECT_TRUE(editor::is_modified(view));
    EXPECT_EQ(test::read_file(server), "theirs\n");
    EXPECT_EQ(test::read_file(copy_), "one\ntwo\nthree\n");
    EXPECT_EQ(documents().find(copy_)->etag, sent_etag);

    // "Replace It" sends without the entity tag and records the new one.
    press_banner_button(view, "Replace It");
    ASSERT_TRUE(test::run_until([&] { return test::read_file(server) == "one\ntwo\nthree\n"; }));
    EXPECT_TRUE(test::run_until([&] { return documents().find(copy_)->etag == etag_of(server); }));
    EXPECT_FALSE(banner_shown(view));
    auto record = documents().find(copy_);
    ASSERT_TRUE(record && record->etag);
    EXPECT_NE(record->etag, sent_etag);
    EXPECT_EQ(ui::load_synced().at(copy_.string()).etag, record->etag);
}

// The report of a send reaches the window that shows the document, also
// when another window was made after it.
TEST_F(RemoteWindow, SentStatusShowsInTheDocumentsOwnWindow) {
    TESSARIN_REQUIRE_DISPLAY();
    TessarinEditorView* view = open_copy(home_.work() / "srv" / "first.txt", "one\n");
    ASSERT_TRUE(view);
    auto newer = open();
    test::type_at_end(view, "two\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy_));
    EXPECT_TRUE(test::run_until([&] { return status_text(window_) == "Sent first.txt"; }));
    EXPECT_NE(status_text(newer), "Sent first.txt");
}

TEST_F(RemoteWindow, UseTheServersVersionReplacesTheText) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path server = home_.work() / "srv" / "a.txt";
    TessarinEditorView* view = open_copy(server, "base\n");
    ASSERT_TRUE(view);
    test::write_file(server, "from the server\n");
    age(server, 1'500'000'000);
    test::type_at_end(view, "local\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy_));
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));

    press_banner_button(view, "Use the Server’s");
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view) == "from the server\n"; }));
    EXPECT_FALSE(banner_shown(view));
    EXPECT_FALSE(editor::is_modified(view));
    EXPECT_EQ(test::read_file(copy_), "from the server\n");
}

TEST_F(RemoteWindow, FailedSendOffersToTryAgain) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path server = home_.work() / "gone" / "a.txt";
    TessarinEditorView* view = open_copy(server, "x\n");
    ASSERT_TRUE(view);
    fs::remove_all(server.parent_path());
    test::type_at_end(view, "y\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy_));
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    EXPECT_TRUE(
        banner_text(view).starts_with("a.txt was saved on this computer but not sent to the server: "))
        << banner_text(view);
    EXPECT_EQ(banner_buttons(view), std::vector<std::string>{"Try Again"});
    EXPECT_TRUE(editor::is_modified(view));

    fs::create_directories(server.parent_path());
    press_banner_button(view, "Try Again");
    EXPECT_TRUE(test::run_until([&] { return test::read_file(server) == "x\ny\n"; }));
}

TEST_F(RemoteWindow, FailedOpenShowsTheLocationWithoutItsPassword) {
    TESSARIN_REQUIRE_DISPLAY();
    struct Case {
        const char* location;
        const char* password;
    };
    // This process reaches no GVfs, so every sftp location fails.
    for (const Case& c : {Case{"sftp://bob:s3cret-pw@example.invalid/home/bob/a.txt", "s3cret"},
                          Case{"sftp://bob:s3cr/et-pw@example.invalid/home/bob/a.txt", "s3cr"}}) {
        SCOPED_TRACE(c.location);
        test::LogCapture logs("tessarin::ui::remote=trace");
        for (GtkMessageDialog* dialog : test::open_message_dialogs()) gtk_window_destroy(GTK_WINDOW(dialog));
        ui::open_location(window_, c.location);
        ASSERT_TRUE(test::run_until([] { return !test::open_message_dialogs().empty(); }));
        GtkMessageDialog* dialog = test::open_message_dialogs().back();
        EXPECT_EQ(test::string_property(dialog, "text"), "Open Location");
        EXPECT_EQ(test::string_property(dialog, "secondary-text"),
                  "sftp://bob@example.invalid/home/bob/a.txt could not be opened. Tessarin reaches sftp:// "
                  "locations through GVfs, which is not available here (install gvfs-backends).");
        EXPECT_EQ(status_text(window_).find(c.password), std::string::npos) << status_text(window_);
        bool logged = false;
        for (const auto& record : logs.records()) {
            EXPECT_EQ(record.message.find(c.password), std::string::npos) << record.message;
            EXPECT_EQ(record.message.find("et-pw"), std::string::npos) << record.message;
            logged = logged || record.target == "tessarin::ui::remote::remote";
        }
        EXPECT_TRUE(logged);
    }
    EXPECT_EQ(ui::views(tabs_).size(), 1u);
    EXPECT_FALSE(fs::exists(*ui::recent_locations_path()));
}

TEST_F(RemoteWindow, FileLocationOpensLocallyAndAnOpenCopyIsOnlyFocused) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path local = home_.work() / "local.txt";
    test::write_file(local, "here\n");
    ui::open_location(window_, uri_of(local));
    ASSERT_TRUE(ui::view_for_path(tabs_, local));

    // Pretend the copy stands for an sftp location that this process knows.
    const std::string location = "sftp://bob:pw@host/b.txt";
    const fs::path copy = *ui::remote_copy_path(location);
    test::write_file(copy, "b\n");
    documents().set(copy, {"sftp://bob@host/b.txt", "e"});
    ui::open_file_in_new_tab(tabs_, copy);
    GtkNotebook* notebook = ui::first_notebook(tabs_);
    gtk_notebook_set_current_page(notebook, 0);
    const size_t tabs_before = ui::views(tabs_).size();

    ui::open_location(window_, location);
    EXPECT_EQ(ui::current_path(tabs_), copy);
    EXPECT_EQ(ui::views(tabs_).size(), tabs_before);
    EXPECT_TRUE(test::run_until_quiet());
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(RemoteWindow, OpeningAKnownCopyPathOpensItAsAFile) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path copy = ui::remote_state_dir() / "sftp" / "host" / "c.txt";
    test::write_file(copy, "c\n");
    documents().set(copy, {"sftp://host/c.txt", std::nullopt});
    ui::open_path(window_, copy);
    EXPECT_TRUE(ui::view_for_path(tabs_, copy));
}

// --- Against a real GVfs backend ---------------------------------------------------

// GVfs is reached over the session bus, and GIO picks its file system once
// per process: the test runs again in a child under a private bus, with the
// GVfs "localtest" backend, which serves this machine's own files.
bool in_gvfs_session() {
    return g_getenv("TESSARIN_TEST_GVFS_SESSION") != nullptr;
}

void run_again_in_gvfs_session() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = fmt::format("--gtest_filter={}.{}", info->test_suite_name(), info->name());
    const char* argv[] = {"timeout", "240", "dbus-run-session", "--", self.c_str(), filter.c_str(), nullptr};
    char** envp = g_get_environ();
    envp = g_environ_setenv(envp, "TESSARIN_TEST_GVFS_SESSION", "1", TRUE);
    envp = g_environ_setenv(envp, "GIO_USE_VFS", "gvfs", TRUE);
    envp = g_environ_setenv(envp, "GVFS_DISABLE_FUSE", "1", TRUE);
    envp = g_environ_setenv(envp, "GVFS_REMOTE_VOLUME_MONITOR_IGNORE", "1", TRUE);
    char* out = nullptr;
    char* err = nullptr;
    int status = 0;
    GError* error = nullptr;
    gboolean spawned = g_spawn_sync(nullptr, const_cast<char**>(argv), envp, G_SPAWN_SEARCH_PATH, nullptr,
                                    nullptr, &out, &err, &status, &error);
    g_strfreev(envp);
    std::string output = fmt::format("{}\n{}", out ? out : "", err ? err : "");
    g_free(out);
    g_free(err);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST_F(RemoteWindow, GvfsFileOpensThroughItsCopyAndSavesGoBack) {
    TESSARIN_REQUIRE_DISPLAY();
    if (!in_gvfs_session()) return run_again_in_gvfs_session();

    const fs::path server = home_.work() / "srv" / "remote.txt";
    test::write_file(server, "on the server\n");
    age(server);
    const std::string location = "localtest://" + server.string();
    const fs::path copy = *ui::remote_copy_path(location);
    EXPECT_EQ(copy, ui::remote_state_dir() / "localtest" / "_" / server.relative_path());

    ui::open_location(window_, location);
    ASSERT_TRUE(test::run_until([&] { return ui::view_for_path(tabs_, copy) != nullptr; }))
        << (test::open_message_dialogs().empty()
                ? std::string("no dialog")
                : test::string_property(test::open_message_dialogs().back(), "secondary-text"));
    TessarinEditorView* view = ui::view_for_path(tabs_, copy);
    EXPECT_EQ(editor::document_text(view), "on the server\n");
    GtkLabel* label = ui::tab_label_of(tabs_, GTK_WIDGET(view));
    EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(label)), location);
    EXPECT_EQ(ui::load_recent_locations().front(), "localtest://" + server.parent_path().string());

    test::type_at_end(view, "edited\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy));
    ASSERT_TRUE(test::run_until([&] { return test::read_file(server) == "on the server\nedited\n"; }));

    // A change on the server meanwhile (once the send is complete): the
    // next save is refused there.
    ASSERT_TRUE(test::run_until([&] { return status_text(window_) == "Sent remote.txt"; }));
    test::write_file(server, "theirs\n");
    age(server, 1'500'000'000);
    test::type_at_end(view, "again\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy));
    ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
    EXPECT_EQ(banner_buttons(view), (std::vector<std::string>{"Use the Server’s", "Replace It"}));
    EXPECT_EQ(test::read_file(server), "theirs\n");

    // Opening it again while the tab is open only focuses the tab.
    const size_t open_tabs = ui::views(tabs_).size();
    ui::open_location(window_, location);
    EXPECT_EQ(ui::views(tabs_).size(), open_tabs);
}

// A WebDAV server serving a folder (tests/fixtures/dav_server.py), stopped
// with the test.
class DavServer {
public:
    explicit DavServer(const fs::path& folder) {
        const std::string script = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/dav_server.py";
        const char* argv[] = {test::PYTHON.c_str(), script.c_str(), folder.c_str(), nullptr};
        GError* error = nullptr;
        int out = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start the WebDAV server: " << error->message;
            g_error_free(error);
            return;
        }
        // Its first line is the port it listens on.
        std::string line;
        pollfd ready{out, POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 30000) > 0) {
            char buffer[32];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        ::close(out);
        port_ = std::atoi(line.c_str());
    }
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;
    ~DavServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    int port() const { return port_; }

private:
    GPid pid_ = 0;
    int port_ = 0;
};

bool mount(const std::string& uri) {
    auto file = base::adopt_ref(g_file_new_for_uri(uri.c_str()));
    std::optional<bool> mounted;
    g_file_mount_enclosing_volume(
        file.get(), G_MOUNT_MOUNT_NONE, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            *static_cast<std::optional<bool>*>(data) =
                g_file_mount_enclosing_volume_finish(G_FILE(source), result, nullptr);
        },
        &mounted);
    return test::run_until([&] { return mounted.has_value(); }) && *mounted;
}

// A WebDAV server refuses a send whose If-Match names a version it no longer
// has (412); the refusal must reach the user, and the next save must not
// carry the server's new tag and overwrite its change.
TEST_F(RemoteWindow, GvfsWebDavRefusalIsAConflictAndTheServersChangeStays) {
    TESSARIN_REQUIRE_DISPLAY();
    if (!in_gvfs_session()) return run_again_in_gvfs_session();

    const fs::path served = home_.work() / "dav";
    test::write_file(served / "doc.txt", "one\n");
    DavServer server(served);
    ASSERT_GT(server.port(), 0);
    const std::string root = fmt::format("dav://127.0.0.1:{}/", server.port());
    // GVfs mounts a WebDAV share by a folder, as opening the folder does.
    ASSERT_TRUE(mount(root));
    const std::string location = root + "doc.txt";
    const fs::path copy = *ui::remote_copy_path(location);
    std::vector<std::string> statuses;
    auto listening = documents().status.connect(
        [&](TessarinEditorView*, const std::string& text) { statuses.push_back(text); });

    ui::open_location(window_, location);
    ASSERT_TRUE(test::run_until([&] { return ui::view_for_path(tabs_, copy) != nullptr; }));
    TessarinEditorView* view = ui::view_for_path(tabs_, copy);
    test::type_at_end(view, "two\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, copy));
    ASSERT_TRUE(test::run_until([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses, std::vector<std::string>{"Sent doc.txt on 127.0.0.1"});
    EXPECT_EQ(test::read_file(served / "doc.txt"), "one\ntwo\n");

    test::write_file(served / "doc.txt", "theirs\n");
    for (const char* typed : {"three\n", "four\n"}) {
        SCOPED_TRACE(typed);
        editor::hide_banner(view);
        test::type_at_end(view, typed);
        ASSERT_TRUE(ui::save_document(tabs_, view, copy));
        ASSERT_TRUE(test::run_until([&] { return banner_shown(view); }));
        EXPECT_EQ(banner_text(view),
                  "doc.txt on 127.0.0.1 changed on the server since it was opened, so it was not replaced. "
                  "Your changes are kept here.");
        EXPECT_TRUE(editor::is_modified(view));
        EXPECT_EQ(test::read_file(served / "doc.txt"), "theirs\n");
        EXPECT_EQ(statuses.size(), 1u);
    }
    EXPECT_EQ(test::read_file(copy), "one\ntwo\nthree\nfour\n");

    // Only the user's word replaces the server's version.
    press_banner_button(view, "Replace It");
    EXPECT_TRUE(
        test::run_until([&] { return test::read_file(served / "doc.txt") == "one\ntwo\nthree\nfour\n"; }));
    EXPECT_TRUE(test::run_until_quiet(30s));
}

TEST_F(RemoteWindow, GvfsCopyWithUnsentChangesIsKeptAndBannered) {
    TESSARIN_REQUIRE_DISPLAY();
    if (!in_gvfs_session()) return run_again_in_gvfs_session();

    const fs::path server = home_.work() / "srv" / "kept.txt";
    test::write_file(server, "server\n");
    const std::string location = "localtest://" + server.string();
    const fs::path copy = *ui::remote_copy_path(location);
    // Saved here by an earlier run, never sent.
    test::write_file(copy, "saved here\n");
    ui::record_sent(copy, location, std::nullopt, "server\n");

    ui::open_location(window_, location);
    ASSERT_TRUE(test::run_until([&] { return ui::view_for_path(tabs_, copy) != nullptr; }));
    TessarinEditorView* view = ui::view_for_path(tabs_, copy);
    EXPECT_EQ(editor::document_text(view), "saved here\n");
    ASSERT_TRUE(banner_shown(view));
    EXPECT_EQ(banner_text(view),
              "Changes to kept.txt were saved on this computer but never sent to the server. "
              "They are kept here.");
    EXPECT_EQ(banner_buttons(view), (std::vector<std::string>{"Send Them", "Use the Server’s"}));

    press_banner_button(view, "Send Them");
    EXPECT_TRUE(test::run_until([&] { return test::read_file(server) == "saved here\n"; }));
}

TEST_F(RemoteWindow, GvfsFolderIsRememberedAndOffersAFileDialog) {
    TESSARIN_REQUIRE_DISPLAY();
    if (!in_gvfs_session()) return run_again_in_gvfs_session();

    const fs::path folder = home_.work() / "srv";
    test::write_file(folder / "a.txt", "a\n");
    const std::string location = "localtest://" + folder.string();
    ui::open_location(window_, location);
    auto chooser = [] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
            if (GTK_IS_FILE_CHOOSER(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
                return GTK_WINDOW(item.get());
        }
        return static_cast<GtkWindow*>(nullptr);
    };
    ASSERT_TRUE(test::run_until([&] { return chooser() != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(chooser()), "Open File");
    EXPECT_EQ(ui::load_recent_locations(), std::vector<std::string>{location});
    // Dismissed: nothing opens, and the folder stays remembered.
    gtk_window_close(chooser());
    EXPECT_TRUE(test::run_until([&] { return chooser() == nullptr; }));
    EXPECT_EQ(ui::views(tabs_).size(), 1u);
    EXPECT_EQ(ui::load_recent_locations(), std::vector<std::string>{location});
}

TEST_F(RemoteWindow, GvfsOpenWhoseWindowIsGoneLeavesOnlyTheCopy) {
    TESSARIN_REQUIRE_DISPLAY();
    if (!in_gvfs_session()) return run_again_in_gvfs_session();

    const fs::path server = home_.work() / "srv" / "late.txt";
    test::write_file(server, "late\n");
    const std::string location = "localtest://" + server.string();
    const fs::path copy = *ui::remote_copy_path(location);
    ui::open_location(window_, location);
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    window_.reset();
    tabs_ = nullptr;

    ASSERT_TRUE(test::run_until([&] { return fs::exists(copy); }));
    EXPECT_TRUE(test::run_until_quiet());
    EXPECT_EQ(test::read_file(copy), "late\n");
    EXPECT_TRUE(ui::load_recent_locations().empty());
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST(RemoteCopy, LocationIsRebuiltFromTheCopyPath) {
    struct Case {
        const char* relative;
        std::optional<std::string> uri;
    };
    const Case cases[] = {
        {"sftp/bob@[::1]:2222/home/bob/a.txt", "sftp://bob@[::1]:2222/home/bob/a.txt"},
        {"sftp/_/srv/a.txt", "sftp:///srv/a.txt"},
        {"sftp/a@b@host/x", "sftp://a%40b@host/x"},
        {"ftp/host:notaport/x", "ftp://host%3Anotaport/x"},
        {"ftp/host:/x", "ftp://host%3A/x"},
        {"dav/example.org:8080/d/e.txt", "dav://example.org:8080/d/e.txt"},
        {"sftp/host", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(ui::remote_location_of_copy(c.relative), c.uri);
    }
}

}  // namespace
