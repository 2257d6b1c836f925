/*
 * Checks the one way git is started: a fixed set of options, a cleaned environment, and filter
 * drivers switched off by name. The tests compare the built command with the expected arguments
 * first, then run it against real repositories or a script standing in for git. A plain command
 * comes from git_command; neutralize_git_filters adds options for each driver the configuration
 * names, and a test then appends its subcommand, because git takes such options only before it.
 * Output is handed over only when git exits with success within its time limit, and finding the
 * top folder of a checkout follows the same rule.
 */
#include "git/command.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test gets its own home and no outside git configuration, which matters here because a
// filter driver in the developer's settings would add arguments to the expected command lines.
class GitCommandTest : public test::HomeTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
    }
};

// Sixteen pairs, 32 strings, compared in this exact order. Options given with -c override the
// configuration files. The protocols are also listed one by one because protocol.allow is only the
// default for those without a setting of their own: a repository could otherwise allow one by
// name.
const std::vector<std::string> FIXED_ARGS = {
    "-c", "core.quotepath=false",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "safe.bareRepository=explicit",
    "-c", "diff.external=",
    "-c", "log.showSignature=false",
    "-c", "protocol.allow=never",
    "-c", "protocol.file.allow=never",
    "-c", "protocol.ssh.allow=never",
    "-c", "protocol.git.allow=never",
    "-c", "protocol.http.allow=never",
    "-c", "protocol.https.allow=never",
    "-c", "protocol.ftp.allow=never",
    "-c", "protocol.ftps.allow=never",
    "-c", "protocol.ext.allow=never",
    "-c", "protocol.fd.allow=never",
};

// The arguments after the sixteen fixed pairs.
std::vector<std::string> extra_args(const git::Command& command) {
    // Skipping 32 strings of a shorter list would step past its end, so a marker text is returned,
    // which matches no expected list.
    if (command.args.size() < FIXED_ARGS.size()) return {"(fewer than the fixed pairs)"};
    return {command.args.begin() + static_cast<long>(FIXED_ARGS.size()), command.args.end()};
}

// The three commands are emptied and required is set to false, because git treats a required
// filter that cannot run as an error.
std::vector<std::string> filter_pairs(const std::string& name) {
    return {"-c", "filter." + name + ".clean=",   "-c", "filter." + name + ".smudge=",
            "-c", "filter." + name + ".process=", "-c", "filter." + name + ".required=false"};
}

// Returns every match, so a doubled variable shows up as two entries. The equals sign is part of
// the prefix: without it GIT_CONFIG would also match GIT_CONFIG_COUNT.
std::vector<std::string> with_value(const std::vector<std::string>& environment, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : environment)
        if (entry.rfind(name + "=", 0) == 0) found.push_back(entry);
    return found;
}

}  // namespace

TEST_F(GitCommandTest, CommandLineAndEnvironmentAreFixed) {
    // Inherited values that redirect git or inject configuration, and stale
    // values of the three variables the command sets itself.
    const std::pair<const char*, const char*> inherited[] = {
        {"GIT_DIR", "/elsewhere/.git"},
        {"GIT_WORK_TREE", "/elsewhere"},
        {"GIT_INDEX_FILE", "/elsewhere/index"},
        {"GIT_OBJECT_DIRECTORY", "/elsewhere/objects"},
        {"GIT_ALTERNATE_OBJECT_DIRECTORIES", "/elsewhere/alt"},
        {"GIT_COMMON_DIR", "/elsewhere/common"},
        {"GIT_NAMESPACE", "ns"},
        {"GIT_CONFIG_PARAMETERS", "'core.fsmonitor'='/bin/evil'"},
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
        {"GIT_CONFIG_VALUE_0", "/bin/evil"},
        {"GIT_EXTERNAL_DIFF", "/bin/evil"},
        {"GIT_EXEC_PATH", "/elsewhere/libexec"},
        {"GIT_OPTIONAL_LOCKS", "1"},
        {"GIT_TERMINAL_PROMPT", "1"},
        {"TESSARIN_KEPT", "yes"},
    };
    // Set before the command is built, as its environment is derived from the one in force at that
    // moment. TRUE overwrites a value that already exists.
    for (const auto& [name, value] : inherited) g_setenv(name, value, TRUE);

    const fs::path folder = home_.work() / "repo";
    git::Command command = git::git_command(folder);
    // The program is named without a path, so the PATH decides which git runs; the scripts other
    // tests install depend on that.
    EXPECT_EQ(command.program, "git");
    EXPECT_EQ(command.folder, folder);
    EXPECT_EQ(command.args, FIXED_ARGS);
    // With no input and no error stream, git can neither wait for typing nor mix messages into the
    // output that is read.
    EXPECT_EQ(command.input, base::Stream::Null);
    EXPECT_EQ(command.output, base::Stream::Pipe);
    EXPECT_EQ(command.errors, base::Stream::Null);
    EXPECT_EQ(command.time_limit, git::GIT_TIME_LIMIT);

    ASSERT_TRUE(command.environment);
    const auto& environment = *command.environment;
    // Guards the step back by three from the end in the next check.
    ASSERT_GE(environment.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>(environment.end() - 3, environment.end()),
        (std::vector<std::string>{"GIT_OPTIONAL_LOCKS=0", "GIT_NO_LAZY_FETCH=1", "GIT_TERMINAL_PROMPT=0"}));
    for (const auto& [name, value] : inherited) {
        SCOPED_TRACE(name);
        std::string n(name);
        // Three outcomes are expected: an unrelated variable passes unchanged, the two that the
        // command sets itself appear once, and the rest are gone. One entry for
        // GIT_OPTIONAL_LOCKS, together with the check on the last three, shows that the inherited
        // 1 was replaced and not left beside the 0.
        if (n == "TESSARIN_KEPT")
            EXPECT_EQ(with_value(environment, n), std::vector<std::string>{"TESSARIN_KEPT=yes"});
        else if (n == "GIT_OPTIONAL_LOCKS" || n == "GIT_TERMINAL_PROMPT")
            EXPECT_EQ(with_value(environment, n).size(), 1u);
        else
            EXPECT_TRUE(with_value(environment, n).empty());
    }
    // HOME has to survive, as git finds the user's own configuration through it.
    EXPECT_EQ(with_value(environment, "HOME"), std::vector<std::string>{"HOME=" + home_.home().string()});
}

