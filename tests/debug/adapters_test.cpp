// The program guess, debug.toml and the choice of adapter by what PATH
// holds: fake gdb, python3, lldb and dlv programs in a folder of the test's
// own stand in for what is installed.

#include "debug/adapters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "debug/launch_settings.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Fixture whose PATH holds a single folder, so an adapter is found when a test put a fake program
// there. Inside the test bodies the bare name means this class, so the result type has to be
// written debug::AdapterChoice or through an alias.
class AdapterChoice : public test::HomeTest {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(project());
        // PATH is replaced, not extended, so a gdb or python3 installed on the machine cannot
        // change a result. The fake scripts therefore start with an absolute /bin/sh and keep to
        // what the shell does itself, such as echo, exit and [.
        g_setenv("PATH", bin().c_str(), TRUE);
    }
    fs::path bin() const { return home_.work() / "bin"; }
    fs::path project() const { return home_.work() / "p"; }
    // A second call with the same name replaces the script, which is how a test upgrades a program
    // halfway through. The mode is set after the write because the file has to exist first.
    void program(const std::string& name, const std::string& script, mode_t mode = 0755) {
        test::write_file(bin() / name, "#!/bin/sh\n" + script + "\n");
        ::chmod((bin() / name).c_str(), mode);
    }
    // Runs the whole decision on the calling thread and returns it, with just the program set and
    // every other launch field at its default.
    debug::AdapterChoice decide(const std::string& program) {
        debug::Launch launch;
        launch.program = program;
        return debug::decide_debug_adapter(project(), launch);
    }
};

}  // namespace

TEST_F(AdapterChoice, GuessRules) {
    const fs::path p = project();
    test::write_file(p / "script.py", "");
    // An empty cargo text means that the case has no Cargo.toml at all, which differs from a
    // manifest that cannot be parsed.
    struct Case {
        const char* name;
        std::optional<fs::path> document;
        std::string run;
        std::string cargo;
        std::string program;
    };
    // The test creates none of these documents, so the guess works from their paths. A Python file
    // stands for itself and a Go file for its folder, which is empty when that is the project
    // folder. A usable Cargo name beats the run command: "./other" loses to target/debug/hello.
    // Otherwise the command's first word counts if it is a path: "./build/app --fast" gives
    // build/app, while "make run" gives nothing.
    const Case cases[] = {
        {"python document inside", p / "tool.py", "", "", "tool.py"},
        {"python document elsewhere", fs::path("/elsewhere/tool.py"), "", "", "/elsewhere/tool.py"},
        {"go document in a package", p / "cmd/app/main.go", "", "", "cmd/app"},
        {"go document in the folder", p / "main.go", "", "", ""},
        {"upper-case extension is no python", p / "x.PY", "./build/app --fast", "", "build/app"},
        {"cargo package", std::nullopt, "./other", "\xEF\xBB\xBF[package]\nname = \"hello\"\n",
         "target/debug/hello"},
        {"workspace-inherited name", std::nullopt, "././bin/app", "[package]\nname.workspace = true\n",
         "bin/app"},
        {"broken manifest", std::nullopt, "make run", "[package\n", ""},
        {"run command without a path", p / "notes.txt", "make run", "", ""},
    };
    for (const auto& c : cases) {
        // A manifest left by the case before would win over this case's run command. Removing a
        // file that is not there is no error.
        fs::remove(p / "Cargo.toml");
        if (!c.cargo.empty()) test::write_file(p / "Cargo.toml", c.cargo);
        const auto launch = debug::guess_debug_program(p, c.document, c.run);
        EXPECT_EQ(launch.program, c.program) << c.name;
        // A guess fills in the program alone. The --fast of the run command, for one, is dropped
        // and not carried into the arguments.
        EXPECT_TRUE(launch.build_first && !launch.stop_at_start && launch.arguments.empty() &&
                    launch.folder.empty())
            << c.name;
    }

    // A saved entry wins over every guess, even with an empty program.
    debug::LaunchSettings settings;
    // Both flags are the reverse of what a guess gives (stop at start, no build first), and
    // tool.py below would by itself be guessed as the program, so a guess cannot pass for the
    // saved entry.
    settings.projects[debug::folder_key(p)] = debug::Launch{"", "", "", true, false};
    ASSERT_TRUE(debug::write_launch_settings(settings));
    EXPECT_EQ(debug::guess_debug_program(p, p / "tool.py", ""), (debug::Launch{"", "", "", true, false}));
}

