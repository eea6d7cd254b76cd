#pragma once

#include <initializer_list>

namespace Utils {

// A set of a rectangle's corners, in a space whose origin is at the bottom left (so "top" is the high y side).
struct RectCorner {
    int rawValue = 0;

    constexpr RectCorner() = default;
    constexpr explicit RectCorner(int raw) : rawValue(raw) {}
    constexpr RectCorner(std::initializer_list<RectCorner> members) {
        for (auto member : members) {
            rawValue |= member.rawValue;
        }
    }

    static const RectCorner bottomLeft;
    static const RectCorner bottomRight;
    static const RectCorner topRight;
    static const RectCorner topLeft;
    static const RectCorner allCorners;
    static const RectCorner top;
    static const RectCorner bottom;
    static const RectCorner left;
    static const RectCorner right;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(RectCorner member) const { return (rawValue & member.rawValue) == member.rawValue; }
    friend constexpr RectCorner operator|(RectCorner a, RectCorner b) { return RectCorner(a.rawValue | b.rawValue); }
    friend constexpr RectCorner operator&(RectCorner a, RectCorner b) { return RectCorner(a.rawValue & b.rawValue); }
    friend constexpr bool operator==(RectCorner, RectCorner) = default;
};

inline constexpr RectCorner RectCorner::bottomLeft{1};
inline constexpr RectCorner RectCorner::bottomRight{2};
inline constexpr RectCorner RectCorner::topRight{4};
inline constexpr RectCorner RectCorner::topLeft{8};
inline constexpr RectCorner RectCorner::allCorners{15};
inline constexpr RectCorner RectCorner::top{12};
inline constexpr RectCorner RectCorner::bottom{3};
inline constexpr RectCorner RectCorner::left{9};
inline constexpr RectCorner RectCorner::right{6};

} // namespace Utils
