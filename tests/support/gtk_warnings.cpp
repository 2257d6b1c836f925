/*
 * Hooks into GLib's structured logging to keep a copy of GTK-related warnings and criticals. The
 * writer appends to a shared list and take_gtk_warnings empties it; both hold the mutex, since
 * messages can be logged from any thread.
 */
#include "support/gtk_warnings.h"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace tessarin::test {

namespace {

std::mutex recorded_mutex;
std::vector<std::string> recorded;

bool is_gtk_domain(const char* domain) {
    for (const char* name : {"Gtk", "Gdk", "Gsk", "GtkSourceView"})
        if (std::strcmp(domain, name) == 0) return true;
    return false;
}

// Fields come as an unordered list of keys, so all are scanned before deciding. A message without
// a domain is passed on but not recorded.
GLogWriterOutput write_message(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer data) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        const char* domain = nullptr;
        const char* message = nullptr;
        for (gsize i = 0; i < n_fields; ++i) {
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
                domain = static_cast<const char*>(fields[i].value);
            if (std::strcmp(fields[i].key, "MESSAGE") == 0)
                message = static_cast<const char*>(fields[i].value);
        }
        if (domain && message && is_gtk_domain(domain)) {
            std::lock_guard lock(recorded_mutex);
            recorded.push_back(std::string(domain) + ": " + message);
        }
    }
    return g_log_writer_default(level, fields, n_fields, data);
}

}  // namespace

void record_gtk_warnings() {
    g_log_set_writer_func(write_message, nullptr, nullptr);
}

std::vector<std::string> take_gtk_warnings() {
    std::lock_guard lock(recorded_mutex);
    // Swapping in an empty list under the lock means each message is handed out once and none is
    // lost between reading and clearing.
    return std::exchange(recorded, {});
}

}  // namespace tessarin::test