TEST_F(AdapterChoice, PathHelpers) {
    EXPECT_EQ(debug::relative_to_folder("/p", "/p/target/debug/app"), "target/debug/app");
    EXPECT_EQ(debug::relative_to_folder("/p/", "/p/a"), "a");
    // The match is by whole path components: /pa/b begins with the characters of /p but is not
    // inside it, so it stays absolute.
    EXPECT_EQ(debug::relative_to_folder("/p", "/pa/b"), "/pa/b");
    EXPECT_EQ(debug::relative_to_folder("/p", "/usr/bin/env"), "/usr/bin/env");
    EXPECT_EQ(debug::program_extension("/p/a.tar.gz"), "gz");
    // A leading dot starts a hidden file's name, not an extension, so .py counts as having none.
    EXPECT_EQ(debug::program_extension("/p/.py"), std::nullopt);
    EXPECT_EQ(debug::program_extension("/p/.."), std::nullopt);
    EXPECT_EQ(debug::program_extension("/p/app"), std::nullopt);
    // The byte FF cannot occur in UTF-8, and an extension that is not valid text is reported as
    // none.
    EXPECT_EQ(debug::program_extension("/p/a.\xFF"), std::nullopt);

    struct Case {
        const char* output;
        std::optional<uint32_t> major;
    };
    // Only the first line counts: "   \n14.1" gives nothing although a number follows. The number
    // is the one after the parentheses, may carry a plus sign and may be set off by a no-break
    // space. 99999999999 does not fit in 32 bits and gives no version instead of a wrapped one.
    const Case versions[] = {
        {"GNU gdb (GDB) 14.2\nCopyright", 14},
        {"GNU gdb (Debian 13.1-3) 13.1\r\n", 13},
        {"GNU gdb 12.1", 12},
        {"GNU gdb +15", 15},
        {"GNU gdb\u00A014.1", 14},
        {"", std::nullopt},
        {"   \n14.1", std::nullopt},
        {"GNU gdb x.1", std::nullopt},
        {"GNU gdb 99999999999.1", std::nullopt},
    };
    for (const auto& c : versions) EXPECT_EQ(debug::parse_gdb_major_version(c.output), c.major) << c.output;
}

TEST_F(AdapterChoice, OnPathCountsRegularFilesInAbsoluteEntries) {
    // A folder with the right name is not a program, so dlv is still not found.
    fs::create_directories(bin() / "dlv");
    EXPECT_FALSE(debug::on_path("dlv"));
    // The execute permission is not looked at: a plain file with the name is enough to count as
    // installed.
    test::write_file(bin() / "lldb-dap", "not executable");
    EXPECT_TRUE(debug::on_path("lldb-dap"));
    // A relative entry would find the project's own programs.
    fs::create_directories(home_.work() / "rel");
    test::write_file(home_.work() / "rel" / "gdb", "");
    // The working folder is set so that the entry "rel" really leads to the gdb written above;
    // otherwise the check would pass just because nothing was there. The two colons also put an
    // empty entry in PATH, which by convention means the current folder.
    fs::current_path(home_.work());
    g_setenv("PATH", ("rel::" + bin().string()).c_str(), TRUE);
    EXPECT_FALSE(debug::on_path("gdb"));
    // lldb-dap is still in the bin folder, so finding nothing shows that no built-in search path
    // takes over when PATH is unset.
    g_unsetenv("PATH");
    EXPECT_FALSE(debug::on_path("lldb-dap"));
}

