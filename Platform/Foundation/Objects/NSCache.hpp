/*
 * Maps keys to shared values and evicts in insertion order once a count limit is exceeded. A list
 * holds the keys from oldest to newest, and each map entry stores its key's list position, so
 * removal needs no search of the list. Both containers change together under one mutex and must
 * hold the same keys.
 */
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

// A thread-safe cache that may drop entries at any time; here it drops the oldest entries beyond its count limit
// (0: no limit).
template <class Key, class Value, class Hash = std::hash<Key>> class NSCache {
public:
    NSCache() = default;
    NSCache(const NSCache&) = delete;
    NSCache& operator=(const NSCache&) = delete;

    std::shared_ptr<Value> objectForKey(const Key& key) const {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : found->second.value;
    }

    void setObject(std::shared_ptr<Value> value, const Key& key) {
        // Declared before the lock so the old value is released after unlocking; its destructor
        // may then use this cache.
        std::shared_ptr<Value> replaced;
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end()) {
            // Replacing a value keeps the key's place in the order, so it does not make the entry
            // newer.
            replaced = std::exchange(found->second.value, std::move(value));
            return;
        }
        order_.push_back(key);
        entries_.emplace(key, Entry{std::move(value), std::prev(order_.end())});
        trim();
    }

    void removeObjectForKey(const Key& key) {
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(key); found != entries_.end()) {
            order_.erase(found->second.position);
            entries_.erase(found);
        }
    }

    void removeAllObjects() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        order_.clear();
    }

    std::size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return countLimit_;
    }
    void setCountLimit(std::size_t limit) {
        std::lock_guard lock(mutex_);
        countLimit_ = limit;
        trim();
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::shared_ptr<Value> value;
        typename std::list<Key>::iterator position;
    };

    // The caller must hold the mutex. With a limit of 2 and keys A, B, C added in that order, A is
    // dropped.
    void trim() {
        while (countLimit_ > 0 && entries_.size() > countLimit_) {
            // The map entry goes first because the key is read from the list node that the next
            // line destroys.
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }

    mutable std::mutex mutex_;
    std::list<Key> order_;
    std::unordered_map<Key, Entry, Hash> entries_;
    std::size_t countLimit_ = 0;
};
