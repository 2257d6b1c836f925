// Plugins: which folders are plugins, their manifests, how each command's
// program is found, and the plugins that do not load.

#include "scripts/plugins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;
using scripts::Script;

namespace {

// Each test gets a plugins folder below its own work folder. It does not exist until the first
// call of plugin, which lets a test look at the missing folder too.
class PluginsFolder : public test::HomeTest {
protected:
    fs::path folder() const { return home_.work() / "plugins"; }
    // The stream is a temporary that closes at the end of its statement, so the manifest is
    // complete on disk when the folder is returned. Binary mode keeps the bytes exactly as given,
    // which the invalid UTF-8 case needs.
    fs::path plugin(const std::string& name, const std::string& manifest) {
        const fs::path dir = folder() / name;
        fs::create_directories(dir);
        std::ofstream(dir / "plugin.toml", std::ios::binary) << manifest;
        return dir;
    }
};

std::vector<std::string> words(const Script& script) {
    return script.command;
}

}  // namespace

TEST_F(PluginsFolder, ManifestCommandsBecomeScripts) {
    // Each command tries another spelling of the fields. "Document" and "Panel " show that case
    // and outer spaces do not matter for input and output, while " spaced" among the languages is
    // kept as it is. Keys that are not known, such as description, are passed over.
    const fs::path json = plugin("json", R"(name = "JSON"
[[command]]
name = "Format JSON"
run = "python3 -m json.tool --indent 2"
output = "replace"
languages = ["json", " spaced"]
shortcut = "<Control><Alt>j"
description = "ignored"

[[command]]
name = "Check"
run = "./fmt.sh --check"
input = "Document"
output = "Panel "
on = ["open", "save"]
shortcut = ""

[[command]]
name = "Here"
run = ["fmt.sh", "a b"]

[[command]]
name = "Absolute"
run = ["/fmt.sh"]
output = "sideways"
)");
    // Has to be there before the plugins are loaded, because a command's first word is turned into
    // a path only when that file is found in the plugin folder.
    std::ofstream(json / "fmt.sh") << "#!/bin/sh\n";
    const auto loaded = scripts::load_plugins(folder());
    EXPECT_TRUE(loaded.failures.empty());
    // Asserted, because the references below index into the list.
    ASSERT_EQ(loaded.commands.size(), 4u);
    const Script& format = loaded.commands[0];
    EXPECT_EQ(format.name, "Format JSON");
    EXPECT_EQ(format.plugin, "JSON");
    // A command given as one string is split into words. No python3 lies in the plugin folder, so
    // the name stays bare and is left to be found through PATH.
    EXPECT_EQ(words(format), (std::vector<std::string>{"python3", "-m", "json.tool", "--indent", "2"}));
    EXPECT_EQ(format.languages, (std::vector<std::string>{"json", " spaced"}));
    EXPECT_EQ(format.shortcut, "<Control><Alt>j");
    EXPECT_EQ(format.path, json / "plugin.toml");
    EXPECT_EQ(scripts::script_target(format), "JSON/Format JSON");
    const Script& check = loaded.commands[1];
    // The path is joined without being tidied, so the "./" stays in the middle of it.
    EXPECT_EQ(words(check), (std::vector<std::string>{(json / "./fmt.sh").string(), "--check"}));
    EXPECT_EQ(check.input, scripts::ScriptInput::Document);
    EXPECT_EQ(check.output, scripts::ScriptOutput::Panel);
    // The word "open" beside "save" neither stops the command from loading nor keeps it from
    // running on save.
    EXPECT_TRUE(check.run_on_save);
    // An empty shortcut means no shortcut, not one with an empty name.
    EXPECT_FALSE(check.shortcut);
    // The words of an array are taken whole, so "a b" remains one argument.
    EXPECT_EQ(words(loaded.commands[2]), (std::vector<std::string>{(json / "fmt.sh").string(), "a b"}));
    // An absolute path is looked for inside the plugin folder, kept otherwise.
    EXPECT_EQ(words(loaded.commands[3]), (std::vector<std::string>{(json / "fmt.sh").string()}));
    // An output that is not recognised falls back to Replace and does not fail the manifest.
    EXPECT_EQ(loaded.commands[3].output, scripts::ScriptOutput::Replace);
}

