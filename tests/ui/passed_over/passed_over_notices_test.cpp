// What the configuration files pass over is said once in a window's status
// bar, with what only a window can check: the colour scheme, the language
// of new documents, the spelling dictionary, the commands of shortcuts.toml
// and the language ids the files name.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class PassedOverNotices : public test::AppTest {
protected:
    PassedOverNotices() : AppTest(Start::ByTest) {}
    static std::string message(ui::MainWindow* window) {
        return gtk_label_get_text(ui::message_label(ui::window_state(window).status_bar));
    }
};

}  // namespace

TEST_F(PassedOverNotices, AStartSaysOnceWhatTheFilesHoldThatIsPassedOver) {
    fs::create_directories(home_.config_dir());
    std::ofstream(home_.config_dir() / "settings.toml")
        << "colour_scheme = \"kate\"\ncolor_scheme = \"solarized-lite\"\nnew_document_language = \"pyhton\"\n"
           "spell_language = \"xx_YY\"\n";
    std::ofstream(home_.config_dir() / "shortcuts.toml")
        << "\"win.find\" = [\"<Contrl>f\"]\n\"win.find-nxt\" = [\"<Control>k\"]\n";
    std::ofstream(home_.config_dir() / "language_servers.toml") << "[pyhton3]\nenabled = false\n";
    std::ofstream(home_.config_dir() / "snippets.toml")
        << "[[snippet]]\nname = \"a\"\nbody = \"b\"\nlanguages = [\"c\", \"rsut\"]\n";
    start();
    base::Ref<ui::MainWindow> window = open();
    const std::string said =
        "colour_scheme (no such key), color_scheme = \"solarized-lite\" (no "
        "such colour scheme), new_document_language = \"pyhton\" (no such language), spell_language = "
        "\"xx_YY\" (no such dictionary) in settings.toml; win.find = \"<Contrl>f\" (not a shortcut), "
        "win.find-nxt (no such command) in shortcuts.toml; pyhton3 (no such language) in "
        "language_servers.toml; languages = \"rsut\" (no such language) in snippets.toml: not understood, so "
        "passed over";
    ASSERT_TRUE(test::run_until([&] { return message(window.get()) == said; })) << message(window.get());
    // A second window reads the same files and says nothing of them.
    base::Ref<ui::MainWindow> second = open();
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(message(second.get()), "");
}
