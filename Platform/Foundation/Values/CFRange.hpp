#pragma once

// A range of a text or a list, as Core Foundation passes it.

using CFIndex = long;

struct CFRange {
    CFIndex location = 0;
    CFIndex length = 0;

    friend constexpr bool operator==(const CFRange&, const CFRange&) = default;
};

inline constexpr CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }
