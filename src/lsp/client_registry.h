#pragma once
// The language-server clients of one owner by id, through which a message
// read on a server's thread finds its client while the client lives, and
// the process groups of the servers started, which the end of the program
// waits for. The application's language-server manager owns one and hands
// it to every client it starts. Main thread only.

#include "base/process.h"
#include "base/registry.h"

namespace tessarin::lsp {

class LspClient;

struct ClientRegistry {
    base::Registry<LspClient> clients;
    base::Registry<base::ProcessGroup> server_groups;
};

}  // namespace tessarin::lsp
