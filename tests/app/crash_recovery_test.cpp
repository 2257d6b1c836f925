// The real program, killed while a document has unsaved changes, offers
// them back at its next start; asked to end by a signal, it ends what it
// started.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "text/disk_state.h"
#include "editor/documents/drafts.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Both runs share one private display and session bus: other tests' windows
// cannot take the keyboard focus, and the program cannot hand its files to
// an instance running elsewhere. Every wait is a bounded poll.
std::string scenario(const fs::path& file, const fs::path& drafts, const fs::path& out) {
    return "set -u\n"
           "bin='" TESSARIN_BINARY
           "'\n"
           "file=" +
           quoted(file) + "\ndrafts=" + quoted(drafts) + "\nout=" + quoted(out) +
           "\n"
           "pid=\n"
           "trap '[ -n \"$pid\" ] && kill -9 \"$pid\" 2>/dev/null' EXIT\n"
           "fail() { echo \"$1\" >&2; exit 1; }\n"
           "poll() { i=0; while ! eval \"$1\"; do i=$((i+1)); [ $i -ge 300 ] && return 1; sleep 0.1; done; "
           "}\n"
           "window_of() { xdotool search --onlyvisible --pid \"$1\" 2>/dev/null | head -n 1; }\n"
           "wait_window() {\n"
           "  poll '[ -n \"$(window_of $pid)\" ]' || fail \"no window for run $1\"\n"
           "  w=$(window_of $pid)\n"
           "  xdotool windowfocus --sync \"$w\" || fail \"cannot focus run $1\"\n"
           "}\n"
           // First run: type where the opened file puts the cursor, its
           // start (no click or key has to move it first, so nothing can
           // land before it moved), wait for the draft and kill the program.
           "\"$bin\" \"$file\" 2>\"$out/first.log\" &\n"
           "pid=$!\n"
           "wait_window first\n"
           "xdotool type --delay 40 hello\n"
           "poll 'grep -qs hello \"$drafts\"/*.json' || fail 'no draft written'\n"
           "cp \"$drafts\"/*.json \"$out/draft.json\"\n"
           "echo $pid >\"$out/first.pid\"\n"
           "kill -9 $pid; wait $pid; pid=\n"
           // Second run, with no file named: the draft brings the document
           // back with its unsaved text, and saving it keeps that text and
           // ends the draft.
           "\"$bin\" 2>\"$out/second.log\" &\n"
           "pid=$!\n"
           "wait_window second\n"
           "xdotool key ctrl+s\n"
           "poll 'grep -qs hello \"$file\"' || fail 'the restored document was not saved'\n"
           "poll '[ -z \"$(ls -A \"$drafts\")\" ]' || fail 'the draft outlived the save'\n"
           "kill $pid; wait $pid; pid=\n"
           "exit 0\n";
}

// SIGTERM while a build runs: the program ends, and the build's process
// (which would outlive a plain death, as it has a process group of its own)
// ends with it.
std::string terminated(const fs::path& folder, const fs::path& file, const fs::path& out) {
    return "set -u\n"
           "bin='" TESSARIN_BINARY
           "'\n"
           "folder=" +
           quoted(folder) + "\nfile=" + quoted(file) + "\nout=" + quoted(out) +
           "\n"
           "pid=\nchild=\n"
           "trap '[ -n \"$pid\" ] && kill -9 \"$pid\" 2>/dev/null; [ -n \"$child\" ] && kill -9 \"$child\" "
           "2>/dev/null' EXIT\n"
           "fail() { echo \"$1\" >&2; exit 1; }\n"
           "poll() { i=0; while ! eval \"$1\"; do i=$((i+1)); [ $i -ge 300 ] && return 1; sleep 0.1; done; "
           "}\n"
           "window_of() { xdotool search --onlyvisible --pid \"$1\" 2>/dev/null | head -n 1; }\n"
           "\"$bin\" \"$folder\" \"$file\" 2>\"$out/first.log\" &\n"
           "pid=$!\n"
           "poll '[ -n \"$(window_of $pid)\" ]' || fail 'no window'\n"
           "xdotool windowfocus --sync \"$(window_of $pid)\" || fail 'cannot focus'\n"
           "xdotool key shift+ctrl+b\n"
           "poll '[ -s \"$out/child.pid\" ]' || fail 'the build did not start'\n"
           "child=$(cat \"$out/child.pid\")\n"
           "kill -0 \"$child\" || fail 'the build ended by itself'\n"
           "kill -TERM $pid\n"
           "poll '! kill -0 $pid 2>/dev/null' || fail 'the program did not end on SIGTERM'\n"
           "wait $pid; pid=\n"
           "poll '! kill -0 $child 2>/dev/null' || fail 'the build outlived the program'\n"
           "child=\n"
           "exit 0\n";
}

