#pragma once
// A window whose C files are followed by the scripted fake server standing
// in for clangd (tests/fixtures/fake_lsp_server.py), for what a real server
// will not do on cue: publish for files that are not open, answer late, or
// answer with odd shapes. The test gives the script's steps after the
// initialize handshake.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsp/client.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/services.h"
#include "support/peer_log.h"

namespace tessarin::test {

class FakeClangdTest : public WindowTest {
protected:
    // The wrapper named clangd is on PATH before the application reads it;
    // it runs whatever script start_server wrote last.
    void SetUp() override {
        namespace fs = std::filesystem;
        const fs::path bin = home_.work() / "bin";
        write_file(bin / "clangd", "#!/bin/sh\nexec '" + PYTHON + "' '" + std::string(TESSARIN_SOURCE_DIR) +
                                       "/tests/fixtures/fake_lsp_server.py' '" + script_path().string() +
                                       "' '" + log().string() + "'\n");
        fs::permissions(bin / "clangd", fs::perms(0755));
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        WindowTest::SetUp();
    }
    // Before a C file opens: the server's capabilities and the steps that
    // follow "initialize".
    void start_server(const nlohmann::json& capabilities,
                      const nlohmann::json& steps = nlohmann::json::array()) {
        nlohmann::json all =
            nlohmann::json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", capabilities}}}}});
        for (const auto& step : steps) all.push_back(step);
        write_file(script_path(), all.dump());
    }
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    }
    lsp::LspManager& manager() { return *ui::lsp_manager(G_APPLICATION(app_.get())); }
    std::filesystem::path log() const { return home_.work() / "server.log"; }
    std::filesystem::path script_path() const { return home_.work() / "script.json"; }
    // The messages the server read with that method, in order.
    std::vector<nlohmann::json> received(const std::string& method) const {
        std::vector<nlohmann::json> out;
        for (auto& m : logged_messages(log()))
            if (m.is_object() && m.value("method", "") == method) out.push_back(m);
        return out;
    }
};

}  // namespace tessarin::test
