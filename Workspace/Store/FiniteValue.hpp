#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGGeometryCoding.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace Workspace {

// A record that held a number that is not finite could never be saved again (the JSON writer refuses it), while
// the copy in memory would look fine. So frames, scale factors and dates of the stored records refuse such a
// number the moment they are given one: when a record is built, edited or read.
class NonFiniteValueError : public Foundation::Error {
public:
    NonFiniteValueError() : Foundation::Error("A frame, scale or date of a workspace record is not a finite number.") {}
};

inline bool isFiniteValue(CGFloat value) { return std::isfinite(value); }
inline bool isFiniteValue(const CGRect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height);
}
inline bool isFiniteValue(const Foundation::Date& date) { return std::isfinite(date.timeIntervalSinceReferenceDate); }

// A value that is always finite. Assigning or constructing from a value that is not throws
// `NonFiniteValueError` and leaves the old value in place. Rectangles compare as rectangles (equal once
// standardised).
template <class T> class Finite {
public:
    Finite() = default;
    Finite(const T& value) : value_(checked(value)) {} // NOLINT: implicit, so records read like plain values
    Finite& operator=(const T& value) {
        value_ = checked(value);
        return *this;
    }

    const T& value() const { return value_; }
    operator const T&() const { return value_; } // NOLINT
    const T* operator->() const { return &value_; }

    friend bool operator==(const Finite& a, const Finite& b) {
        if constexpr (std::is_same_v<T, CGRect>) {
            return CGRectEqualToRect(a.value_, b.value_);
        } else {
            return a.value_ == b.value_;
        }
    }

private:
    static const T& checked(const T& value) {
        if (!isFiniteValue(value)) {
            throw NonFiniteValueError();
        }
        return value;
    }

    T value_{};
};

// JSON as the plain value; reading a value that is not finite (a number too large for a double reads as
// infinity) throws, so the field counts as unreadable.
template <class T> void to_json(nlohmann::json& json, const Finite<T>& value) { json = value.value(); }
template <class T> void from_json(const nlohmann::json& json, Finite<T>& value) { value = json.get<T>(); }

} // namespace Workspace

template <class T> struct std::hash<Workspace::Finite<T>> {
    std::size_t operator()(const Workspace::Finite<T>& value) const noexcept {
        auto hashNumber = [](double number) { return std::hash<double>{}(number == 0 ? 0.0 : number); };
        if constexpr (std::is_same_v<T, CGRect>) {
            // Equal rectangles have one standardised form.
            CGRect rect = CGRectStandardize(value.value());
            std::size_t seed = 0;
            for (double number : {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height}) {
                seed ^= hashNumber(number) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
            }
            return seed;
        } else if constexpr (std::is_same_v<T, Foundation::Date>) {
            return std::hash<Foundation::Date>{}(value.value());
        } else {
            return hashNumber(value.value());
        }
    }
};