std::string logs_of(const fs::path& out) {
    std::string text;
    for (const char* name : {"script.log", "first.log", "second.log"})
        if (fs::exists(out / name)) text += std::string("--- ") + name + "\n" + test::read_file(out / name);
    return text;
}

}  // namespace

TEST(CrashRecovery, KilledProgramOffersItsUnsavedChangesBackAtTheNextStart) {
    test::ScopedHome home;
    const fs::path file = home.work() / "notes.txt";
    const fs::path drafts = home.config_dir() / "drafts";
    const fs::path out = home.work() / "out";
    test::write_file(file, "base\n");
    fs::create_directories(out);
    const fs::path script = home.work() / "crash.sh";
    test::write_file(script, scenario(file, drafts, out));

    const std::string command = quoted(fs::path(TESSARIN_SOURCE_DIR) / "tests/support/private-display") +
                                " dbus-run-session -- sh " + quoted(script) + " >" +
                                quoted(out / "script.log") + " 2>&1";
    const int status = std::system(command.c_str());
    auto logs = [&] {
        std::string text;
        for (const char* name : {"script.log", "first.log", "second.log"})
            if (fs::exists(out / name))
                text += std::string("--- ") + name + "\n" + test::read_file(out / name);
        return text;
    };
    ASSERT_TRUE(WIFEXITED(status)) << logs();
    ASSERT_EQ(WEXITSTATUS(status), 0) << logs();

    // The draft the killed run left: the first id of its process, the file
    // it belongs to, the text, the cursor after the typing and the version
    // of the file the edits started from.
    auto draft = editor::parse_draft(test::read_file(out / "draft.json"));
    ASSERT_TRUE(draft) << draft.error().message;
    const std::string pid = test::read_file(out / "first.pid");
    const std::string suffix = "-" + pid.substr(0, pid.find('\n')) + "-0";
    EXPECT_TRUE(draft->id.size() > suffix.size() &&
                draft->id.compare(draft->id.size() - suffix.size(), suffix.size(), suffix) == 0)
        << draft->id;
    EXPECT_EQ(draft->path, file);
    EXPECT_EQ(draft->text, "hellobase\n");
    EXPECT_EQ(draft->cursor, 5);
    EXPECT_EQ(draft->base, text::content_hash("base\n"));

    EXPECT_EQ(test::read_file(file), "hellobase\n");
    EXPECT_TRUE(fs::is_empty(drafts));
}

TEST(CrashRecovery, ASignalToEndStopsTheBuildItStarted) {
    test::ScopedHome home;
    const fs::path folder = home.work() / "project";
    const fs::path file = folder / "notes.txt";
    const fs::path out = home.work() / "out";
    test::write_file(file, "base\n");
    fs::create_directories(out);
    // The build says its process id, then becomes a long sleep.
    test::write_file(home.config_dir() / "build_commands.toml",
                     "[projects]\n\"" + folder.string() + "\" = [\"echo $$ > '" +
                         (out / "child.pid").string() + "'; exec sleep 300\", \"\"]\n");
    const fs::path script = home.work() / "terminated.sh";
    test::write_file(script, terminated(folder, file, out));

    const std::string command = quoted(fs::path(TESSARIN_SOURCE_DIR) / "tests/support/private-display") +
                                " dbus-run-session -- sh " + quoted(script) + " >" +
                                quoted(out / "script.log") + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << logs_of(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << logs_of(out);
    EXPECT_EQ(test::read_file(file), "base\n");
}
