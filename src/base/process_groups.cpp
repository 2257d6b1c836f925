#include "base/process_groups.h"

#include <signal.h>

#include <cerrno>
#include <thread>

namespace tessarin::base {

namespace {

bool group_alive(pid_t group) {
    return kill(-group, 0) == 0 || errno == EPERM;
}

}  // namespace

void ProcessGroups::add(pid_t group) {
    if (group > 1) groups_.insert(group);
}

void ProcessGroups::remove(pid_t group) {
    groups_.erase(group);
}

void ProcessGroups::stop_all(std::chrono::milliseconds grace) {
    std::set<pid_t> left;
    for (pid_t group : groups_)
        if (kill(-group, SIGTERM) == 0) left.insert(group);
    groups_.clear();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // A leader that ended but is not reaped yet (its reaper runs on the main
    // loop, which is stopping) still counts as alive: at worst that group
    // waits out the grace and gets a SIGKILL it no longer needs.
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::erase_if(left, [](pid_t group) { return !group_alive(group); });
        if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t group : left) kill(-group, SIGKILL);
}

}  // namespace tessarin::base
