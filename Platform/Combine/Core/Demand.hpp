#pragma once

#include <cstddef>
#include <limits>
#include <optional>

namespace Combine {

// How many more values a subscriber is ready to receive: none, a count, or unlimited. Arithmetic saturates,
// so adding to unlimited stays unlimited and taking from none stays none.
class Demand {
public:
    static constexpr Demand none() { return Demand(0); }
    static constexpr Demand unlimited() { return Demand(unlimitedCount); }
    static constexpr Demand max(std::size_t count) { return Demand(count); }

    constexpr bool isUnlimited() const { return count_ == unlimitedCount; }
    constexpr bool isNone() const { return count_ == 0; }
    // The count, or empty when unlimited.
    constexpr std::optional<std::size_t> maxCount() const {
        return isUnlimited() ? std::nullopt : std::optional<std::size_t>(count_);
    }

    constexpr Demand& operator+=(Demand other) {
        count_ = other.count_ > unlimitedCount - count_ ? unlimitedCount : count_ + other.count_;
        return *this;
    }
    friend constexpr Demand operator+(Demand a, Demand b) { return a += b; }
    // Uses up `count` values of a limited demand.
    constexpr Demand& operator-=(std::size_t count) {
        if (!isUnlimited()) {
            count_ = count >= count_ ? 0 : count_ - count;
        }
        return *this;
    }
    friend constexpr bool operator==(Demand, Demand) = default;

private:
    static constexpr std::size_t unlimitedCount = std::numeric_limits<std::size_t>::max();
    constexpr explicit Demand(std::size_t count) : count_(count) {}
    std::size_t count_;
};

} // namespace Combine
