// The scripts folder: which files are commands, how each is started, and
// what its header lines set.

#include "scripts/script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;
using scripts::Script;
using scripts::ScriptInput;
using scripts::ScriptOutput;

namespace {

// Tests against a real folder inside the test's own home. The folder does not exist until the
// first add(), which lets a test list a missing one.
class ScriptsFolder : public test::HomeTest {
protected:
    fs::path folder() const { return home_.work() / "scripts"; }
    // Binary mode keeps "\r\n" and other bytes as given. The stream is a temporary, so the text is
    // flushed and the file closed before the mode is set, and setting the mode explicitly makes
    // the result independent of the umask.
    fs::path add(const std::string& name, const std::string& text, bool executable = false) {
        fs::create_directories(folder());
        const fs::path path = folder() / name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    std::vector<Script> sorted() const {
        auto list = scripts::list_scripts(folder());
        std::sort(list.begin(), list.end(), [](const Script& a, const Script& b) { return a.path < b.path; });
        return list;
    }
    // Searches a fresh listing by file name, so an empty result means that the folder's listing
    // left the file out.
    std::optional<Script> only(const std::string& name) const {
        for (Script& script : scripts::list_scripts(folder()))
            if (script.path.filename() == name) return script;
        return std::nullopt;
    }
};

// The text is passed in, so the path need not exist. Its .sh extension makes it a script even when
// the header has no "#!" line, and its stem supplies the default name "tool".
std::optional<Script> from_header(const std::string& header) {
    return scripts::script_from_file("/s/tool.sh", header, false);
}

}  // namespace

TEST_F(ScriptsFolder, WhichFilesAreScriptsAndHowEachStarts) {
    // A folder that is not there lists as empty instead of raising an error.
    EXPECT_TRUE(scripts::list_scripts(folder()).empty());
    add("notes.md", "#!/bin/sh\n");
    // Neither a "#!" line nor the executable bit turns a file with this extension into a command.
    add("config.toml", "#!/bin/sh\n", true);
    add("README.txt", "#!/bin/sh\n");
    // The leading dot rules this out, although both the extension and the executable bit would
    // otherwise qualify it.
    add(".hidden.sh", "echo\n", true);
    add("data.csv", "a,b\n");
    // Excluded extensions are compared with their case: notes.md is left out, while notes.MD
    // counts and starts through its "#!" line.
    add("notes.MD", "#!/bin/sh\necho\n");
    const fs::path tool = add("tool.py", "print(1)\n");
    // A "#!" line goes before the extension: this starts through /usr/bin/env, whereas tool.py
    // above, without such a line, gets python3.
    const fs::path env = add("env.py", "#!/usr/bin/env python3\nprint(1)\n");
    // An executable file is started by its path alone; its "#!" line does not appear in the
    // command.
    const fs::path run = add("run", "#!/bin/sh\n", true);
    // A "#!" with no program after it counts as no first line, so the extension picks sh.
    const fs::path bare = add("x.sh", "#!\necho\n");
    // The carriage return has to be dropped, or the program would be handed "-e\r" as its option.
    const fs::path crlf = add("crlf", "#!/bin/bash -e\r\necho\r\n");
    // A directory and a pipe with script-like names must be passed over. Opening a pipe to read it
    // would normally block until something writes to it, so the listing would hang.
    fs::create_directories(folder() / "folder.sh");
    ::mkfifo((folder() / "pipe.sh").c_str(), 0644);
    const fs::path elsewhere = home_.work() / "elsewhere";
    std::ofstream(elsewhere) << "echo\n";
    ::chmod(elsewhere.c_str(), 0755);
    // A link is judged by the file it leads to, here an executable one, but the command keeps the
    // link's own path. A link to nothing is skipped without failing the listing.
    fs::create_symlink(elsewhere, folder() / "linked");
    fs::create_symlink(home_.work() / "gone", folder() / "dangling.sh");

    // Keyed by file name, so the comparison does not depend on the order in which the folder is
    // read.
    std::map<std::string, std::vector<std::string>> commands;
    for (const Script& script : scripts::list_scripts(folder()))
        commands[script.path.filename().string()] = script.command;
    const std::map<std::string, std::vector<std::string>> expected = {
        {"crlf", {"/bin/bash", "-e", crlf.string()}},
        {"env.py", {"/usr/bin/env", "python3", env.string()}},
        {"linked", {(folder() / "linked").string()}},
        {"notes.MD", {"/bin/sh", (folder() / "notes.MD").string()}},
        {"run", {run.string()}},
        {"tool.py", {"python3", tool.string()}},
        {"x.sh", {"sh", bare.string()}},
    };
    EXPECT_EQ(commands, expected);
}

TEST_F(ScriptsFolder, OnlyTheStartOfALargeFileIsRead) {
    // A sparse data file with an unknown extension: were it read whole, the
    // listing would take seconds and a gigabyte.
    const fs::path data = add("big.bin", "");
    fs::resize_file(data, std::uintmax_t(1) << 30);
    const std::string long_line(9000, 'x');
    // The name line starts after 9001 bytes here and after 8181 bytes in late.sh. Both files must
    // keep the name from their stem, so neither value may be taken from beyond, or across, the
    // point where reading stops.
    add("long.sh", long_line + "\n# tessarin-name: Unseen\n");
    add("late.sh", std::string(8180, '#') + "\n# tessarin-name: Cut\n");
    EXPECT_FALSE(only("big.bin"));
    EXPECT_EQ(only("long.sh")->name, "long");
    EXPECT_EQ(only("late.sh")->name, "late");
}

TEST(ScriptHeader, KeysValuesAndWhichLinesCount) {
    using namespace std::string_literals;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The first colon ends the key, so "Sort: Lines" keeps its own. Keys are lowercased and
    // trimmed, but the "tessarin-" prefix must match in case. A space or underscore inside the
    // key, an empty key or a missing colon drops the line, while an empty value is kept as "".
    EXPECT_EQ(scripts::scan_script_header("# tessarin-name: Sort: Lines \r\n"
                                          "// tessarin-Input :document\n"
                                          "-- tessarin-x tessarin-name: y\n"
                                          "Tessarin-NAME: no\n"
                                          "tessarin-na_me: no\n"
                                          "tessarin-: no\n"
                                          "tessarin-on\n"
                                          "; tessarin-shortcut:"),
              (Pairs{{"name", "Sort: Lines"}, {"input", "document"}, {"shortcut", ""}}));
    std::string forty_one;
    for (int i = 0; i < 40; ++i) forty_one += "#\n";
    EXPECT_TRUE(scripts::scan_script_header(forty_one + "# tessarin-name: late\n").empty());
    // The s suffix keeps the zero bytes, where a plain literal would end at the first one. Such a
    // byte neither stops the scan nor shortens the value.
    EXPECT_EQ(scripts::scan_script_header("#\0\n# tessarin-name: a\0b\n"s), (Pairs{{"name", "a\0b"s}}));
}

TEST(ScriptHeader, SettingsAndTheirDefaults) {
    // Each row states every setting, so it also shows that one key leaves the others at their
    // defaults. An unknown input word falls back to Selection, a later line replaces an earlier
    // one, and a trailing comma adds no empty language. "Save" does not count as "save", although
    // input words ignore case.
    const struct {
        const char* header;
        ScriptInput input;
        ScriptOutput output;
        std::vector<std::string> languages;
        bool on_save;
        const char* name;
    } cases[] = {
        {"", ScriptInput::Selection, ScriptOutput::Replace, {}, false, "tool"},
        {"# tessarin-input: Document", ScriptInput::Document, ScriptOutput::Replace, {}, false, "tool"},
        {"# tessarin-input: whole", ScriptInput::Selection, ScriptOutput::Replace, {}, false, "tool"},
        {"# tessarin-input: none\n# tessarin-input: FILE",
         ScriptInput::Document,
         ScriptOutput::Replace,
         {},
         false,
         "tool"},
        {"# tessarin-output: replace-selection",
         ScriptInput::Selection,
         ScriptOutput::Replace,
         {},
         false,
         "tool"},
        {"# tessarin-output: status", ScriptInput::Selection, ScriptOutput::Notice, {}, false, "tool"},
        {"# tessarin-output: discard", ScriptInput::Selection, ScriptOutput::Nothing, {}, false, "tool"},
        {"# tessarin-output: \xE2\x80\x83Panel",
         ScriptInput::Selection,
         ScriptOutput::Panel,
         {},
         false,
         "tool"},
        {"# tessarin-languages: python3, sh,",
         ScriptInput::Selection,
         ScriptOutput::Replace,
         {"python3", "sh"},
         false,
         "tool"},
        {"# tessarin-languages: c\n# tessarin-language:",
         ScriptInput::Selection,
         ScriptOutput::Replace,
         {},
         false,
         "tool"},
        {"# tessarin-on: save", ScriptInput::Selection, ScriptOutput::Replace, {}, true, "tool"},
        {"# tessarin-on: save\n# tessarin-on: open",
         ScriptInput::Selection,
         ScriptOutput::Replace,
         {},
         false,
         "tool"},
        {"# tessarin-on: Save", ScriptInput::Selection, ScriptOutput::Replace, {}, false, "tool"},
        {"# tessarin-name:\n", ScriptInput::Selection, ScriptOutput::Replace, {}, false, "tool"},
        {"# tessarin-name: Sort\n# tessarin-name: Sort Lines",
         ScriptInput::Selection,
         ScriptOutput::Replace,
         {},
         false,
         "Sort Lines"},
    };
    for (const auto& c : cases) {
        const auto script = from_header(c.header);
        // Stops the test here, because the checks below dereference the script.
        ASSERT_TRUE(script) << c.header;
        EXPECT_EQ(script->input, c.input) << c.header;
        EXPECT_EQ(script->output, c.output) << c.header;
        EXPECT_EQ(script->languages, c.languages) << c.header;
        EXPECT_EQ(script->run_on_save, c.on_save) << c.header;
        EXPECT_EQ(script->name, c.name) << c.header;
    }
    // An empty shortcut leaves the earlier one standing, unlike an empty language list, which
    // clears the one before it.
    EXPECT_EQ(from_header("# tessarin-shortcut: <Control><Alt>k\n# tessarin-shortcut:")->shortcut,
              "<Control><Alt>k");
}

TEST(ScriptNames, TheStemWithSeparatorsAsSpaces) {
    // Each hyphen or underscore becomes one space, so "a__b" has two. Just the last extension is
    // removed, which leaves "archive.tar".
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"sort-lines-example.sh", "sort lines example"},
        {"my_tool-final.sh", "my tool final"},
        {"a__b.py", "a  b"},
        {"archive.tar.py", "archive.tar"},
        {"Tool", "Tool"},
    };
    // Marked executable, so that "Tool", which has neither an extension nor a first line, is still
    // a script and has a name to read.
    for (const auto& c : cases)
        EXPECT_EQ(scripts::script_from_file(fs::path("/s") / c.file, "", true)->name, c.name) << c.file;
}

