/*
 * Tests how a window picks the opener for a location, and what opening a path then does. The first
 * test fills a bare ui::Openers table with probes that note when their claims test is called, so
 * filters, priorities and claims are checked without any real feature. The later tests use the
 * window's own table: a path is classified by what is on disk, the table names an opener, and
 * open_path carries the choice out. Files must therefore exist before a path is classified, and
 * the answer for a project file changes once its project is open.
 */
#include "ui/window/openers.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/projects/projects.h"
#include "ui/remote/remote_openers.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

using ui::Location;
using ui::LocationKind;
using ui::Opener;

// An opener for the table: it claims what `claim` says and records every
// location it was asked about.
struct Probe {
    // Recorded when the probe is asked and compared with the expected names, so names must differ
    // within one case.
    std::string name;
    int priority = 0;
    // Left empty, the probe accepts paths in any folder.
    std::optional<fs::path> only_under;
    // An empty list means no filter on the kind, not that every kind is refused.
    std::vector<LocationKind> only_kinds;
    // None: no claims test, so whatever passes the filters.
    std::optional<bool> claim;
};

class OpenersTest : public test::WindowTest {
protected:
    // Classifies the path as it stands on disk at this moment and asks the window's table, without
    // opening anything. The result is the opener's name, or nothing when no opener takes the path.
    std::optional<std::string> opener_of(const fs::path& path) {
        const Opener* opener = ui::openers_of(window_).choose(ui::make_location(path));
        return opener ? std::optional<std::string>(opener->name) : std::nullopt;
    }
    std::vector<base::Ref<TessarinEditorView>> views() { return ui::views(tabs_); }
};

