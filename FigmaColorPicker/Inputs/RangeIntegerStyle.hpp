#pragma once

#include "FigmaColorPicker/Inputs/RangeIntegerStrategy.hpp"
#include "Platform/Foundation/Formatting/Locale.hpp"

#include <cstdint>
#include <string>

namespace FigmaColorPicker {

// The format of a channel field: writes plain ASCII decimal digits (a "-" before negative numbers, no
// grouping) in every locale, and reads through its range strategy, which is lenient in the user's locale.
class RangeIntegerStyle {
public:
    explicit RangeIntegerStyle(RangeIntegerStrategy parseStrategy)
        : parseStrategy_(std::move(parseStrategy)) {}

    const RangeIntegerStrategy& parseStrategy() const { return parseStrategy_; }

    std::string format(std::int64_t value) const { return std::to_string(value); }
    // The output is the same in every locale, so the style has no variants.
    RangeIntegerStyle locale(const Foundation::Locale&) const { return *this; }

    friend bool operator==(const RangeIntegerStyle&, const RangeIntegerStyle&) = default;
    std::size_t hashValue() const { return parseStrategy_.hashValue(); }

private:
    RangeIntegerStrategy parseStrategy_;
};

} // namespace FigmaColorPicker

template <> struct std::hash<FigmaColorPicker::RangeIntegerStyle> {
    std::size_t operator()(const FigmaColorPicker::RangeIntegerStyle& style) const noexcept {
        return style.hashValue();
    }
};