TEST_F(AdapterChoice, NativeProgramsByWhatIsInstalled) {
    // The candidates are added from least to most preferred and the earlier ones stay in place, so
    // each expectation also shows what the newcomer beats. The order of these steps is part of the
    // test.
    test::write_file(project() / "app", "");
    using Choice = debug::AdapterChoice;
    EXPECT_EQ(decide("app"), Choice(debug::CannotDebug{
                                 "Debugging needs GDB 14 or later (or lldb-dap): install the gdb package."}));
    // A gdb that is too old gets its own message with the version found, 12 here, instead of the
    // one for no debugger at all.
    program("gdb", "echo 'GNU gdb (GDB) 12.1'");
    EXPECT_EQ(decide("app"),
              Choice(debug::CannotDebug{"GDB 12 is too old to debug from Tessarin (14 or later is "
                                        "needed); install a newer GDB, or lldb-dap."}));
    // Among numbered names the higher number wins, 15 over 14. The plain lldb-vscode then beats
    // both, and lldb-dap beats that.
    program("lldb-vscode-14", "exit 0");
    program("lldb-vscode-15", "exit 0");
    EXPECT_EQ(decide("app"), Choice(debug::Adapter{{"lldb-vscode-15"}, debug::AdapterKind::Lldb}));
    program("lldb-vscode", "exit 0");
    EXPECT_EQ(decide("app"), Choice(debug::Adapter{{"lldb-vscode"}, debug::AdapterKind::Lldb}));
    program("lldb-dap", "exit 0");
    EXPECT_EQ(decide("app"), Choice(debug::Adapter{{"lldb-dap"}, debug::AdapterKind::Lldb}));
    // The same path now reports 14.2, so the answer of 12 from earlier in this test must not be
    // remembered.
    program("gdb", "echo 'GNU gdb (GDB) 14.2'");
    EXPECT_EQ(decide("app"),
              Choice(debug::Adapter{{"gdb", "--interpreter=dap", "--quiet"}, debug::AdapterKind::Gdb}));
    // An upper-case extension is not Python.
    test::write_file(project() / "script.PY", "");
    EXPECT_EQ(std::get<debug::Adapter>(decide("script.PY")).kind, debug::AdapterKind::Gdb);
}

TEST_F(AdapterChoice, PythonAndGoNeedTheirAdapters) {
    using Choice = debug::AdapterChoice;
    test::write_file(project() / "script.py", "");
    EXPECT_EQ(decide("script.py"),
              Choice(debug::CannotDebug{"Debugging Python needs debugpy, and no python3 was found on PATH: "
                                        "install python3 and debugpy (the python3-debugpy package)."}));
    // Every Python tried is named.
    program("python3", "exit 1");
    // A python3 that exists but fails the import probe is a different case from none on PATH: the
    // message gives its full path, so the user knows which Python lacks debugpy.
    EXPECT_EQ(
        decide("script.py"),
        Choice(debug::CannotDebug{"Debugging Python needs debugpy, which " + (bin() / "python3").string() +
                                  " cannot import: install it with \u201Cpip install debugpy\u201D (or the "
                                  "python3-debugpy package)."}));
    const fs::path system = home_.work() / "system";
    fs::create_directories(system);
    test::write_file(system / "python3", "#!/bin/sh\nexit 1\n");
    ::chmod((system / "python3").c_str(), 0755);
    // A folder named twice, or through a link, is tried once.
    fs::create_directory_symlink(system, home_.work() / "linked");
    // Four entries but two real folders: bin, system, a link to system, and system again. The
    // message below must name two Pythons, in PATH order.
    g_setenv("PATH",
             (bin().string() + ":" + system.string() + ":" + (home_.work() / "linked").string() + ":" +
              system.string())
                 .c_str(),
             TRUE);
    EXPECT_EQ(
        decide("script.py"),
        Choice(debug::CannotDebug{"Debugging Python needs debugpy, which none of " +
                                  (bin() / "python3").string() + ", " + (system / "python3").string() +
                                  " can import: install it with \u201Cpip install debugpy\u201D (or the "
                                  "python3-debugpy package)."}));
    // A later python3 that has it runs the adapter (the system's, behind a
    // version manager's or a virtual environment's).
    test::write_file(system / "python3", "#!/bin/sh\n[ \"$3\" = 'import debugpy' ]\n");
    // bin's python3 still exits with 1, so the search goes on to the next one. The command holds
    // the full path, since a bare python3 would start the first on PATH, the one without debugpy.
    EXPECT_EQ(decide("script.py"),
              Choice(debug::Adapter{{(system / "python3").string(), "-P", "-m", "debugpy.adapter"},
                                    debug::AdapterKind::Debugpy}));
    g_setenv("PATH", bin().c_str(), TRUE);
    // The probe runs with -P in "/", and the adapter under the same python3.
    program("python3", "[ \"$1 $2 $3\" = '-P -c import debugpy' ] && [ \"$PWD\" = / ]");
    // The fake succeeds only if its first three arguments and its working folder are exactly
    // these. Python's -P keeps the current folder off the module path, so a debugpy.py lying in a
    // project is not imported in place of the real package.
    EXPECT_EQ(decide("script.py"),
              Choice(debug::Adapter{{(bin() / "python3").string(), "-P", "-m", "debugpy.adapter"},
                                    debug::AdapterKind::Debugpy}));

    fs::create_directories(project() / "cmd");
    test::write_file(project() / "cmd" / "main.go", "package main\n");
    fs::create_directories(project() / "empty");
    const Choice no_delve{
        debug::CannotDebug{"Debugging Go needs Delve: install it with \u201Cgo install "
                           "github.com/go-delve/delve/cmd/dlv@latest\u201D."}};
    // A folder holding Go files and a Go file itself are both taken as Go programs, so both get
    // the Delve message and not the one about GDB.
    EXPECT_EQ(decide("cmd"), no_delve);
    EXPECT_EQ(decide("cmd/main.go"), no_delve);
    // An empty file without execute permission is enough here: Delve is looked up by name and,
    // unlike gdb and python3, not run to be asked anything.
    test::write_file(bin() / "dlv", "");
    EXPECT_EQ(decide("cmd"),
              Choice(debug::Adapter{{"dlv", "dap"}, debug::AdapterKind::Delve, "--client-addr"}));
    EXPECT_TRUE(std::holds_alternative<debug::CannotDebug>(decide("empty")));  // native, and no gdb
}

