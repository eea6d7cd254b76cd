#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "SpaceContinuity/Records/SpaceContinuityWindowIdentity.hpp"

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace SpaceContinuity {

// Accessibility elements of windows already found, by window identity. It holds at most `capacity` entries
// and gives up the one used least recently for a new one, so windows that are never asked for again cannot
// pile up for the life of the process. Not locked: its owner confines it to one thread.
class WindowElementCache {
public:
    static constexpr std::size_t defaultCapacity = 256;

    explicit WindowElementCache(std::size_t capacity = defaultCapacity);

    // The element kept for the window, which becomes the most recently used.
    std::optional<AXUIElementRef> find(const SpaceContinuityWindowIdentity& window);
    // Keeps the element for the window in place of any earlier one.
    void store(const SpaceContinuityWindowIdentity& window, AXUIElementRef element);
    void remove(const SpaceContinuityWindowIdentity& window);
    // Drops every entry whose window `isGone` says is gone.
    void removeIf(const std::function<bool(const SpaceContinuityWindowIdentity&)>& isGone);

    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool contains(const SpaceContinuityWindowIdentity& window) const { return index_.count(window) != 0; }

private:
    using Entry = std::pair<SpaceContinuityWindowIdentity, AXUIElementRef>;

    std::size_t capacity_;
    // Most recently used first.
    std::list<Entry> entries_;
    std::unordered_map<SpaceContinuityWindowIdentity, std::list<Entry>::iterator> index_;
};

} // namespace SpaceContinuity
