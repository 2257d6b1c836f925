// The real program, started with its accessibility on, is read as a screen
// reader reads it: the text of a document's view and the attributes of each
// run of it, over the accessibility bus. Reading must never end the program.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/process.h"
#include "base/subprocess.h"
#include "support/child.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* ACCESSIBLE = "org.a11y.atspi.Accessible";
constexpr const char* TEXT = "org.a11y.atspi.Text";

// A call that waits for its answer; null with the reason in `failure`.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* args, const char* reply, std::string* failure = nullptr) {
    GError* error = nullptr;
    GVariant* out =
        g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args,
                                    G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    if (error) {
        if (failure) *failure = error->message;
        g_error_free(error);
    }
    return out;
}

// The session's accessibility bus, which the session starts on the first
// ask, and its address for the program.
base::Ref<GDBusConnection> accessibility_bus(std::string& address, std::string& failure) {
    auto session = base::adopt_ref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!session) {
        failure = "no session bus";
        return {};
    }
    GVariant* reply = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                           nullptr, "(s)", &failure);
    if (!reply) return {};
    const char* found = nullptr;
    g_variant_get(reply, "(&s)", &found);
    address = found;
    g_variant_unref(reply);
    GError* error = nullptr;
    auto bus = base::adopt_ref(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (error) {
        failure = error->message;
        g_error_free(error);
    }
    return bus;
}

pid_t parent_of(pid_t pid) {
    const std::string stat = test::read_proc_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

struct Program {
    std::string name;  // its unique name on the accessibility bus
    pid_t pid = 0;
};

// The connection on the bus of the process whose parent is `parent`.
std::optional<Program> program_on(GDBusConnection* bus, pid_t parent) {
    GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr, "(as)");
    if (!names) return std::nullopt;
    std::optional<Program> out;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const char* name = nullptr;
    while (!out && g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') continue;
        GVariant* owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
        if (!owner) continue;
        guint32 pid = 0;
        g_variant_get(owner, "(u)", &pid);
        g_variant_unref(owner);
        if (parent_of(pid_t(pid)) == parent) out = Program{name, pid_t(pid)};
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return out;
}

bool offers(GDBusConnection* bus, const std::string& name, const std::string& path,
            std::string_view interface) {
    GVariant* reply = call(bus, name, path, ACCESSIBLE, "GetInterfaces", nullptr, "(as)");
    if (!reply) return false;
    bool found = false;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const char* offered = nullptr;
    while (!found && g_variant_iter_next(iter, "&s", &offered)) found = interface == offered;
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return found;
}

// The path of the object at or under `path` that offers the text interface
// and holds `text`, walking the tree of accessible children as a screen
// reader does.
std::optional<std::string> text_object(GDBusConnection* bus, const std::string& name, const std::string& path,
                                       const std::string& text) {
    if (offers(bus, name, path, TEXT)) {
        if (GVariant* got = call(bus, name, path, TEXT, "GetText", g_variant_new("(ii)", 0, -1), "(s)")) {
            const char* shown = nullptr;
            g_variant_get(got, "(&s)", &shown);
            const bool same = text == shown;
            g_variant_unref(got);
            if (same) return path;
        }
    }
    GVariant* children = call(bus, name, path, ACCESSIBLE, "GetChildren", nullptr, "(a(so))");
    if (!children) return std::nullopt;
    std::vector<std::string> paths;
    GVariantIter* iter = nullptr;
    g_variant_get(children, "(a(so))", &iter);
    const char* child_name = nullptr;
    const char* child_path = nullptr;
    while (g_variant_iter_next(iter, "(&s&o)", &child_name, &child_path))
        if (name == child_name) paths.emplace_back(child_path);
    g_variant_iter_free(iter);
    g_variant_unref(children);
    for (const std::string& child : paths)
        if (auto found = text_object(bus, name, child, text)) return found;
    return std::nullopt;
}

struct AttributeRun {
    int start = 0;
    int end = 0;
    std::map<std::string, std::string> attributes;
};

// Every run of attributes from the start of the text to `length`, asked for
// with the view's defaults as a screen reader asks; stops at the first call
// that fails, with the reason in `failure`.
std::vector<AttributeRun> read_runs(GDBusConnection* bus, const std::string& name, const std::string& path,
                                    int length, std::string& failure) {
    std::vector<AttributeRun> runs;
    for (int offset = 0; offset < length;) {
        GVariant* reply = call(bus, name, path, TEXT, "GetAttributeRun", g_variant_new("(ib)", offset, TRUE),
                               "(a{ss}ii)", &failure);
        if (!reply) break;
        AttributeRun run;
        GVariantIter* pairs = nullptr;
        g_variant_get(reply, "(a{ss}ii)", &pairs, &run.start, &run.end);
        const char* key = nullptr;
        const char* value = nullptr;
        while (g_variant_iter_next(pairs, "{&s&s}", &key, &value)) run.attributes[key] = value;
        g_variant_iter_free(pairs);
        g_variant_unref(reply);
        runs.push_back(run);
        if (run.end <= offset) {
            failure = "a run that ends where it was asked for, at " + std::to_string(offset);
            break;
        }
        offset = run.end;
    }
    return runs;
}

struct Document {
    const char* file;
    const char* text;
    // Whether highlighting colours some of its text.
    bool coloured;
};

void PrintTo(const Document& document, std::ostream* out) {
    *out << document.file;
}

class ScreenReader : public test::HomeTest, public ::testing::WithParamInterface<Document> {};

}  // namespace

