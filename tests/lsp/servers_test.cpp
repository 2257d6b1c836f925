// Choosing a document's server: the search path, the overrides file, the
// choice among candidates, executables, workspace roots and the servers
// that start without trust. Programs are small files in a temporary folder.

#include "lsp/servers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class Servers : public test::HomeTest {
protected:
    // An executable file `name` in `folder`.
    fs::path program(const fs::path& folder, const std::string& name, fs::perms perms = fs::perms(0755)) {
        const fs::path path = folder / name;
        test::write_file(path, "#!/bin/sh\n");
        // Sets the mode outright after writing, so the process's umask has no say in it; the tests
        // with 0644 and 0610 rely on exact bits.
        fs::permissions(path, perms);
        return path;
    }
    // Only composes the path; nothing is created until a program is put there.
    fs::path bin() const { return home_.work() / "bin"; }
};

// Turns paths into text so that they are compared letter by letter. Path comparison goes by
// component and would take "a//b" and "a/b" as equal.
std::vector<std::string> strings(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

}  // namespace

TEST_F(Servers, SearchPathKeepsAbsolutePathEntriesThenTheSixToolFolders) {
    const std::string home = (home_.root() / "h").string();
    // HOME has to be set before the search path is asked for, since the tool folders are built
    // from it. The folder is not created, so the entries are expected whether or not they exist.
    setenv("HOME", home.c_str(), 1);
    // The order matters as well as the contents: an earlier folder wins when two hold the same
    // program.
    const std::vector<std::string> tools = {home + "/.cargo/bin",    home + "/go/bin",
                                            home + "/.local/bin",    home + "/.npm-global/bin",
                                            home + "/.dotnet/tools", home + "/.ghcup/bin"};
    struct Case {
        const char* path;  // null: unset
        std::vector<std::string> first;
    };
    // From the first row the empty entry, "relative" and "." are dropped, since they would depend
    // on the current folder. The second /usr/bin stays: duplicates are not removed.
    const Case cases[] = {
        {"/usr/bin::relative:.:/opt/x/bin:/usr/bin", {"/usr/bin", "/opt/x/bin", "/usr/bin"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        // setenv needs a real string, so the null row has to remove the variable instead.
        if (c.path) {
            setenv("PATH", c.path, 1);
        } else {
            unsetenv("PATH");
        }
        std::vector<std::string> expected = c.first;
        expected.insert(expected.end(), tools.begin(), tools.end());
        EXPECT_EQ(strings(lsp::server_search_path()), expected) << (c.path ? c.path : "unset");
    }
}

TEST_F(Servers, OverridesFileIsReadWholeOrIgnoredWhole) {
    // For a valid row the expected table is compared; for an invalid one only a part of the error
    // message is.
    struct Case {
        const char* text;
        bool valid;
        lsp::Overrides expected;
        const char* error_part = "";
    };
    using O = lsp::Override;
    // An entry may be a table, or an array holding the command and then enabled; the array needs
    // both, so [["ra"]] alone is refused. An unknown key such as "comand" is passed over and
    // leaves an override that sets nothing. An empty command is kept as an empty list, distinct
    // from no command. Repeated keys and repeated tables are errors in TOML itself.
    const Case cases[] = {
        {"[python3]\ncommand = [\"pylsp\", \"-v\"]\n[cpp]\nenabled = false\n",
         true,
         {{"python3", O{std::vector<std::string>{"pylsp", "-v"}, std::nullopt}},
          {"cpp", O{std::nullopt, false}}}},
        {"rust = [[\"ra\"], false]\n", true, {{"rust", O{std::vector<std::string>{"ra"}, false}}}},
        {"[go]\ncomand = [\"x\"]\n", true, {{"go", O{}}}},
        {"[go]\ncommand = []\n", true, {{"go", O{std::vector<std::string>{}, std::nullopt}}}},
        {"[go]\ncommand = \"gopls\"\n", false, {}, "command must be an array of strings"},
        {"[go]\ncommand = [\"gopls\", 1]\n", false, {}, "command must be an array of strings"},
        {"[go]\nenabled = \"no\"\n", false, {}, "enabled must be a boolean"},
        {"[go]\nenabled = true\nenabled = false\n", false, {}, ""},
        {"[go]\n[go]\n", false, {}, ""},
        {"go = 3\n", false, {}, "expected a table of command and enabled"},
        {"rust = [[\"ra\"]]\n", false, {}, "expected a table of command and enabled"},
        {"[go\n", false, {}, ""},
    };
    for (const Case& c : cases) {
        auto parsed = lsp::parse_server_overrides(c.text);
        // Stops at the first row that goes the wrong way, so that neither branch below reads a
        // value or an error that is not there.
        ASSERT_EQ(bool(parsed), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(*parsed, c.expected) << c.text;
        } else {
            EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
        }
    }

    // Read from a file: an entry that cannot be used costs only itself; a
    // file that is not UTF-8 is one warning and no overrides; a missing one
    // is silently none.
    const fs::path file = home_.work() / "language_servers.toml";
    // Has to exist before the first load, or that load's messages would be missed.
    test::LogCapture log;
    // The parser refuses a text with a wrongly typed enabled, but the loader keeps the remaining
    // entries: python3 is lost, cpp stays, and no warning is logged at this level.
    test::write_file(file, "[python3]\nenabled = \"off\"\n[cpp]\nenabled = false\n");
    EXPECT_EQ(lsp::load_server_overrides(file), (lsp::Overrides{{"cpp", O{std::nullopt, false}}}));
    EXPECT_TRUE(log.messages(spdlog::level::warn, "tessarin::lsp::servers").empty());
    test::write_file(file, "[cpp]\nenabled = false # \xff\n");
    EXPECT_TRUE(lsp::load_server_overrides(file).empty());
    const auto warnings = log.messages(spdlog::level::warn, "tessarin::lsp::servers");
    ASSERT_EQ(warnings.size(), 1u);
    // The bad byte follows the 18 characters of "enabled = false # ", hence column 19; lines and
    // columns both count from 1.
    EXPECT_EQ(warnings[0], "Ignoring " + file.string() + ": the text is not valid UTF-8 (line 2, column 19)");
    EXPECT_TRUE(lsp::load_server_overrides(home_.work() / "missing.toml").empty());
    // Still the one warning from before, so the missing file added none.
    EXPECT_EQ(log.messages(spdlog::level::warn, "tessarin::lsp::servers").size(), 1u);
}

TEST_F(Servers, ChoiceFollowsTheTableAndTheOverrides) {
    // clangd and pylsp are real names from the built-in table, while my-server can only be reached
    // through an override.
    const fs::path pylsp = program(bin(), "pylsp");
    const fs::path clangd = program(bin(), "clangd");
    program(bin(), "my-server");
    // The first folder does not exist; the search has to pass over it and go on to the second.
    const std::vector<fs::path> path = {home_.work() / "missing", bin()};
    // Each section tries one kind of override. The one for sh is put together at run time because
    // it needs the full path of the program made above.
    auto overrides = *lsp::parse_server_overrides(
        "[python3]\ncommand = [\"pylsp\", \"--check\"]\n"
        "[cpp]\nenabled = false\n"
        "[fortran]\ncommand = [\"my-server\"]\n"
        "[go]\nenabled = true\n"
        "[rust]\ncommand = []\n"
        "[sh]\ncommand = [\"" +
        clangd.string() + "\"]\n");

    // Records a failure and hands back an empty launch when the choice is of another kind, so the
    // checks after it can name fields directly. It reads the overrides and the search path by
    // reference.
    auto launch = [&](std::string_view language) {
        auto choice = lsp::choose_server(language, overrides, path);
        EXPECT_TRUE(std::holds_alternative<lsp::ServerLaunch>(choice)) << language;
        return std::holds_alternative<lsp::ServerLaunch>(choice) ? std::get<lsp::ServerLaunch>(choice)
                                                                 : lsp::ServerLaunch{};
    };
    // Row 5 with the first two candidates missing; python3's override.
    const auto python = launch("python");
    EXPECT_EQ(python.name, "pylsp");
    // The bare name from the table has become the full path of the program found. The override for
    // python3 does not reach python, so there is no --check here.
    EXPECT_EQ(python.command, (std::vector<std::string>{pylsp.string()}));
    EXPECT_EQ(python.lsp_language_id, "python");
    EXPECT_EQ(python.root_markers.front(), "pyproject.toml");
    // Only the program is resolved to a path; its arguments follow as they were written.
    EXPECT_EQ(launch("python3").command, (std::vector<std::string>{pylsp.string(), "--check"}));
    // Off for cpp only; its neighbours keep clangd.
    EXPECT_TRUE(std::holds_alternative<lsp::ServerSwitchedOff>(lsp::choose_server("cpp", overrides, path)));
    EXPECT_EQ(launch("cpphdr").name, "clangd");
    // The editor's language name and the id sent to the server are separate: cuda is announced as
    // cpp.
    EXPECT_EQ(launch("cuda").lsp_language_id, "cpp");
    // A language without a row: its own id and no markers of its own.
    const auto fortran = launch("fortran");
    EXPECT_EQ(fortran.lsp_language_id, "fortran");
    EXPECT_TRUE(fortran.root_markers.empty());
    // An absolute program is taken as it is, named by its last component.
    EXPECT_EQ(launch("sh").command, (std::vector<std::string>{clangd.string()}));
    EXPECT_EQ(launch("sh").name, "clangd");

    // enabled = true and an empty command change nothing.
    auto missing = lsp::choose_server("go", overrides, path);
    ASSERT_TRUE(std::holds_alternative<lsp::ServerNotFound>(missing));
    // The result names the programs that were looked for, so that a caller can say what is
    // missing.
    EXPECT_EQ(std::get<lsp::ServerNotFound>(missing).programs, (std::vector<std::string>{"gopls"}));
    // An empty command falls back to the built-in candidates instead of starting nothing; none of
    // them is in the folder, hence not found.
    EXPECT_TRUE(std::holds_alternative<lsp::ServerNotFound>(lsp::choose_server("rust", overrides, path)));
    // A different answer from not found: here there is no program to look for at all.
    EXPECT_TRUE(std::holds_alternative<lsp::NoServer>(lsp::choose_server("plain", overrides, path)));
    auto none_found = lsp::choose_server("python", {}, {home_.work() / "missing"});
    ASSERT_TRUE(std::holds_alternative<lsp::ServerNotFound>(none_found));
    // The candidates are listed in order of preference. pylsp is third, which is why it was chosen
    // above only with the first two absent.
    EXPECT_EQ(std::get<lsp::ServerNotFound>(none_found).programs,
              (std::vector<std::string>{"pyright-langserver", "basedpyright-langserver", "pylsp",
                                        "jedi-language-server"}));
}

TEST_F(Servers, OnlyRegularFilesWithAnExecuteBitAreServers) {
    const fs::path first = home_.work() / "first";
    const fs::path second = home_.work() / "second";
    // Same name, no execute bit: the search must go on to the next folder and not stop at the
    // first match by name.
    program(first, "plain", fs::perms(0644));
    // Folders normally carry execute bits too, so the mode alone would let this one through; the
    // file type has to be checked as well.
    fs::create_directories(first / "folder");
    fs::create_symlink(home_.work() / "nowhere", first / "dangling");
    // 0610 gives execute to the group only. One such bit of any class is enough, even though the
    // owner could not run the file.
    const fs::path group_only = program(second, "plain", fs::perms(0610));
    program(second, "folder");
    fs::create_symlink(group_only, second / "link");
    const std::vector<fs::path> path = {first, second};
    EXPECT_EQ(lsp::find_executable("plain", path), group_only);
    EXPECT_EQ(lsp::find_executable("folder", path), second / "folder");
    // The link is followed to judge its target, but the path returned is the link's own.
    EXPECT_EQ(lsp::find_executable("link", path), second / "link");
    EXPECT_FALSE(lsp::find_executable("dangling", path));
    EXPECT_FALSE(lsp::find_executable("", path));
    // A name with a slash is not searched for.
    EXPECT_FALSE(lsp::find_executable("second/plain", path));
    // An absolute path is checked directly, so it is found even with no folders to search.
    EXPECT_EQ(lsp::find_executable(group_only.string(), {}), group_only);
}

TEST_F(Servers, WorkspaceRootTakesMarkersInOrderBeforeDistance) {
    const fs::path w = home_.work() / "w";
    test::write_file(w / "pyproject.toml", "");
    // The .git folder is nearer to the documents below than pyproject.toml is, which sets order
    // and distance against each other.
    fs::create_directories(w / "a" / "b" / ".git");
    fs::create_directories(w / "x" / "\xff" / "y");
    // The link's target does not exist, so the marker has a name in the folder but nothing behind
    // it.
    fs::create_symlink(w / "gone", w / "x" / "\xff" / "compile_flags.txt");
    const std::vector<std::string> python = {"pyproject.toml", "setup.py"};
    // The language's own markers are tried all the way up before .git is considered: w wins
    // although w/a/b is closer. The document itself is never created, so only its path counts.
    EXPECT_EQ(lsp::find_workspace_root(w / "a" / "b" / "c.py", python), w);
    // Only the version-control markers: the nearest .git.
    EXPECT_EQ(lsp::find_workspace_root(w / "a" / "b" / "c" / "d.sh", {}), w / "a" / "b");
    // No marker anywhere (a dangling link is none): the document's folder.
    const fs::path lonely = home_.root() / "lonely";
    fs::create_directories(lonely);
    EXPECT_EQ(lsp::find_workspace_root(lonely / "x.c", {"compile_flags.txt", "no-such-marker"}), lonely);
    // The dangling marker in the parent folder is passed over, so the answer is y and not the
    // folder above it. The \xff shows that names which are not UTF-8 go through unchanged.
    EXPECT_EQ(lsp::find_workspace_root(w / "x" / "\xff" / "y" / "z.c", {"compile_flags.txt"}),
              w / "x" / "\xff" / "y");
    // The walk upwards has to end at the root folder, which is its own parent.
    EXPECT_EQ(lsp::find_workspace_root("/x.c", {"no-such-marker"}), fs::path("/"));
}

TEST_F(Servers, TrustFreeByTheFoundProgramsFileName) {
    struct Case {
        const char* program;
        bool free;
    };
    // The whole file name must match: clangd-14 is not clangd, and a folder called clangd on the
    // way to python3 does not help.
    const Case cases[] = {
        {"/home/u/.local/bin/clangd", true},   {"/usr/bin/clangd-14", false},      {"/usr/bin/pylsp", false},
        {"/usr/bin/pyright-langserver", true}, {"/opt/clangd/bin/python3", false},
    };
    for (const Case& c : cases) {
        // The launch is called clangd in every row, yet the pylsp row is refused: the decision
        // rests on the program that would run, not on the display name.
        lsp::ServerLaunch launch{"clangd", {c.program}, "c", {}};
        EXPECT_EQ(lsp::is_trust_free(launch), c.free) << c.program;
    }
    // These sizes pin the built-in tables and the template. Adding or removing a row, or changing
    // the template's length, has to be matched here, so a change to the list of servers that start
    // without trust cannot slip by unnoticed.
    EXPECT_EQ(lsp::BUILTIN_SERVERS.size(), 35u);
    EXPECT_EQ(lsp::TRUST_FREE_SERVERS.size(), 14u);
    EXPECT_EQ(lsp::SERVER_OVERRIDES_TEMPLATE.size(), 522u);
}
