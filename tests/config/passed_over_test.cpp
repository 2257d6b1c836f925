// Every configuration file names what it passes over: a key its reader does
// not know, a value it cannot use. Each reader is read through its own
// loader, as the program reads it, and the log is where it must say so.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/build_commands.h"
#include "config/macros/macros_file.h"
#include "config/passed_over.h"
#include "config/project.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/snippets/snippets_file.h"
#include "debug/launch_settings.h"
#include "lsp/servers.h"
#include "scripts/plugins.h"
#include "scripts/script.h"
#include "support/home.h"
#include "support/log_capture.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class PassedOver : public test::HomeTest {
protected:
    void SetUp() override { config::forget_passed_over(); }
    void TearDown() override { config::forget_passed_over(); }
    void write(const fs::path& relative, const std::string& text) {
        const fs::path path = home_.config_dir() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> warnings(const test::LogCapture& log) {
        return log.messages(spdlog::level::warn, "tessarin::config::passed_over");
    }
};

}  // namespace

TEST_F(PassedOver, EveryReaderNamesTheFileTheKeyAndTheValue) {
    const fs::path dir = home_.config_dir();
    const struct {
        const char* file;
        const char* text;
        std::function<void()> read;
        std::vector<std::string> said;
    } cases[] = {
        {"settings.toml",
         "font_size = 13\ncolour_scheme = \"kate\"\n",
         [] { (void)config::load_settings(); },
         {"settings.toml: passed over colour_scheme (no such key), at line 2, column 1"}},
        {"shortcuts.toml",
         "\"win.find\" = [\"<Contrl>f\", \"<Control>f\"]\n",
         [] { (void)config::load_shortcut_overrides(); },
         {"shortcuts.toml: passed over win.find = \"<Contrl>f\" (not a shortcut), at line 1, column 15"}},
        {"language_servers.toml",
         "[cpp]\nenable = false\n",
         [&] { (void)lsp::load_server_overrides(dir / "language_servers.toml"); },
         {"language_servers.toml: passed over cpp.enable (no such key), at line 2, column 1"}},
        {"snippets.toml",
         "[[snippet]]\nname = \"a\"\nbody = \"b\"\nlanguage = [\"c\"]\n",
         [&] { (void)config::read_snippets_file(dir / "snippets.toml"); },
         {"snippets.toml: passed over snippet[0].language (no such key), at line 4, column 1"}},
        {"macros.toml",
         "[[macro]]\nname = \"m\"\nstep = [{ key = \"Down\" }]\n",
         [&] { (void)config::read_macros_file(dir / "macros.toml"); },
         {"macros.toml: passed over macro[0].step (no such key), at line 3, column 1"}},
        {"debug.toml",
         "[projects.\"/p\"]\nprogram = \"a\"\nargs = \"-v\"\n",
         [] { (void)debug::read_launch_settings(); },
         {"debug.toml: passed over projects.\"/p\".args (no such key), at line 3, column 1"}},
        {"x.tessarin-project",
         "name = \"x\"\nbiuld = \"make\"\n",
         [&] { (void)config::read_project_file(dir / "x.tessarin-project"); },
         {"x.tessarin-project: passed over biuld (no such key), at line 2, column 1"}},
        {"build_commands.toml",
         "[projects]\n\"/p\" = { build = \"make\", rnu = \"./a\" }\n",
         [] { (void)config::load_build_commands(); },
         {"build_commands.toml: passed over projects.\"/p\".rnu (no such key), at line 2, column 26"}},
        {"plugins/p/plugin.toml",
         "name = \"P\"\nversion = 2\n[[command]]\nname = \"x\"\nrun = \"cat\"\nlanguage = [\"c\"]\n"
         "input = \"all\"\noutput = \"notise\"\non = [\"save\", \"open\"]\n",
         [&] { (void)scripts::load_plugins(dir / "plugins"); },
         {"plugins/p/plugin.toml: passed over version (no such key), at line 2, column 1",
          "plugins/p/plugin.toml: passed over command[0].language (no such key), at line 6, column 1",
          "plugins/p/plugin.toml: passed over command[0].input = \"all\" (not a known input), at line 7, "
          "column 9",
          "plugins/p/plugin.toml: passed over command[0].output = \"notise\" (not a known output), at line "
          "8, "
          "column 10",
          "plugins/p/plugin.toml: passed over command[0].on = \"open\" (not a known event), at line 9, "
          "column 15"}},
        {"scripts/a.sh",
         "#!/bin/sh\n# tessarin-langauge: c\n# tessarin-output: notise\n# tessarin-on: save, open\ncat\n",
         [&] { (void)scripts::list_scripts(dir / "scripts"); },
         {"scripts/a.sh: passed over tessarin-langauge (no such key)",
          "scripts/a.sh: passed over tessarin-output = \"notise\" (not a known output)",
          "scripts/a.sh: passed over tessarin-on = \"open\" (not a known event)"}},
    };
    for (const auto& c : cases) {
        write(c.file, c.text);
        test::LogCapture log;
        c.read();
        EXPECT_EQ(warnings(log), c.said) << c.file;
    }
}

TEST_F(PassedOver, AFileIsNamedOncePerStateOfItsText) {
    test::LogCapture log;
    write("settings.toml", "colour_scheme = \"kate\"\n");
    (void)config::load_settings();
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 1u) << "read again unchanged";
    write("settings.toml", "colour_scheme = \"kate\"\nfont_sise = 3\n");
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 2u) << "only the new key is said";
    write("settings.toml", "font_size = 3\n");
    (void)config::load_settings();
    write("settings.toml", "colour_scheme = \"kate\"\n");
    (void)config::load_settings();
    EXPECT_EQ(warnings(log).size(), 3u) << "a mistake made again after a mend is said again";
    EXPECT_EQ(
        config::take_passed_over_message(),
        "Not understood, so passed over: settings.toml: colour_scheme (no such key), font_sise (no such "
        "key)");
    EXPECT_EQ(config::take_passed_over_message(), "") << "shown once";
}

TEST_F(PassedOver, KnownKeysAndValuesSayNothing) {
    write("settings.toml", "font_size = 13\ncolor_scheme = \"kate\"\n");
    write("language_servers.toml", "[cpp]\nenabled = false\n[python3]\ncommand = [\"pylsp\"]\n");
    write(
        "plugins/p/plugin.toml",
        "name = \"P\"\n[[command]]\nname = \"x\"\nrun = \"cat\"\nlanguages = [\"c\"]\ninput = \"document\"\n"
        "output = \"notice\"\non = [\"save\"]\nshortcut = \"<Control><Alt>j\"\n");
    write("scripts/a.sh",
          "#!/bin/sh\n# tessarin-name: A\n# tessarin-output: panel\n# tessarin-on: save\ncat\n");
    test::LogCapture log;
    (void)config::load_settings();
    (void)lsp::load_server_overrides(home_.config_dir() / "language_servers.toml");
    const scripts::LoadedPlugins plugins = scripts::load_plugins(home_.config_dir() / "plugins");
    const std::vector<scripts::Script> found = scripts::list_scripts(home_.config_dir() / "scripts");
    EXPECT_EQ(warnings(log), std::vector<std::string>{});
    ASSERT_EQ(plugins.commands.size(), 1u);
    EXPECT_TRUE(plugins.commands[0].unusable.empty());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].unusable.empty());
}