TEST(ScriptNames, WithoutAFirstLineTheExtensionChoosesTheProgram) {
    struct Case {
        const char* file;
        // Empty when the file is not a script at all, as opposed to a script with an empty
        // command.
        std::optional<std::vector<std::string>> command;
    };
    // The long name lives outside the string's own small buffer.
    const std::string long_name = "/s/" + std::string(40, 'x') + ".py";
    const Case cases[] = {
        {"/s/tool.sh", std::vector<std::string>{"sh", "/s/tool.sh"}},
        {long_name.c_str(), std::vector<std::string>{"python3", long_name}},
        {"/s/tool.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        // The argument built from c.file is gone after this call, while the command is compared
        // later, so the script must own its copy of the path.
        const auto script = scripts::script_from_file(c.file, "", false);
        EXPECT_EQ(script ? std::optional(script->command) : std::nullopt, c.command) << c.file;
    }
}

TEST(ScriptMatching, LanguagesTargetsAndRunsOnSave) {
    auto make = [](const char* name, std::vector<std::string> languages, bool on_save) {
        Script script;
        script.name = name;
        script.languages = std::move(languages);
        script.run_on_save = on_save;
        return script;
    };
    const Script any = make("Any", {}, true);
    const Script python = make("Py", {"python3"}, true);
    // Built directly, without the header parser that would trim the space. Languages are compared
    // exactly, so this never matches "python3".
    const Script spaced = make("Spaced", {" python3"}, true);
    const Script manual = make("Manual", {}, false);
    Script plugged = make("Format", {}, false);
    // A script from a plugin is addressed as plugin, slash, name; without a plugin the name stands
    // alone.
    plugged.plugin = "JSON";
    EXPECT_EQ(scripts::script_target(manual), "Manual");
    EXPECT_EQ(scripts::script_target(plugged), "JSON/Format");
    // An empty language list fits every document, even one without a language. A script that names
    // languages needs the document to have one of them, in the same case.
    EXPECT_TRUE(scripts::script_matches_language(any, std::nullopt));
    EXPECT_FALSE(scripts::script_matches_language(python, std::nullopt));
    EXPECT_TRUE(scripts::script_matches_language(python, "python3"));
    EXPECT_FALSE(scripts::script_matches_language(python, "Python3"));
    const std::vector<Script> list = {any, python, spaced, manual};
    auto names = [](const std::vector<Script>& chosen) {
        std::vector<std::string> out;
        for (const Script& s : chosen) out.push_back(s.name);
        return out;
    };
    // The list's order is kept. Spaced drops out because of its language, Manual because it does
    // not run on save.
    EXPECT_EQ(names(scripts::scripts_to_run_on_save(list, "python3")),
              (std::vector<std::string>{"Any", "Py"}));
    EXPECT_EQ(names(scripts::scripts_to_run_on_save(list, std::nullopt)), (std::vector<std::string>{"Any"}));
}
