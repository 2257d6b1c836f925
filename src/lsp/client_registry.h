#pragma once
// The main thread's language-server clients by id, through which a message
// read on a server's thread finds its client while the client lives, and
// the process groups of the servers started, which the end of the program
// waits for.

#include "base/process.h"
#include "base/registry.h"

namespace tessarin::lsp {

class LspClient;

base::Registry<LspClient>& client_registry();
base::Registry<base::ProcessGroup>& server_groups();

}  // namespace tessarin::lsp
