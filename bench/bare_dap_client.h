#pragma once
// A blocking debug-adapter client on the adapter's pipes, numbering its own
// requests: the bare round trip the debugger's benchmarks compare against.

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/framing.h"
#include "base/process.h"
#include "debug/adapters.h"
#include "debug/records.h"
#include "debug/session.h"

namespace tessarin::bench {

// A blocking client on the adapter's pipes, numbering its own requests.
class BareClient {
public:
    BareClient(const std::vector<std::string>& command, const std::filesystem::path& folder) {
        base::ProcessCommand spawn;
        spawn.program = command[0];
        spawn.args.assign(command.begin() + 1, command.end());
        spawn.folder = folder;
        spawn.input = base::Stream::Pipe;
        spawn.errors = base::Stream::Null;
        auto child = base::spawn_process(spawn);
        if (child) child_ = std::move(*child);
        reader_.emplace(base::FrameReader::over_fd(child_.output_fd()));
    }
    int64_t send(const std::string& command, nlohmann::json arguments) {
        const std::string frame = base::frame_message(
            {{"seq", seq_}, {"type", "request"}, {"command", command}, {"arguments", arguments}});
        (void)!::write(child_.input_fd(), frame.data(), frame.size());
        return seq_++;
    }
    // Reads until `match` accepts a message; answers reverse requests.
    template <typename Match>
    nlohmann::json until(Match match) {
        for (;;) {
            auto message = reader_->read_message();
            if (!message || !*message) return nullptr;
            if (match(**message)) return **message;
        }
    }
    nlohmann::json reply(int64_t seq) {
        return until([seq](const nlohmann::json& m) {
            return m.value("type", "") == "response" && m.value("request_seq", 0) == seq;
        });
    }
    nlohmann::json event(const std::string& name) {
        return until([&](const nlohmann::json& m) {
            return m.value("type", "") == "event" && m.value("event", "") == name;
        });
    }

private:
    base::Child child_;
    std::optional<base::FrameReader> reader_;
    int64_t seq_ = 1;
};

// Starts `launch` in `folder` under the adapter and lets it stop at line 2
// of `source`; gives the stopped thread.
inline int64_t start_stopped_at_line_2(BareClient& bare, const debug::Adapter& adapter,
                                       const debug::Launch& launch, const std::filesystem::path& source,
                                       const std::filesystem::path& folder) {
    bare.reply(bare.send("initialize", debug::initialize_arguments(adapter.kind)));
    bare.send("launch", debug::launch_arguments(adapter.kind, launch, folder));
    bare.event("initialized");
    bare.reply(bare.send("setBreakpoints", {{"source", {{"path", source.string()}}},
                                            {"breakpoints", nlohmann::json::array({{{"line", 2}}})}}));
    bare.send("configurationDone", nlohmann::json::object());
    nlohmann::json stopped = bare.event("stopped");
    return stopped["body"].value("threadId", 1);
}

// Milliseconds per Step Over for the bare client: `launch` started in
// `folder`, stopped at line 2 of `source`, then `steps` steps, each with the
// stack fetched as a window would.
inline double bare_step_over_ms(const debug::Adapter& adapter, const debug::Launch& launch,
                                const std::filesystem::path& source, const std::filesystem::path& folder,
                                int steps) {
    BareClient bare(adapter.command, folder);
    const int64_t thread = start_stopped_at_line_2(bare, adapter, launch, source, folder);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        bare.send("next", {{"threadId", thread}});
        bare.event("stopped");
        bare.reply(bare.send("stackTrace", {{"threadId", thread}, {"startFrame", 0}, {"levels", 200}}));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / steps;
    bare.send("disconnect", {{"terminateDebuggee", true}});
    return ms;
}

// Milliseconds of each Step Over for the bare client asking what the Debug
// page shows of a stop, each request once its ids are known: the stack,
// the top frame's scopes, the variables of the scopes that open at once.
// The least a client on these pipes can wait, for the same adapter log.
inline std::vector<double> bare_step_with_variables_ms(const debug::Adapter& adapter,
                                                       const debug::Launch& launch,
                                                       const std::filesystem::path& source,
                                                       const std::filesystem::path& folder, int steps) {
    BareClient bare(adapter.command, folder);
    const int64_t thread = start_stopped_at_line_2(bare, adapter, launch, source, folder);
    std::vector<double> out;
    for (int i = 0; i < steps; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        bare.send("next", {{"threadId", thread}});
        bare.event("stopped");
        nlohmann::json stack =
            bare.reply(bare.send("stackTrace", {{"threadId", thread}, {"startFrame", 0}, {"levels", 200}}));
        const auto frames = debug::read_stack_trace(stack.value("body", nlohmann::json::object()));
        if (!frames.empty()) {
            nlohmann::json scopes = bare.reply(bare.send("scopes", {{"frameId", frames.front().id}}));
            std::vector<int64_t> asked;
            for (const auto& scope : debug::read_scopes(scopes.value("body", nlohmann::json::object())))
                if (debug::expands_at_once(scope) && scope.variables_reference != 0)
                    asked.push_back(
                        bare.send("variables", {{"variablesReference", scope.variables_reference}}));
            for (int64_t seq : asked) bare.reply(seq);
        }
        out.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    bare.send("disconnect", {{"terminateDebuggee", true}});
    return out;
}

}  // namespace tessarin::bench
