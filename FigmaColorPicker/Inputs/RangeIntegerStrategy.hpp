#pragma once

#include "FigmaColorPicker/Inputs/ClosedIntegerRange.hpp"
#include "Platform/Foundation/Formatting/IntegerParseStrategy.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace FigmaColorPicker {

// Reads a channel field's text as an integer of the user's locale (leniently) and holds it to the channel's
// range: text beyond the range is not an error, it becomes the nearest bound.
class RangeIntegerStrategy {
public:
    RangeIntegerStrategy(Foundation::IntegerParseStrategy intParseStrategy, ClosedIntegerRange range)
        : intParseStrategy_(std::move(intParseStrategy)), range_(range) {}
    // The fields' strategy: the current locale, followed as it changes, with lenient parsing.
    explicit RangeIntegerStrategy(ClosedIntegerRange range)
        : RangeIntegerStrategy(Foundation::IntegerParseStrategy::autoupdatingCurrent(true), range) {}

    const Foundation::IntegerParseStrategy& intParseStrategy() const { return intParseStrategy_; }
    const ClosedIntegerRange& range() const { return range_; }

    // Throws the integer parser's `Foundation::FormattingError` for text it cannot read.
    std::int64_t parse(std::string_view text) const { return range_.clamped(intParseStrategy_.parse(text)); }

    friend bool operator==(const RangeIntegerStrategy&, const RangeIntegerStrategy&) = default;
    std::size_t hashValue() const;

private:
    Foundation::IntegerParseStrategy intParseStrategy_;
    ClosedIntegerRange range_;
};

} // namespace FigmaColorPicker

template <> struct std::hash<FigmaColorPicker::RangeIntegerStrategy> {
    std::size_t operator()(const FigmaColorPicker::RangeIntegerStrategy& strategy) const noexcept {
        return strategy.hashValue();
    }
};
