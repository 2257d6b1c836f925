#pragma once
// The process groups of children that others spawned for the program (a
// terminal's command, say), which base's own child table cannot reap or
// signal. Their owners list them while they run; at the end of the program
// every listed group is stopped, so none outlives the editor.

#include <sys/types.h>

#include <chrono>
#include <set>

namespace tessarin::base {

class ProcessGroups {
public:
    // A group id (the leader's pid) to stop at the end; ids of 1 or less are
    // never taken, so a stray 0 cannot turn into "every process".
    void add(pid_t group);
    void remove(pid_t group);
    bool contains(pid_t group) const { return groups_.count(group) > 0; }
    size_t size() const { return groups_.size(); }

    // SIGTERM to every listed group, then SIGKILL to those with a member
    // still alive once `grace` has passed; the list is emptied. Blocks for
    // at most `grace`.
    void stop_all(std::chrono::milliseconds grace);

private:
    std::set<pid_t> groups_;
};

}  // namespace tessarin::base