TEST_F(AdapterChoice, AVirtualEnvironmentsPythonDoesNotHideTheSystemsDebugpy) {
    // The environment's python3 links to the system's: the same file, but a
    // Python without the system's packages. This one has debugpy only when
    // run by its own name.
    const fs::path system = home_.work() / "system";
    // When a script is started through a link, $0 is the link's path, so the test fails under venv
    // and succeeds under system, although both names lead to one file.
    test::write_file(system / "python3", "#!/bin/sh\n[ \"$0\" = '" + (system / "python3").string() + "' ]\n");
    ::chmod((system / "python3").c_str(), 0755);
    const fs::path venv = home_.work() / "venv" / "bin";
    fs::create_directories(venv);
    fs::create_symlink(system / "python3", venv / "python3");
    // Repeated folders are tried once, but files must not be compared by what they link to: that
    // would drop system's python3 as a duplicate of the one in venv and leave no Python that
    // works.
    g_setenv("PATH", (venv.string() + ":" + system.string()).c_str(), TRUE);
    test::write_file(project() / "script.py", "");
    EXPECT_EQ(decide("script.py"), debug::AdapterChoice(debug::Adapter{
                                       {(system / "python3").string(), "-P", "-m", "debugpy.adapter"},
                                       debug::AdapterKind::Debugpy}));
}

TEST_F(AdapterChoice, AMissingProgramAsksForOne) {
    // The spaces around the name are trimmed and the rest is resolved against the project folder.
    // A missing file leads to a question the user can answer, not to CannotDebug.
    EXPECT_EQ(
        decide(" build/app "),
        debug::AdapterChoice(debug::AskForProgram{"There is no " + (project() / "build/app").string() +
                                                  " to debug (has it been built?). Which program should be "
                                                  "debugged?"}));
}

TEST_F(AdapterChoice, ChoosingRunsOffTheMainThread) {
    test::write_file(project() / "app", "");
    program("lldb-dap", "exit 0");
    std::optional<debug::AdapterChoice> choice;
    debug::Launch launch;
    launch.program = "app";
    debug::choose_debug_adapter(project(), launch, [&](debug::AdapterChoice c) { choice = std::move(c); });
    // The callback must not run inside the call, even when the answer is quick to find. It arrives
    // once the main loop turns, which run_until sees to.
    EXPECT_FALSE(choice);
    ASSERT_TRUE(test::run_until([&] { return choice.has_value(); }));
    EXPECT_EQ(std::get<debug::Adapter>(*choice).command, std::vector<std::string>{"lldb-dap"});
}