// The name is what stands between "filter." and the last dot, so filter.a.b.clean gives a.b,
// filter..clean gives an empty name, and filter.x gives none. Keys are separated by NUL because a
// name may hold a line feed. The result has no duplicates and is sorted by bytes, which puts B
// before a.
TEST_F(GitCommandTest, FilterDriverNamesFromConfigurationKeys) {
    using namespace std::string_literals;
    struct Case {
        // The literals need the s suffix: built from a plain C string, the value would end at its
        // first NUL.
        std::string keys;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"filter.lfs.clean\0filter.lfs.smudge\0filter.lfs.process\0filter.lfs.required\0filter.crypt.clean\0"s,
         {"crypt", "lfs"}},
        {"filter.a.b.clean\0"s, {"a.b"}},
        {"filter..clean\0filter..smudge\0"s, {""}},
        {"filter.x\0filter.\0filter\0"s, {}},
        {"filter.a\nb.clean\0"s, {"a\nb"}},
        {"filterx.a.clean\0Filter.a.clean\0"s, {}},
        {"filter.z.clean\0filter.B.clean\0filter.a.clean\0filter.z.smudge"s, {"B", "a", "z"}},
        {"filter.x=y.clean\0"s, {"x=y"}},
        {"filter.caf\xc3\xa9.clean\0filter.bad\xff.clean\0"s, {"bad\xff", "caf\xc3\xa9"}},
        {""s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(git::filter_driver_names(c.keys), c.names);
    }
}

TEST_F(GitCommandTest, EveryConfiguredFilterDriverIsSwitchedOffOnceInByteOrder) {
    test::GitRepo repo(home_.work() / "repo");
    // No filter configured: only the fixed pairs.
    EXPECT_EQ(git::neutralize_git_filters(repo.folder()).args, FIXED_ARGS);

    // Four keys of one driver must still produce a single group of options.
    for (const char* key : {"clean", "smudge", "process", "required"})
        repo.git({"config", std::string("filter.lfs.") + key, "x"});
    repo.git({"config", "filter.crypt.clean", "x"});
    // The user's own configuration counts too.
    test::run_git(repo.folder(), {"config", "--global", "filter.a.b.clean", "x"});
    git::Command command = git::neutralize_git_filters(repo.folder());
    // Byte order across both sources: a.b from the user's file comes first, then crypt and lfs
    // from the repository.
    std::vector<std::string> expected = filter_pairs("a.b");
    for (const char* name : {"crypt", "lfs"}) {
        auto pairs = filter_pairs(name);
        expected.insert(expected.end(), pairs.begin(), pairs.end());
    }
    EXPECT_EQ(extra_args(command), expected);
    // No name holds an equals sign here, so the helper variable is not added.
    EXPECT_TRUE(with_value(*command.environment, "TESSARIN_GIT_EMPTY").empty());
}

TEST_F(GitCommandTest, ADriverNameWithAnEqualsSignIsSwitchedOffThroughTheEnvironment) {
    // "-c filter.x=y.clean=" would set the key filter.x and leave x=y on.
    test::GitRepo repo(home_.work() / "repo");
    repo.git({"config", "filter.x=y.clean", "x"});
    git::Command command = git::neutralize_git_filters(repo.folder());
    // With --config-env git splits at the last equals sign, so filter.x=y.clean stays whole as the
    // key and the variable's name supplies the value.
    EXPECT_EQ(extra_args(command), (std::vector<std::string>{
                                       "--config-env=filter.x=y.clean=TESSARIN_GIT_EMPTY",
                                       "--config-env=filter.x=y.smudge=TESSARIN_GIT_EMPTY",
                                       "--config-env=filter.x=y.process=TESSARIN_GIT_EMPTY",
                                       "--config-env=filter.x=y.required=TESSARIN_GIT_FALSE",
                                   }));
    EXPECT_EQ(with_value(*command.environment, "TESSARIN_GIT_EMPTY"),
              std::vector<std::string>{"TESSARIN_GIT_EMPTY="});
    EXPECT_EQ(with_value(*command.environment, "TESSARIN_GIT_FALSE"),
              std::vector<std::string>{"TESSARIN_GIT_FALSE=false"});
    // git reads the switched-off values back.
    for (const char* key : {"clean", "required"}) {
        git::Command read = command;
        // Appended at the end, since everything before the subcommand is read as git's own
        // options.
        read.args.insert(read.args.end(), {"config", std::string("filter.x=y.") + key});
        EXPECT_EQ(git::git_output(read), std::string(key) == "clean" ? "\n" : "false\n") << key;
    }
}