TEST_F(PluginsFolder, WhichFoldersArePluginsAndTheirOrder) {
    // No plugins folder exists yet, and that is an empty result, not a failure.
    EXPECT_TRUE(scripts::load_plugins(folder()).commands.empty());
    plugin("b", "[[command]]\nname = \"B\"\nrun = \"tool\"\n");
    plugin("a", "name = \"Same\"\n[[command]]\nname = \"A\"\nrun = \"python3 tool.py\"\n");
    // An inline array of tables is the same TOML as [[command]] sections, and a leading dot does
    // not hide a plugin folder.
    plugin(".dot", "name = \"Same\"\ncommand = [{name = \"Dot\", run = [\"x\"]}]\n");
    // This folder and the three after it give neither commands nor failures: no command at all,
    // the key "commands" instead of "command", no manifest, and a plugin.toml that is itself a
    // folder.
    plugin("only-name", "name = \"Nothing\"\n");
    plugin("commands", "commands = [{name = \"x\", run = \"y\"}]\n");
    fs::create_directories(folder() / "empty");
    fs::create_directories(folder() / "folder-manifest" / "plugin.toml");
    std::vector<std::string> shown;
    // The loop's reference is bound to a member of the returned object, which keeps that whole
    // temporary alive until the loop ends.
    for (const Script& command : scripts::load_plugins(folder()).commands)
        shown.push_back(*command.plugin + "/" + command.name + ":" + command.command.back());
    // The folder b was made first but comes last, so the order does not follow creation. Two
    // plugins may share the name Same, and one without a name goes by its folder, b.
    EXPECT_EQ(shown, (std::vector<std::string>{"Same/Dot:x", "Same/A:tool.py", "b/B:tool"}));
    EXPECT_TRUE(scripts::load_plugins(folder()).failures.empty());
}

TEST_F(PluginsFolder, ABadManifestLoadsNothingAndSaysWhy) {
    // An empty reason marks the cases where the TOML parser itself refuses the text. Its wording
    // is not pinned down; only that there is some.
    const struct {
        const char* folder;
        const char* manifest;
        const char* reason;  // a part of the failure's text
    } cases[] = {
        {"no-run", "name = \"Named\"\n[[command]]\nname = \"x\"\n", "missing field `run`"},
        {"no-name", "[[command]]\nrun = \"x\"\n", "missing field `name`"},
        {"number", "[[command]]\nname = \"x\"\nrun = 3\n",
         "command[0].run: expected a command line or an array of words, found"},
        {"mixed", "[[command]]\nname = \"x\"\nrun = [\"a\", 1]\n",
         "command[0].run: expected a command line or an array of words, found"},
        {"positional", "command = [[\"x\", \"y\"]]\n",
         "command[0]: expected a table of name, run and its options"},
        {"twice", "name = \"a\"\nname = \"b\"\n", ""},
        {"syntax", "[[command]\n", ""},
        {"type", "[[command]]\nname = \"x\"\nrun = \"y\"\nlanguages = \"json\"\n", "languages"},
        {"utf8", "name = \"\xFF\"\n", ""},
    };
    for (const auto& c : cases) plugin(c.folder, c.manifest);
    // A sound plugin among the broken ones must still load both of its commands, so a failure
    // stays with its own folder.
    plugin("good",
           "[[command]]\nname = \"fine\"\nrun = \"true\"\n[[command]]\nname = \"also\"\nrun = \"true\"\n");
    const auto loaded = scripts::load_plugins(folder());
    ASSERT_EQ(loaded.commands.size(), 2u);
    ASSERT_EQ(loaded.failures.size(), std::size(cases));
    // Failures are looked up by folder, not by the name in the manifest: "no-run" calls itself
    // "Named" but is reported under its folder.
    for (const auto& [name, reason] : loaded.failures) {
        const auto c =
            std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) { return name == k.folder; });
        // Must come before c is used, since an unknown folder leaves it one past the end of the
        // table.
        ASSERT_NE(c, std::end(cases)) << name;
        EXPECT_FALSE(reason.empty()) << name;
        EXPECT_NE(reason.find(c->reason), std::string::npos) << name << ": " << reason;
    }
}

TEST_F(PluginsFolder, AManifestOverOneMebibyteIsRefusedUnread) {
    const fs::path dir = plugin("huge", "");
    // Growing the file fills it with zero bytes up to one byte over the limit. Those are no valid
    // TOML either, so the message about the size shows that the size was looked at first.
    fs::resize_file(dir / "plugin.toml", scripts::MAX_MANIFEST_BYTES + 1);
    const auto loaded = scripts::load_plugins(folder());
    ASSERT_EQ(loaded.failures.size(), 1u);
    EXPECT_EQ(loaded.failures[0].second, "plugin.toml is larger than 1 MiB");
}