TEST(LaunchSettingsFile, ReadsStrictlyAndWritesInOrder) {
    test::ScopedHome home;
    auto parsed =
        debug::parse_launch_settings("[projects.\"/a\"]\nprogram = \"app\"\nextra = 1\n[other]\nx = 2\n");
    ASSERT_TRUE(parsed);
    // Unknown keys and tables are ignored, and keys left out take their defaults: no stop at the
    // start, build first.
    EXPECT_EQ(parsed->projects.at("/a"), (debug::Launch{"app", "", "", false, true}));
    // Each of these fails the whole parse: a key given twice, projects that is not a table, an
    // entry that is not a table, and broken syntax.
    for (const char* bad : {"[projects.\"/a\"]\nprogram = \"x\"\nprogram = \"y\"\n", "projects = 3\n",
                            "[projects]\n\"/a\" = 1\n", "[projects\n"})
        EXPECT_FALSE(debug::parse_launch_settings(bad)) << bad;
    // A value of the wrong type keeps its key's default, and is named.
    config::PassedOverList passed_over;
    auto wrong = debug::parse_launch_settings("[projects.\"/a\"]\nprogram = \"x\"\nbuild_first = \"yes\"\n",
                                              &passed_over);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->projects.at("/a"), (debug::Launch{"x", "", "", false, true}));
    // The position is that of the value, counted from 1: "build_first = " takes 14 characters, so
    // the opening quote is in column 15 of the third line.
    EXPECT_EQ(passed_over, (config::PassedOverList{{"projects.\"/a\".build_first", "\"yes\"", "not a boolean",
                                                    "line 3, column 15"}}));

    debug::LaunchSettings settings;
    settings.projects["/b"] = {"target/debug/b", " --x ", "", true, false};
    settings.projects["/a \"q\""] = {"app", "", "run", false, true};
    // /b was added first but /a comes out first, so the output is sorted by folder. Every key is
    // written even at its default, quotes in a folder's name are escaped, and the spaces around
    // --x survive.
    EXPECT_EQ(debug::render_launch_settings(settings),
              "[projects.\"/a \\\"q\\\"\"]\nprogram = \"app\"\narguments = \"\"\nfolder = \"run\"\n"
              "stop_at_start = false\nbuild_first = true\n\n"
              "[projects.\"/b\"]\nprogram = \"target/debug/b\"\narguments = \" --x \"\nfolder = \"\"\n"
              "stop_at_start = true\nbuild_first = false\n");
    ASSERT_TRUE(debug::write_launch_settings(settings));
    EXPECT_EQ(debug::read_launch_settings(), settings);
}

TEST(LaunchSettingsFile, AnUnreadableFileIsKeptBeforeItIsReplaced) {
    test::ScopedHome home;
    const auto file = home.config_dir() / "debug.toml";
    // A value passed over keeps its key's default, and the file is kept.
    test::write_file(file, "[projects.\"/a\"]\nbuild_first = \"yes\"\n");
    debug::LaunchSettings defaults;
    defaults.projects["/a"] = {};
    EXPECT_EQ(debug::read_launch_settings(), defaults);
    debug::LaunchSettings settings;
    settings.projects["/b"] = {};
    ASSERT_TRUE(debug::write_launch_settings(settings));
    // The copy holds the old text byte for byte, including the value that reading passed over and
    // that the new file no longer has.
    EXPECT_EQ(test::read_file(home.config_dir() / "debug.toml.bak"),
              "[projects.\"/a\"]\nbuild_first = \"yes\"\n");
    EXPECT_EQ(debug::read_launch_settings(), settings);

    // When the copy cannot be kept, nothing is written.
    test::write_file(file, "broken [");
    // The old copy has to go first, as a folder cannot be created where a file has that name. The
    // folder put there is not empty, so it can neither be overwritten by a file nor simply
    // removed.
    std::filesystem::remove(home.config_dir() / "debug.toml.bak");
    std::filesystem::create_directories(home.config_dir() / "debug.toml.bak" / "x");
    EXPECT_FALSE(debug::write_launch_settings(settings));
    // The user's text is still there although it cannot be parsed: failing to save is preferred to
    // losing it.
    EXPECT_EQ(test::read_file(file), "broken [");
}

