/*
 * Installs one GLib source per signal, each with its own Heard that shares a single copy of the
 * callback and is freed by GLib when the destructor removes the source.
 */
#include "base/end_requests.h"

#include <glib-unix.h>
#include <signal.h>

#include <memory>
#include <utility>

namespace tessarin::base {
namespace {

struct Heard {
    std::shared_ptr<std::function<void(int)>> fn;
    int signal_number;
};

gboolean on_heard(gpointer data) {
    const auto* heard = static_cast<Heard*>(data);
    (*heard->fn)(heard->signal_number);
    // Keeps the source installed, so repeated signals are heard and the destructor still has a
    // source to remove.
    return G_SOURCE_CONTINUE;
}

void free_heard(gpointer data) {
    delete static_cast<Heard*>(data);
}

}  // namespace

EndRequestWatch::EndRequestWatch(std::function<void(int)> fn) {
    auto shared = std::make_shared<std::function<void(int)>>(std::move(fn));
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sources_.push_back(g_unix_signal_add_full(G_PRIORITY_HIGH, number, &on_heard,
                                                  new Heard{shared, number}, &free_heard));
}

EndRequestWatch::~EndRequestWatch() {
    for (const guint source : sources_) g_source_remove(source);
}

}  // namespace tessarin::base
