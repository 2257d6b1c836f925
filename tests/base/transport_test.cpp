// The framed child both protocol clients run on: what is written comes
// back in order and every message before the end, standard error reaches
// the tail whatever its bytes, the three threads carry their names and end
// with the child, and a child that cannot start leaves nothing behind.

#include "base/transport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/framing.h"
#include "support/fake_child.h"
#include "support/home.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// The names of this process's threads.
std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    closedir(tasks);
    return names;
}

bool has_thread(const std::string& name) {
    return thread_names().count(name) > 0;
}

bool transport_threads_running() {
    return has_thread("t-write") || has_thread("t-read") || has_thread("t-err");
}

// What the reader handed over, in order, as it reaches the main thread
// through a channel: a message, or null for the end.
struct Received {
    std::vector<std::optional<json>> items;
    std::size_t bytes = 0;
    std::optional<base::Receiver<std::optional<json>>> inbox;

    base::TransportHooks hooks() {
        auto [sender, receiver] = base::make_channel<std::optional<json>>();
        auto box = std::make_shared<base::Sender<std::optional<json>>>(std::move(sender));
        inbox.emplace(std::move(receiver));
        inbox->watch([this](std::optional<json> item) { items.push_back(std::move(item)); });
        base::TransportHooks hooks;
        hooks.on_message = [box, this](json message, std::size_t read, std::size_t) {
            bytes += read;
            box->send(std::move(message));
        };
        hooks.on_end = [box]() { box->send(std::nullopt); };
        return hooks;
    }
    bool ended() const { return !items.empty() && !items.back(); }
};

base::ProcessCommand command(std::vector<std::string> words) {
    base::ProcessCommand command;
    command.program = words.front();
    command.args.assign(words.begin() + 1, words.end());
    return command;
}

}  // namespace

TEST(Transport, WhatIsWrittenComesBackInOrderAndEveryMessageBeforeTheEnd) {
    constexpr int COUNT = 3000;
    Received received;
    auto tail = std::make_shared<base::StderrTail>();
    auto transport =
        base::start_transport(command({"cat"}), {"t-write", "t-read", "t-err"}, received.hooks(), tail);
    ASSERT_TRUE(transport) << transport.error().message;
    std::size_t framed = 0;
    for (int i = 0; i < COUNT; ++i) {
        json message{{"seq", i}, {"text", std::string(i % 300, 'x')}};
        framed += base::frame_message(message).size();
        transport->writer.send(std::move(message));
    }
    // While the child runs, its three threads carry the names given.
    EXPECT_TRUE(
        test::run_until([] { return has_thread("t-write") && has_thread("t-read") && has_thread("t-err"); }));
    // The end of the input: the writer writes what is queued and closes
    // the child's input, the echo ends and so does the child.
    { auto drop = std::move(transport->writer); }
    ASSERT_TRUE(test::run_until([&] { return received.ended(); }));
    ASSERT_EQ(received.items.size(), std::size_t(COUNT) + 1);
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ((*received.items[i])["seq"], i);
    EXPECT_EQ(received.bytes, framed);
    EXPECT_TRUE(transport->group->gone());
    EXPECT_TRUE(test::run_until([] { return !transport_threads_running(); }));
}

