/*
 * Keeps entries in a list ordered by recency and finds them through a map from window to list
 * position. Lookups and stores move an entry to the front, so eviction takes the back without
 * searching.
 */
#include "SpaceContinuity/WindowElementCache.hpp"

#include <algorithm>

namespace SpaceContinuity {

// A capacity of 0 becomes 1, or store would evict the entry it had just added.
WindowElementCache::WindowElementCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
}

std::optional<AXUIElementRef> WindowElementCache::find(const SpaceContinuityWindowIdentity& window) {
    auto found = index_.find(window);
    if (found == index_.end()) {
        return std::nullopt;
    }
    // Splicing relinks the node without moving it, so the iterator in the index stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
}

void WindowElementCache::store(const SpaceContinuityWindowIdentity& window, AXUIElementRef element) {
    if (auto found = index_.find(window); found != index_.end()) {
        found->second->second = std::move(element);
        entries_.splice(entries_.begin(), entries_, found->second);
        return;
    }
    entries_.emplace_front(window, std::move(element));
    index_.emplace(window, entries_.begin());
    while (entries_.size() > capacity_) {
        // The index goes first, because its key is read from the entry about to be destroyed.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

void WindowElementCache::remove(const SpaceContinuityWindowIdentity& window) {
    auto found = index_.find(window);
    if (found == index_.end()) {
        return;
    }
    entries_.erase(found->second);
    index_.erase(found);
}

void WindowElementCache::removeIf(const std::function<bool(const SpaceContinuityWindowIdentity&)>& isGone) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (isGone(entry->first)) {
            index_.erase(entry->first);
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

} // namespace SpaceContinuity