// Each case builds its own table, asks for one choice, and checks both the winner and the openers
// that had to be left alone.
TEST_F(OpenersTest, TheMostUrgentOpenerThatPassesItsFiltersAndClaimsTakesTheLocation) {
    // The locations are written out by hand with their kind, so none of these paths has to exist
    // on disk.
    const Location file{"/work/a.txt", LocationKind::File, std::nullopt};
    const Location folder{"/work/src", LocationKind::Folder, std::nullopt};
    const Location missing{"/work/gone.txt", LocationKind::Missing, std::nullopt};
    // An address has an empty path and keeps its text in the third field, which is why a folder
    // filter, even one for "/", cannot match it.
    const Location address{"", LocationKind::Address, "sftp://host/a.txt"};
    struct Case {
        const char* what;
        // In registration order, which decides between equal priorities.
        std::vector<Probe> probes;
        Location location;
        // The opener that takes it; none when nobody does.
        std::optional<std::string> taken_by;
        // Openers never asked about it: their filters did not let it through
        // or a more urgent opener took it first.
        std::vector<std::string> not_asked;
    };
    // In the first case "low" (0) is registered before "high" (50); the table asks "high" first,
    // it claims, and so "asked" holds just "high" while "low" stays out of it. In the last case
    // "refuses" says no and "files" is filtered out by kind, so the choice is null.
    const Case cases[] = {
        {"the higher priority wins whatever the registration order",
         {{"low", 0, {}, {}, true}, {"high", 50, {}, {}, true}},
         file,
         "high",
         {"low"}},
        {"equal priorities keep their registration order",
         {{"first", 10, {}, {}, true}, {"second", 10, {}, {}, true}},
         file,
         "first",
         {"second"}},
        {"a refused claim falls to the next opener",
         {{"refuses", 50, {}, {}, false}, {"takes", 10, {}, {}, true}},
         file,
         "takes",
         {}},
        {"an opener without a claims test takes what its filters let through",
         {{"any", 0, {}, {}, std::nullopt}},
         missing,
         "any",
         {}},
        {"a folder filter does not ask about a file",
         {{"folders", 50, {}, {LocationKind::Folder}, true}, {"files", 0, {}, {LocationKind::File}, true}},
         file,
         "files",
         {"folders"}},
        {"a folder filter takes a folder",
         {{"folders", 50, {}, {LocationKind::Folder}, true}, {"files", 0, {}, {LocationKind::File}, true}},
         folder,
         "folders",
         {"files"}},
        {"a path outside the opener's folder is never asked about",
         {{"copies", 50, fs::path("/cache/remote"), {}, true}, {"plain", 0, {}, {}, true}},
         file,
         "plain",
         {"copies"}},
        {"a path inside the opener's folder is",
         {{"copies", 50, fs::path("/work"), {}, true}, {"plain", 0, {}, {}, true}},
         file,
         "copies",
         {"plain"}},
        {"a folder filter compares whole components",
         {{"copies", 50, fs::path("/wor"), {}, true}, {"plain", 0, {}, {}, true}},
         file,
         "plain",
         {"copies"}},
        {"an address has no path to lie inside a folder",
         {{"copies", 50, fs::path("/"), {}, true}, {"addresses", 0, {}, {LocationKind::Address}, true}},
         address,
         "addresses",
         {"copies"}},
        {"nobody claims",
         {{"refuses", 50, {}, {}, false}, {"files", 0, {}, {LocationKind::File}, true}},
         missing,
         std::nullopt,
         {"files"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Openers openers;
        std::vector<std::string> asked;
        for (const auto& probe : c.probes) {
            // The open action stays null because this test only chooses and does not open.
            Opener opener{.name = probe.name,
                          .priority = probe.priority,
                          .only_under = probe.only_under,
                          .only_kinds = probe.only_kinds,
                          .claims = nullptr,
                          .open = nullptr};
            // Without a claim the claims test stays null, and the filters alone decide. Such a
            // probe leaves no trace in "asked", so naming it under not_asked would prove nothing.
            if (probe.claim)
                opener.claims = [&asked, name = probe.name, claim = *probe.claim](const Location&) {
                    // Noted before the answer is given, so a refusal counts as having been asked
                    // too.
                    asked.push_back(name);
                    return claim;
                };
            openers.add(std::move(opener));
        }
        const Opener* chosen = openers.choose(c.location);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, c.taken_by);
        for (const auto& name : c.not_asked)
            EXPECT_EQ(std::count(asked.begin(), asked.end(), name), 0) << name << " was asked";
    }
}

// Checks the kind given to a path by what is on disk: the file is written first, /dev/null is a
// device and so neither file nor folder, and the last path is not created.
TEST_F(OpenersTest, ALocationIsTheKindOfWhatIsThere) {
    const fs::path file = home_.work() / "a.txt";
    test::write_file(file, "a\n");
    const struct {
        fs::path path;
        LocationKind kind;
    } cases[] = {
        {file, LocationKind::File},
        {home_.work(), LocationKind::Folder},
        {"/dev/null", LocationKind::Other},
        {home_.work() / "gone.txt", LocationKind::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Location location = ui::make_location(c.path);
        EXPECT_EQ(location.path, c.path);
        EXPECT_EQ(location.kind, c.kind);
        EXPECT_EQ(location.address, std::nullopt);
    }
    // An address is not looked up as a path: its path stays empty and the text is kept as given.
    const Location address = ui::make_address_location("sftp://host/a.txt");
    EXPECT_EQ(address.kind, LocationKind::Address);
    EXPECT_TRUE(address.path.empty());
    EXPECT_EQ(address.address, "sftp://host/a.txt");
}

// Uses the openers registered in a real window, so a change to a feature's filters or priority
// that lets another opener take its paths shows here.
TEST_F(OpenersTest, EachKindOfPathGoesToTheOpenerItsFeatureRegistered) {
    const fs::path project = home_.work() / "web" / "web.tessarin-project";
    test::write_file(project, "name = \"web\"\nfolder = \".\"\n");
    const fs::path file = home_.work() / "a.txt";
    test::write_file(file, "a\n");
    // Nothing is written below this folder by the test; the remote copy is recognised by where its
    // path lies and how many parts follow.
    const fs::path copies = ui::remote_copies_dir();
    const struct {
        fs::path path;
        std::string opener;
    } cases[] = {
        {project, "project file"},
        {home_.work(), "folder"},
        {file, "local file"},
        {home_.work() / "gone.txt", "local file"},
        {copies / "sftp" / "host" / "a.txt", "remote copy"},
        // Too short to name a location: it opens as a plain file.
        {copies / "sftp" / "host", "local file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(opener_of(c.path), c.opener);
    }
}

// The same path is opened twice. The first time it opens the project and gets no tab; the second
// time, with that project already open, it gets a tab as text and the project stays.
TEST_F(OpenersTest, AProjectFileOpensItsProjectButTheOpenProjectsOwnFileOpensAsText) {
    const fs::path project = home_.work() / "web" / "web.tessarin-project";
    test::write_file(project, "name = \"web\"\nfolder = \".\"\n");
    ui::open_path(window_, project);
    // The project may arrive only after the main loop has run. The assertion also guards the next
    // line, which reads the optional.
    ASSERT_TRUE(test::run_until([&] { return ui::window_project(window_).has_value(); }));
    EXPECT_EQ(ui::window_project(window_)->name, "web");
    EXPECT_FALSE(ui::find_open_view(tabs_, project));

    // Nothing changed on disk since the first opening; the open project alone makes the
    // difference.
    EXPECT_EQ(opener_of(project), "local file");
    ui::open_path(window_, project);
    EXPECT_TRUE(ui::find_open_view(tabs_, project));
    EXPECT_EQ(ui::window_project(window_)->name, "web");
}

TEST_F(OpenersTest, AFolderBecomesTheSidebarsRootAndOpensNoTab) {
    const fs::path folder = home_.work() / "src";
    fs::create_directories(folder);
    // Counted before opening, since the window may already have views of its own.
    const size_t before = views().size();
    ui::open_path(window_, folder);
    EXPECT_EQ(ui::root_folder(ui::sidebar_of(window_)), folder);
    EXPECT_EQ(views().size(), before);
}

// A path that does not exist still goes to an opener, which reports the failure: the message
// carries only the file's name, the detail the system's error text.
TEST_F(OpenersTest, AMissingPathGivesThePlainFileOpenersFailureAlert) {
    ui::open_path(window_, home_.work() / "nope.txt");
    auto [message, detail] = take_alert();
    EXPECT_EQ(message, "Could not open \u201cnope.txt\u201d");
    EXPECT_EQ(detail, "No such file or directory (os error 2)");
}

}  // namespace