TEST_P(ScreenReader, ReadsTheAttributesOfEveryRunOfADocumentAndTheProgramLivesOn) {
    const Document& document = GetParam();
    std::string address, failure;
    auto bus = accessibility_bus(address, failure);
    ASSERT_TRUE(bus) << "no accessibility bus: " << failure;

    const fs::path file = home_.work() / document.file;
    test::write_file(file, document.text);
    auto runner = base::find_program("dbus-run-session");
    ASSERT_TRUE(runner) << "dbus-run-session is not installed";
    // The program runs on a session bus of its own, so that no other
    // instance can take its file, with the toolkit's accessibility on and
    // pointed at the bus this test reads.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view setting(*entry);
        if (!setting.starts_with("GTK_A11Y=") && !setting.starts_with("NO_AT_BRIDGE=") &&
            !setting.starts_with("AT_SPI_BUS_ADDRESS="))
            environment.emplace_back(setting);
    }
    environment.push_back("AT_SPI_BUS_ADDRESS=" + address);
    base::ProcessCommand command;
    command.program = runner->string();
    command.args = {"--", TESSARIN_BINARY, file.string()};
    command.environment = environment;
    std::optional<base::SubprocessExit> ended;
    base::SubprocessHooks hooks;
    hooks.on_exit = [&](const base::SubprocessExit& exit) { ended = exit; };
    auto started = base::Subprocess::start(command, hooks);
    ASSERT_TRUE(started) << started.error().message;
    std::unique_ptr<base::Subprocess> session = std::move(*started);

    // The view of the document, once the window is up.
    std::optional<Program> program;
    std::optional<std::string> view;
    (void)test::run_until([&] {
        if (ended) return true;
        if (!program) program = program_on(bus.get(), session->pid());
        if (program)
            view = text_object(bus.get(), program->name, "/org/a11y/atspi/accessible/root", document.text);
        return view.has_value();
    });
    ASSERT_TRUE(view) << (ended ? "the program ended: " + ended->errors_tail
                                : "the document's view was not found");

    // Highlighting colours the text a little after the window shows it: the
    // runs are read until it has.
    const int length = int(g_utf8_strlen(document.text, -1));
    std::vector<AttributeRun> runs;
    auto coloured = [&] {
        for (const AttributeRun& run : runs)
            if (run.attributes.contains("fg-color")) return true;
        return false;
    };
    (void)test::run_until([&] {
        runs = read_runs(bus.get(), program->name, *view, length, failure);
        return !failure.empty() || !document.coloured || coloured();
    });
    const bool alive = !test::process_ended(program->pid);
    session->terminate();
    ASSERT_TRUE(test::run_until([&] { return ended.has_value(); }));

    EXPECT_TRUE(alive) << "the program ended while it was read: " << failure;
    EXPECT_EQ(failure, "");
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().start, 0);
    EXPECT_EQ(runs.back().end, length);
    EXPECT_EQ(coloured(), document.coloured);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ScreenReader,
    ::testing::Values(Document{"sample.c", "int main(void) {\n    return 0; /* done */\n}", true},
                      Document{"notes.md", "# Title\n\nSome *emphasis* and `code`.", true},
                      Document{"notes.txt", "Just words, int main and # no title.", false}),
    [](const ::testing::TestParamInfo<Document>& info) {
        const std::string file = info.param.file;
        return file.substr(file.find('.') + 1);
    });
