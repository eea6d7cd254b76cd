#pragma once

#include "FigmaColorPicker/Inputs/RangeIntegerStyle.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace FigmaColorPicker {

// The model of a channel field: a fraction of 0...1 shown as an integer of `range` (hue 0 to 360, percentages
// 0 to 100, RGB 0 to 255). Typing changes nothing until the edit is committed (Return, or leaving the field);
// a committed integer that differs from the fraction's is written back, so leaving an unedited field never
// rounds the colour to the field's grid. The integer and the focus are observable. Main thread only.
class NumberInput {
public:
    NumberInput(std::string label, SwiftUI::Binding<double> normalizedValue, ClosedIntegerRange range);
    NumberInput(const NumberInput&) = delete;
    NumberInput& operator=(const NumberInput&) = delete;

    const std::string& label() const { return label_; }
    const ClosedIntegerRange& range() const { return range_; }
    const RangeIntegerStyle& format() const { return format_; }
    // The range's width: the integer that stands for a fraction of 1.
    double scale() const {
        return static_cast<double>(range_.upperBound) - static_cast<double>(range_.lowerBound);
    }

    std::int64_t value() const { return value_.get(); }
    // The field's text between edits.
    std::string text() const { return format_.format(value()); }
    bool isFocused() const { return isFocused_.get(); }

    // The bound fraction may have changed (the view calls this whenever it redraws): when it did, the integer
    // follows it, focused or not.
    void update();
    // The field took the keyboard focus.
    void focus();
    // Return with `typedText` in the field: the text is read into the integer, then committed.
    void submit(std::string_view typedText);
    // The field lost the focus with `typedText` in it: read and committed as on Return.
    void loseFocus(std::string_view typedText);

private:
    // Text that does not parse leaves the integer as it was.
    void readText(std::string_view typedText);
    void commit();

    std::string label_;
    SwiftUI::Binding<double> normalizedValue_;
    ClosedIntegerRange range_;
    RangeIntegerStyle format_;
    // The fraction the integer last followed.
    double seenFraction_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::int64_t> value_;
    Observation::Observed<bool> isFocused_{registrar_, false};
};

} // namespace FigmaColorPicker