TEST_F(GitCommandTest, OutputOnlyForASuccessfulExit) {
    test::GitRepo repo(home_.work() / "repo");
    git::Command ok = git::neutralize_git_filters(repo.folder());
    ok.args.insert(ok.args.end(), {"rev-parse", "--is-inside-work-tree"});
    // The final line feed is kept; trimming is left to the caller.
    EXPECT_EQ(git::git_output(ok), "true\n");

    git::Command failing = git::neutralize_git_filters(repo.folder());
    failing.args.insert(failing.args.end(), {"rev-parse", "--verify", "-q", "no-such-ref"});
    EXPECT_EQ(git::git_output(failing), std::nullopt);

    // Built with git_command, which starts no process, because the folder does not exist and the
    // first run should be the one under test.
    git::Command nowhere = git::git_command(home_.work() / "missing");
    nowhere.args.emplace_back("status");
    EXPECT_EQ(git::git_output(nowhere), std::nullopt);
}

TEST_F(GitCommandTest, TopFolderOfFilesAndFolders) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("src/a.c", "int a;\n");
    fs::create_directories(home_.work() / "outside");
    fs::create_symlink(repo.folder() / "src", home_.work() / "link");
    const fs::path top = repo.folder();
    struct Case {
        fs::path path;
        std::optional<fs::path> top;
    };
    // A path that does not exist is looked up from its parent, so src/not-yet.c has a top folder,
    // while gone/a.c, whose parent is missing too, has none. Through the link the answer is the
    // repository's real folder, not the link's.
    const Case cases[] = {
        {top, top},
        {top / "src", top},
        {top / "src" / "a.c", top},
        {top / "src" / "not-yet.c", top},
        {home_.work() / "link", top},
        {top / "gone" / "a.c", std::nullopt},
        {home_.work() / "outside", std::nullopt},
        {home_.work() / "outside" / "file.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(git::git_toplevel(c.path), c.top);
    }
}

TEST_F(GitCommandTest, TopFolderOutputIsTrimmedOfLineEndsOnlyAndMustBeText) {
    const fs::path folder = home_.work() / "anywhere";
    fs::create_directories(folder);
    const fs::path answer = home_.work() / "answer";
    // The script prints whatever the answer file holds, so one installed script serves all cases
    // and each case only rewrites that file.
    test::install_fake_git(home_.work() / "bin",
                           "#!/bin/sh\n"
                           "case \"$*\" in *rev-parse*) cat '" +
                               answer.string() + "' ;; *) exit 1 ;; esac\n");
    struct Case {
        std::string printed;
        std::optional<fs::path> top;
    };
    // Any run of CR and LF at the end is removed, but spaces belong to the name. A lone line feed
    // leaves an empty path, which is still an answer, while bytes that are not UTF-8 give none.
    const Case cases[] = {
        {"/some/top\r\n", fs::path("/some/top")},   {"/some/top\n\r\n\n", fs::path("/some/top")},
        {" /some/top \n", fs::path(" /some/top ")}, {"\n", fs::path("")},
        {"/bad\xff/top\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        test::write_file(answer, c.printed);
        EXPECT_EQ(git::git_toplevel(folder), c.top);
    }
}

TEST_F(GitCommandTest, AGitStillRunningAtTheTimeLimitIsStoppedAndCountsAsFailed) {
    const fs::path pid_file = home_.work() / "git.pid";
    test::install_fake_git(home_.work() / "bin",
                           "#!/bin/sh\n"
                           "case \"$*\" in *status*) echo $$ > '" +
                               pid_file.string() +
                               "'; sleep 300 ;; esac\n"
                               "exit 1\n");
    // The script fails for any call without "status", so looking up the filters fails quickly and
    // still leaves a command that can be run.
    git::Command command = git::neutralize_git_filters(home_.work());
    command.args.emplace_back("status");
    command.time_limit = 200ms;
    EXPECT_EQ(git::git_output(command), std::nullopt);
    // The file proves that git had started, so the missing output came from the time limit and not
    // from a failed start.
    ASSERT_TRUE(fs::exists(pid_file));
    const std::string proc = "/proc/" + std::to_string(std::stoi(test::read_file(pid_file)));
    // Stopped means either that the process is a zombie, state Z, or that its status file can no
    // longer be read, in which case the loop finds no line and true is returned.
    EXPECT_TRUE(test::run_until([&] {
        std::ifstream status(proc + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
        return true;
    }));
}
