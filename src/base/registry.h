#pragma once
// Registries of live objects by id, for services whose worker threads name
// an object by its id and leave it to the owning thread to find it: a
// message read on a worker reaches its client only while the client lives.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace tessarin::base {

// Weak handles by id: an entry never keeps its object alive.
template <typename T>
class Registry {
public:
    void insert(uint64_t id, const std::shared_ptr<T>& object) { entries_[id] = object; }
    void remove(uint64_t id) { entries_.erase(id); }
    // The object while some strong handle to it exists.
    std::shared_ptr<T> find(uint64_t id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second.lock();
    }
    // Forgets the entries whose object is gone.
    void remove_expired() {
        std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
    }
    // Every object still alive, in order of id.
    template <typename Fn>
    void for_each(Fn&& fn) const {
        for (const auto& [id, weak] : entries_)
            if (auto object = weak.lock()) fn(object);
    }

private:
    std::map<uint64_t, std::weak_ptr<T>> entries_;
};

// Ids for objects of T, unique in the process: 1, 2, 3 …
template <typename T>
uint64_t next_registry_id() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace tessarin::base
