#pragma once
// The services of an application: what its windows share and what serves
// every one of them (EditorConfig lookups, leave-out rules, the process
// groups of terminal commands, the recent files writer), and a slot
// for each feature's own service (its language servers, remote documents,
// dictionaries …). The application object makes them when it is created and
// they end with it; windows, views and dialogs reach them through their
// application. A window's features listen to them until the window is closed.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/process_groups.h"
#include "config/leave_out.h"
#include "config/recent_files.h"
#include "text/editorconfig.h"

namespace tessarin::ui {

struct Services {
    Services() = default;
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    // The features' services end first, the one made last first of all.
    ~Services();

    // The EditorConfig cache, and the record of lookups left running on
    // workers (at most one per folder) for every window.
    std::shared_ptr<text::EditorConfigLookups> editorconfig = std::make_shared<text::EditorConfigLookups>();
    // The leave-out rules of the projects open in every window; workers
    // (Find in Files, the Go to File listing) keep it while they run.
    std::shared_ptr<config::LeaveOutRegistry> leave_out = std::make_shared<config::LeaveOutRegistry>();
    // The process groups of commands run in terminal pages, stopped when
    // the application shuts down.
    base::ProcessGroups process_groups;
    // Writes the recent files list for every window, away from the main thread.
    std::shared_ptr<config::RecentFilesWriter> recent_files = std::make_shared<config::RecentFilesWriter>();

    // The feature's service held in `slot`; null before it was made.
    std::shared_ptr<void> held(const void* slot) const;
    void hold(const void* slot, std::shared_ptr<void> service);

private:
    // In the order they were made.
    std::vector<std::pair<const void*, std::shared_ptr<void>>> held_;
};

// A feature's own service, one per application: the feature's module
// declares its slot and gives the one function that reaches it (such as
// spell_service(app)), so a new service edits no shared header. The service
// is made on first use and ends with the application's services; shared, so
// that a view or a pending operation can hold it past the application
// without holding the application.
//
//     const ServiceSlot<SpellService> SPELLING{&SpellService::from_environment};
//     std::shared_ptr<SpellService> spelling = SPELLING.get(*services(app));
//
// Main thread only, like the application.
template <typename T>
class ServiceSlot {
public:
    using Make = std::shared_ptr<T> (*)();
    explicit ServiceSlot(Make make = &make_default) : make_(make) {}
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    // The service, made on first use.
    std::shared_ptr<T> get(Services& services) const {
        if (auto found = find(services)) return found;
        std::shared_ptr<T> made = make_();
        services.hold(this, made);
        return made;
    }
    // The service; null when it was never made.
    std::shared_ptr<T> find(const Services& services) const {
        return std::static_pointer_cast<T>(services.held(this));
    }

private:
    static std::shared_ptr<T> make_default() { return std::make_shared<T>(); }
    Make make_;
};

// Gives the application its services, which it keeps until it is finalized.
// The application object calls this once, as it is created.
void attach_services(GApplication* app, std::unique_ptr<Services> services);
// The application's services; null for an application without any.
Services* services(GApplication* app);
// The services of the application of the widget's window; null for a widget
// outside any window or in a window of no application.
Services* services_of(GtkWidget* widget);

}  // namespace tessarin::ui
