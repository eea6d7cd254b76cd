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

} // namespace Simulator