TEST_F(AdapterChoice, GoPackageClauses) {
    // The clause has to be the first thing after an optional byte order mark, white space and
    // comments, so an import before it gives no name. The keyword needs white space after it, and
    // the name cannot start with a digit.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"package main\n", "main"},
        {"// Copyright\n// notes\n\npackage router // the router\n", "router"},
        {"/* a\n block */ package\tlib_x\n", "lib_x"},
        {"//go:build linux\n\npackage main", "main"},
        {"\xEF\xBB\xBFpackage main\n", "main"},
        {"packagemain\n", std::nullopt},
        {"package 9x\n", std::nullopt},
        {"/* never closed package main", std::nullopt},
        {"", std::nullopt},
        {"import \"fmt\"\npackage main\n", std::nullopt},
    };
    for (const auto& [source, name] : cases) EXPECT_EQ(debug::go_package_name(source), name) << source;
}

// A package without main is debugged through its tests; one with neither
// says so instead of Delve's "not an executable file".
TEST_F(AdapterChoice, GoPackagesPickTheProgramOrTheTestsOrSayWhyNot) {
    using Choice = debug::AdapterChoice;
    test::write_file(bin() / "dlv", "");
    const fs::path p = project();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string program;
        // A LaunchMode means that Delve is expected to start in that mode; a string is the full
        // text of the refusal.
        std::variant<debug::LaunchMode, std::string> expected;
    };
    const Case cases[] = {
        {"main package",
         {{"app/main.go", "package main\n"}, {"app/util.go", "package main\n"}},
         "app",
         debug::LaunchMode::Program},
        {"main package with tests",
         {{"tool/main.go", "package main\n"}, {"tool/main_test.go", "package main\n"}},
         "tool",
         debug::LaunchMode::Program},
        {"library with tests",
         {{"lib/route.go", "// Package router.\npackage router\n"},
          {"lib/route_test.go", "package router\n"}},
         "lib",
         debug::LaunchMode::Tests},
        {"external test package only",
         {{"ext/x_test.go", "package ext_test\n"}},
         "ext",
         debug::LaunchMode::Tests},
        {"a test file itself",
         {{"t/a.go", "package a\n"}, {"t/a_test.go", "package a\n"}},
         "t/a_test.go",
         debug::LaunchMode::Tests},
        {"library without tests",
         {{"plain/plain.go", "package plain\n"}},
         "plain",
         "There is nothing to debug in plain: its Go package \u201Cplain\u201D is not a main package and has "
         "no tests (no _test.go files). Choose a folder with package main or with tests."},
        {"the folder itself, without main",
         {{"top.go", "package top\n"}},
         "",
         "There is nothing to debug in p: its Go package \u201Ctop\u201D is not a main package and has no "
         "tests (no _test.go files). Choose a folder with package main or with tests."},
        {"no package clause anywhere",
         {{"odd/odd.go", "nothing\n"}},
         "odd",
         "There is nothing to debug in odd: it holds no Go package with a main function or tests."},
    };
    // Files of earlier cases stay on disk, so each case needs a folder of its own. The one that
    // debugs the project folder also shows that subfolders are not searched: app/main.go is there
    // by then, yet top is still refused as not a main package.
    for (const auto& c : cases) {
        for (const auto& [path, text] : c.files) {
            fs::create_directories((p / path).parent_path());
            test::write_file(p / path, text);
        }
        const auto choice = decide(c.program);
        if (const auto* mode = std::get_if<debug::LaunchMode>(&c.expected)) {
            EXPECT_EQ(choice, Choice(debug::Adapter{
                                  {"dlv", "dap"}, debug::AdapterKind::Delve, "--client-addr", *mode}))
                << c.name;
        } else {
            EXPECT_EQ(choice, Choice(debug::CannotDebug{std::get<std::string>(c.expected)})) << c.name;
        }
    }
}
