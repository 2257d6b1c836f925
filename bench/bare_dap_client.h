#pragma once
// A blocking debug-adapter client on the adapter's pipes, numbering its own
// requests: the bare round trip the debugger's benchmarks compare against.

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/framing.h"
#include "base/process.h"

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

}  // namespace tessarin::bench
