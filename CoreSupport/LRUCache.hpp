#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CoreSupport {

// A bounded map that forgets its least recently used entries. `value` and `setValue` count as uses; `peekValue`
// does not. Safe from any thread; an operation may call another of the same cache.
template <class Key, class Value, class Hash = std::hash<Key>> class LRUCache {
public:
    explicit LRUCache(long capacity) : capacity_(capacity) {}
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

    long capacity() const {
        std::lock_guard lock(lock_);
        return capacity_;
    }
    // Lowering the capacity evicts at once, oldest first.
    void setCapacity(long capacity) {
        std::lock_guard lock(lock_);
        capacity_ = capacity;
        trimToCapacity();
    }

    std::optional<Value> value(const Key& key) {
        std::lock_guard lock(lock_);
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            return std::nullopt;
        }
        moveToFront(it->second);
        return it->second->second;
    }

    std::optional<Value> peekValue(const Key& key) const {
        std::lock_guard lock(lock_);
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            return std::nullopt;
        }
        return it->second->second;
    }

    // An existing key gets the new value and becomes the newest, evicting nothing; a new key may evict the oldest.
    void setValue(Value value, const Key& key) {
        std::lock_guard lock(lock_);
        if (auto it = cache_.find(key); it != cache_.end()) {
            it->second->second = std::move(value);
            moveToFront(it->second);
            return;
        }
        order_.emplace_front(key, std::move(value));
        cache_.emplace(key, order_.begin());
        trimToCapacity();
    }

    std::optional<Value> removeValue(const Key& key) {
        std::lock_guard lock(lock_);
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            return std::nullopt;
        }
        std::optional<Value> removed(std::move(it->second->second));
        order_.erase(it->second);
        cache_.erase(it);
        return removed;
    }

    // The keys, most recently used first.
    std::vector<Key> keys() const {
        std::lock_guard lock(lock_);
        std::vector<Key> result;
        result.reserve(order_.size());
        for (const auto& entry : order_) {
            result.push_back(entry.first);
        }
        return result;
    }

    // Removes every entry whose key and value `matches`; returns how many went.
    template <class Predicate> std::size_t removeValues(Predicate matches) {
        std::lock_guard lock(lock_);
        std::size_t removed = 0;
        for (auto node = order_.begin(); node != order_.end();) {
            if (matches(node->first, node->second)) {
                cache_.erase(node->first);
                node = order_.erase(node);
                ++removed;
            } else {
                ++node;
            }
        }
        return removed;
    }

    void removeAll() {
        std::lock_guard lock(lock_);
        cache_ = {};
        order_.clear();
    }

    std::size_t count() const {
        std::lock_guard lock(lock_);
        return cache_.size();
    }

private:
    using Node = typename std::list<std::pair<Key, Value>>::iterator;

    void moveToFront(Node node) { order_.splice(order_.begin(), order_, node); }

    void trimToCapacity() {
        while (static_cast<long>(cache_.size()) > capacity_ && !order_.empty()) {
            cache_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    mutable std::recursive_mutex lock_;
    // Newest first.
    std::list<std::pair<Key, Value>> order_;
    std::unordered_map<Key, Node, Hash> cache_;
    long capacity_;
};

} // namespace CoreSupport
