#include "lsp/client_registry.h"

namespace tessarin::lsp {

namespace {
// Tells the servers' groups apart from other registries of process groups.
struct ServerGroups {};
}  // namespace

base::Registry<LspClient>& client_registry() {
    return base::thread_registry<LspClient>();
}

base::Registry<base::ProcessGroup>& server_groups() {
    return base::thread_registry<base::ProcessGroup, ServerGroups>();
}

}  // namespace tessarin::lsp
