#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace Simulator {

// What the machine received, for tests to read back: the latest `Limit` entries, oldest first.
template <class T, std::size_t Limit> class RecentLog {
public:
    void append(T entry) {
        entries_.push_back(std::move(entry));
        if (entries_.size() > Limit) {
            entries_.pop_front();
        }
    }
    std::vector<T> entries() const { return {entries_.begin(), entries_.end()}; }
    void clear() { entries_.clear(); }

private:
    std::deque<T> entries_;
};

// Appends to a list the machine keeps as a vector, keeping the latest `kept` entries at least: the oldest half
// goes once there are twice as many, so that an append costs no more than it did.
template <class T> void appendKeepingLatest(std::vector<T>& entries, T entry, std::size_t kept) {
    if (entries.size() >= 2 * kept) {
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    entries.push_back(std::move(entry));
}

} // namespace Simulator