// A child that takes nothing until the test lets it, so the pipe fills:
// sending must still return at once, what the pipe did not take goes to
// the writer thread, and direct writes never pass queued ones.
TEST(Transport, WritesAtOnceAndQueuedMixInOrderAndAFullPipeNeverBlocksTheSender) {
    test::ScopedHome home;
    std::filesystem::create_directories(home.work());
    const auto go = home.work() / "go";
    constexpr int COUNT = 200;
    Received received;
    auto hooks = received.hooks();
    std::atomic<int> written = 0;
    hooks.on_written = [&](const json&) { ++written; };
    auto transport = base::start_transport(
        command({"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exec cat", go.string()}),
        {"t-write", "t-read", "t-err"}, std::move(hooks), std::make_shared<base::StderrTail>());
    ASSERT_TRUE(transport) << transport.error().message;
    // Small ones first (written whole at once), then frames larger than a
    // pipe holds, sent both ways: the first one is cut by the full pipe.
    for (int i = 0; i < COUNT; ++i) {
        json message{{"seq", i}, {"text", std::string(i < 10 ? 10 : 40000 + i, 'x')}};
        const bool sent =
            i % 3 == 0 ? transport->writer.send(std::move(message)) : transport->writer.send_now(message);
        ASSERT_TRUE(sent);
    }
    std::ofstream(go.string()) << "";
    { auto drop = std::move(transport->writer); }
    ASSERT_TRUE(test::run_until([&] { return received.ended(); }));
    ASSERT_EQ(received.items.size(), std::size_t(COUNT) + 1);
    for (int i = 0; i < COUNT; ++i) {
        ASSERT_EQ((*received.items[i])["seq"], i);
        ASSERT_EQ((*received.items[i])["text"].get_ref<const std::string&>().size(),
                  std::size_t(i < 10 ? 10 : 40000 + i));
    }
    EXPECT_EQ(written, COUNT);
}

// A child that closed its input: the write at once fails, is told as
// written, and later sends say that nothing is written any more.
TEST(Transport, AWriteAtOnceToAClosedInputEndsWriting) {
    Received received;
    auto transport =
        base::start_transport(command({"sh", "-c", "exec 0<&-; sleep 30"}), {"t-write", "t-read", "t-err"},
                              received.hooks(), std::make_shared<base::StderrTail>());
    ASSERT_TRUE(transport) << transport.error().message;
    ASSERT_TRUE(test::run_until([&] {
        transport->writer.send_now(json{{"seq", 1}});
        return !transport->writer.send(json{{"seq", 2}});
    }));
    EXPECT_FALSE(transport->writer.send_now(json{{"seq", 3}}));
    transport->group->signal(SIGKILL);
    ASSERT_TRUE(test::run_until([&] { return received.ended(); }));
}

TEST(Transport, StandardErrorReachesTheTailWhateverItsBytesAndTheTailIsClosedAtItsEnd) {
    Received received;
    auto hooks = received.hooks();
    std::mutex mutex;
    std::vector<std::string> seen;
    hooks.on_error_line = [&](std::string_view line) {
        std::lock_guard lock(mutex);
        seen.emplace_back(line);
    };
    auto tail = std::make_shared<base::StderrTail>();
    auto transport =
        base::start_transport(command({"sh", "-c", "printf 'one\\r\\ntwo\\n' >&2; printf 'caf\\351' >&2"}),
                              {"t-write", "t-read", "t-err"}, std::move(hooks), tail);
    ASSERT_TRUE(transport) << transport.error().message;
    std::atomic<bool> closed = false;
    tail->when_closed([&] { closed = true; });
    ASSERT_TRUE(test::run_until([&] { return closed && received.ended(); }));
    EXPECT_EQ(tail->lines(), (std::vector<std::string>{"one", "two", "caf\uFFFD"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "caf\xe9"}));
}

TEST(Transport, AChildThatCannotStartLeavesNothingBehind) {
    // An earlier transport's threads close their pipe ends as they leave;
    // counting before they are gone would count a descriptor on its way out.
    ASSERT_TRUE(test::run_until([] { return !transport_threads_running(); }));
    const int descriptors = test::open_descriptors();
    const std::size_t children = base::live_children();
    Received received;
    auto transport = base::start_transport(command({"/nonexistent/peer"}), {"t-write", "t-read", "t-err"},
                                           received.hooks(), std::make_shared<base::StderrTail>());
    EXPECT_FALSE(transport);
    EXPECT_EQ(base::live_children(), children);
    EXPECT_EQ(test::open_descriptors(), descriptors);
}
