#pragma once

#include "Platform/Foundation/Values/Date.hpp"

#include <compare>
#include <cstdint>
#include <functional>

namespace WindowTools {

// When one launch of a process started, in its one canonical form: whole microseconds since 1970, exactly as the
// kernel's seconds and microseconds give it. Identities compare these integers. A date is made from it in one
// place only (`date()`), so two dates of the same launch are always equal; and a date read back from anywhere
// maps to the launch it stands for (`fromDate`), where converting seconds between epochs in floating point would
// have changed their last bits.
struct ProcessStartTime {
    std::int64_t microsecondsSince1970 = 0;

    static constexpr ProcessStartTime fromKernel(std::uint64_t seconds, std::uint64_t microseconds) {
        return ProcessStartTime{static_cast<std::int64_t>(seconds) * 1'000'000 +
                                static_cast<std::int64_t>(microseconds)};
    }
    // The launch a date stands for: the nearest whole microsecond.
    static ProcessStartTime fromDate(Foundation::Date date);

    constexpr std::uint64_t seconds() const { return static_cast<std::uint64_t>(microsecondsSince1970 / 1'000'000); }
    constexpr std::uint64_t microseconds() const {
        return static_cast<std::uint64_t>(microsecondsSince1970 % 1'000'000);
    }
    // Seconds since 1970 with the microseconds as fraction.
    double timeIntervalSince1970() const;
    Foundation::Date date() const;

    friend constexpr auto operator<=>(const ProcessStartTime&, const ProcessStartTime&) = default;
};

} // namespace WindowTools

template <> struct std::hash<WindowTools::ProcessStartTime> {
    std::size_t operator()(const WindowTools::ProcessStartTime& time) const noexcept {
        return std::hash<std::int64_t>{}(time.microsecondsSince1970);
    }
};
