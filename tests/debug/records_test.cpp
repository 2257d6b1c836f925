// Reading the adapter's replies and events into records, the refusal and
// reply texts of the client, and the texts a pause is described by.

#include "debug/records.h"

#include <gtest/gtest.h>

#include "debug/client.h"
#include "support/home.h"

using namespace tessarin;
using json = nlohmann::json;

TEST(DebugRecords, IntegersAreWholeNumbersOfSixtyFourSignedBits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // The type as parsed decides, not the value: 7.0 is a floating-point number to the JSON
    // library and is refused although it is whole. 9223372036854775807 is the largest that fits;
    // one more gives nothing instead of wrapping round to a negative number.
    const Case cases[] = {
        {"7", 7},
        {"-2", -2},
        {"7.0", std::nullopt},
        {"\"3\"", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(debug::json_integer(json::parse(c.text)), c.value) << c.text;
}

TEST(DebugRecords, StoppedEventsTakeTextBeforeDescription) {
    struct Case {
        const char* body;
        debug::StopInfo stop;
    };
    // A missing or wrongly typed reason becomes "pause" and such a thread becomes 1, so a null
    // body still gives a usable stop. The description counts only when text is absent: with
    // "text":5 the result has no text, although a description is there.
    const Case cases[] = {
        {"null", {1, "pause", std::nullopt}},
        {R"({"reason":"exception","threadId":4,"text":"division by zero","description":"Exception"})",
         {4, "exception", "division by zero"}},
        {R"({"reason":"signal","description":"SIGSEGV"})", {1, "signal", "SIGSEGV"}},
        {R"({"reason":"step","text":5,"description":"d"})", {1, "step", std::nullopt}},
        {R"({"reason":7,"threadId":2.0})", {1, "pause", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(debug::read_stopped_event(json::parse(c.body)), c.stop) << c.body;
}

TEST(DebugRecords, StackTracesKeepTheFirstTwoHundredFrames) {
    json frames = json::array();
    for (int i = 0; i < 250; ++i) frames.push_back({{"id", i}, {"name", "f"}, {"line", i}});
    frames[0] = json::parse(R"({"id":"x","line":-3,"source":{"path":"/p/main.c"}})");
    const auto stack = debug::read_stack_trace({{"stackFrames", frames}});
    // An assert, since the checks below index the list up to 199.
    ASSERT_EQ(stack.size(), debug::MAX_STACK_FRAMES);
    EXPECT_EQ(stack[0], (debug::StackFrame{0, "?", "/p/main.c", 0}));
    // Of the 250 frames numbered from 0, number 199 is the last one kept; the cut drops the
    // outermost callers and keeps the top of the stack.
    EXPECT_EQ(stack[199], (debug::StackFrame{199, "f", std::nullopt, 199}));
    // An object in place of the list, or no body at all, reads as an empty stack and not as an
    // error.
    EXPECT_TRUE(debug::read_stack_trace(json::parse(R"({"stackFrames":{}})")).empty());
    EXPECT_TRUE(debug::read_stack_trace(nullptr).empty());
}

TEST(DebugRecords, AHugeVariablesReplyKeepsItsFirstRowsAndSaysHowManyMore) {
    json list = json::array();
    // Five rows above the limit, so that the closing row has a number to report.
    for (size_t i = 0; i < debug::MAX_VARIABLE_ROWS + 5; ++i)
        list.push_back({{"name", "v" + std::to_string(i)}, {"value", "1"}, {"variablesReference", 0}});
    const auto rows = debug::read_variables(json{{"variables", list}});
    // The closing row comes on top of the limit and takes no variable's place: the row before it
    // is still the last real one allowed.
    ASSERT_EQ(rows.size(), debug::MAX_VARIABLE_ROWS + 1);
    EXPECT_EQ(rows[debug::MAX_VARIABLE_ROWS - 1].name, "v" + std::to_string(debug::MAX_VARIABLE_ROWS - 1));
    EXPECT_EQ(rows.back().name, "\u2026");
    EXPECT_EQ(rows.back().value, "5 more not shown");
    // Reference 0 marks a row without children, so the closing row can't be expanded.
    EXPECT_EQ(rows.back().variables_reference, 0);
    // Exactly the most is kept whole.
    list.erase(list.end() - 5, list.end());
    // With five rows erased the list is exactly at the limit, and its last row is a variable
    // again, with no closing row after it.
    EXPECT_EQ(debug::read_variables(json{{"variables", list}}).back().name,
              "v" + std::to_string(debug::MAX_VARIABLE_ROWS - 1));
}

TEST(DebugRecords, OutputAndThreads) {
    // Telemetry is dropped as a whole, so it doesn't reach the console, whereas a null body still
    // gives an event with the default category and no text.
    EXPECT_FALSE(debug::read_output_event(json::parse(R"({"category":"telemetry","output":"x"})")));
    EXPECT_EQ(debug::read_output_event(nullptr), (debug::OutputEvent{"console", ""}));
    EXPECT_EQ(debug::read_output_event(json::parse(R"({"category":"stderr","output":"e"})")),
              (debug::OutputEvent{"stderr", "e"}));
    EXPECT_EQ(debug::read_first_thread(json::parse(R"({"threads":[{"id":5},{"id":6}]})")), 5);
    // Thread 1 is the fallback for an empty list and for an id that isn't an integer, the same one
    // that a stopped event without a thread gets.
    EXPECT_EQ(debug::read_first_thread(json::parse(R"({"threads":[]})")), 1);
    EXPECT_EQ(debug::read_first_thread(json::parse(R"({"threads":[{"id":"5"}]})")), 1);
}

TEST(DebugRecords, ProgramAndFolderResolveAgainstTheFolder) {
    debug::Launch launch;
    // The blanks around the path are cut off before it is joined to the folder; left in, they
    // would become part of the file name.
    launch.program = "  build/app  ";
    auto args = debug::launch_arguments(debug::AdapterKind::Lldb, launch, "/home/u/p");
    EXPECT_EQ(args["program"], "/home/u/p/build/app");
    EXPECT_EQ(args["cwd"], "/home/u/p");
    EXPECT_EQ(args["args"], json::array());
    // The request's name is no part of the arguments, and a mode is absent for this adapter kind.
    EXPECT_FALSE(args.contains("request"));
    EXPECT_FALSE(args.contains("mode"));
    // An absolute program stays as it is, while the relative folder is trimmed, joined to the
    // project's and used as cwd. The two are resolved apart: changing the folder doesn't move the
    // program.
    launch.program = "/usr/bin/env";
    launch.folder = " sub ";
    args = debug::launch_arguments(debug::AdapterKind::Gdb, launch, "/home/u/p");
    EXPECT_EQ(args["program"], "/usr/bin/env");
    EXPECT_EQ(args["cwd"], "/home/u/p/sub");
    EXPECT_FALSE(args.contains("stopOnEntry"));
    // Joining an empty program leaves a trailing slash, which the expected path must have too, as
    // path comparison tells "/home/u/p" from "/home/u/p/".
    EXPECT_EQ(debug::resolve_program("", "/home/u/p"), std::filesystem::path("/home/u/p/"));
}

// Delve runs a package's tests in test mode, from the package's folder
// even when the program named one of its test files; the tests run in that
// folder, as `go test` runs them, unless the launch names another.
TEST(DebugRecords, GoTestsLaunchInTestMode) {
    debug::Launch launch;
    struct Case {
        std::string program;
        debug::LaunchMode mode;
        std::string expected_mode;
        std::string expected_program;
        std::string expected_cwd;
        // Empty unless a case sets it, so just the last case has a folder of its own.
        std::string folder = "";
    };
    // In program mode cwd stays the project's folder. In test mode it follows the package:
    // "router/route_test.go" is cut back to "router" for both program and cwd. With the folder
    // "data" cwd becomes /home/u/p/data, but the program is still the package.
    const Case cases[] = {
        {"cmd/app", debug::LaunchMode::Program, "debug", "/home/u/p/cmd/app", "/home/u/p"},
        {"", debug::LaunchMode::Program, "debug", "/home/u/p/", "/home/u/p"},
        {"router", debug::LaunchMode::Tests, "test", "/home/u/p/router", "/home/u/p/router"},
        {"router/route_test.go", debug::LaunchMode::Tests, "test", "/home/u/p/router", "/home/u/p/router"},
        {"router", debug::LaunchMode::Tests, "test", "/home/u/p/router", "/home/u/p/data", "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " in " + c.folder);
        launch.program = c.program;
        launch.folder = c.folder;
        const auto args = debug::launch_arguments(debug::AdapterKind::Delve, launch, "/home/u/p", c.mode);
        EXPECT_EQ(args["mode"], c.expected_mode);
        EXPECT_EQ(args["program"], c.expected_program);
        EXPECT_EQ(args["cwd"], c.expected_cwd);
    }
    launch.folder = "";
    // The mode is Delve's alone.
    launch.program = "app";
    EXPECT_FALSE(debug::launch_arguments(debug::AdapterKind::Gdb, launch, "/p", debug::LaunchMode::Tests)
                     .contains("mode"));
}

// Delve builds in its own working folder, which must lie in the program's
// module: a module nested below the project builds from its package folder.
TEST(DebugRecords, DelveRunsInTheFolderOfThePackageItBuilds) {
    test::ScopedHome home;
    const auto project = home.work() / "p";
    // The folder has to exist on disk, because the answer depends on it: "sub/lib" gives the
    // package's folder, while "gone", which isn't created, falls back to the project's. No
    // lib_test.go is written, and its case still gives the folder around it.
    std::filesystem::create_directories(project / "sub" / "lib");
    struct Case {
        debug::AdapterKind kind;
        std::string program;
        std::filesystem::path expected;
    };
    // Trailing slashes matter in the expected paths: a program that ends in one gives a folder
    // that does too, and the empty program gives the project's folder with a slash added. The last
    // two cases show that other adapter kinds stay in the project's folder.
    const Case cases[] = {
        {debug::AdapterKind::Delve, "sub/lib", project / "sub/lib"},
        {debug::AdapterKind::Delve, "sub/lib/lib_test.go", project / "sub/lib"},
        {debug::AdapterKind::Delve, project.string() + "/sub/lib/", project / "sub/lib/"},
        {debug::AdapterKind::Delve, "", project / ""},
        // No such folder: Delve says so, started where the user stands.
        {debug::AdapterKind::Delve, "gone", project},
        {debug::AdapterKind::Debugpy, "sub/lib/main.py", project},
        {debug::AdapterKind::Lldb, "sub/lib/app", project},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        debug::Launch launch;
        launch.program = c.program;
        EXPECT_EQ(debug::adapter_folder(c.kind, launch, project), c.expected);
    }
}

// A Go package in the project's own folder has an empty program: it shows
// as the folder's name, not as nothing ("Starting  with Delve…").
TEST(DebugRecords, ProgramNamesOfFolders) {
    // A trailing slash or "/." is passed over to reach the last real name, so "/home/u/p/." gives
    // "p". The root has no name, and its text is empty.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/p/", "p"},           {"/home/u/p/.", "p"},           {"/home/u/p/cmd/app", "app"},
        {"/home/u/p/cmd/app/", "app"}, {"/home/u/p/app.py", "app.py"}, {"/", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(debug::program_name_text(path), name) << path;
}

TEST(DebugRecords, PauseTextsByReason) {
    test::ScopedHome home;
    const auto file = home.work() / "main.c";
    // The file must really exist: the pause is placed at the first frame whose source can be
    // found, and this makes it the second one.
    test::write_file(file, "int main() {}\n");
    const std::vector<debug::StackFrame> located{{1, "helper", "/nonexistent/x.c", 3},
                                                 {2, "main", file.string(), 12}};
    struct Case {
        debug::Paused paused;
        std::vector<debug::StackFrame> frames;
        std::string text;
    };
    // Known reasons have wording of their own, and an unknown one such as "goto" is shown in
    // brackets. The detail follows a colon for an exception and stands in brackets for a signal;
    // without a detail the exception's colon goes too.
    const Case cases[] = {
        {{"breakpoint", std::nullopt, 1}, located, "Paused at a breakpoint in main (main.c:12)"},
        {{"function breakpoint", std::nullopt, 1}, {}, "Paused at a breakpoint"},
        {{"pause", std::nullopt, 1}, {}, "Paused "},
        {{"pause", std::nullopt, 1}, located, "Paused in main (main.c:12)"},
        {{"step", std::nullopt, 1}, {}, "Paused after a step"},
        {{"entry", std::nullopt, 1}, {}, "Paused at the start"},
        {{"exception", "division by zero", 1}, {}, "Paused by an exception: division by zero"},
        {{"exception", std::nullopt, 1}, {}, "Paused by an exception"},
        {{"signal", "SIGSEGV", 1}, {}, "Paused by a signal (SIGSEGV)"},
        {{"goto", std::nullopt, 1}, {}, "Paused (goto)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug::pause_text(c.paused, c.frames).text, c.text) << c.paused.reason;
    // The result also carries the index of the chosen frame, here 1, the second in the list.
    EXPECT_EQ(debug::pause_text({"breakpoint", {}, 1}, located).located, 1u);
    EXPECT_EQ(debug::ended_text({}), "Debugging ended.");
}

TEST(DapClientMessages, RepliesAndRefusals) {
    struct Case {
        const char* response;
        debug::DapReply reply;
    };
    // Only a boolean true counts as success, so the string "true" is a refusal. The refusal's text
    // is the error's format, with placeholders such as {x} left unfilled, then the message, then a
    // fixed text. An empty message is still a message and is kept, while one that isn't a string
    // is passed over.
    const Case cases[] = {
        {R"({"success":true})", json()},
        {R"({"success":true,"body":{"a":1}})", json{{"a", 1}}},
        {R"({"success":"true","body":{}})", tl::unexpected(std::string("the debugger refused"))},
        {R"({"body":{"error":{"format":"bad {x}"}},"message":"m"})", tl::unexpected(std::string("bad {x}"))},
        {R"({"success":false,"body":{"error":{"format":7}},"message":""})", tl::unexpected(std::string(""))},
        {R"({"success":false,"message":3})", tl::unexpected(std::string("the debugger refused"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug::response_reply(json::parse(c.response)), c.reply) << c.response;

    // The same integer rule as for other records holds here: "3" and 3.0 give nothing, so such a
    // response can't be matched to a request.
    EXPECT_EQ(debug::response_request_seq(json::parse(R"({"request_seq":"3"})")), std::nullopt);
    EXPECT_EQ(debug::response_request_seq(json::parse(R"({"request_seq":3.0})")), std::nullopt);
    EXPECT_EQ(debug::response_request_seq(json::parse(R"({"request_seq":3})")), 3);

    // The first argument is the number of the outgoing message itself, 9, while request_seq
    // repeats the 7 of the adapter's request. Comparing parsed JSON leaves the order of the keys
    // out of account.
    EXPECT_EQ(
        debug::refusal_message(9, json::parse(R"({"seq":7,"command":"runInTerminal"})")),
        json::parse(R"({"seq":9,"type":"response","request_seq":7,"command":"runInTerminal","success":false,
                             "message":"Tessarin does not support this request"})"));
    // A number that isn't an integer of 64 bits becomes 0 and a missing command an empty string,
    // so a malformed request still gets its refusal.
    EXPECT_EQ(debug::refusal_message(2, json::parse(R"({"seq":1e30})"))["request_seq"], 0);
    EXPECT_EQ(debug::refusal_message(2, json::parse(R"({"seq":1e30})"))["command"], "");
}
