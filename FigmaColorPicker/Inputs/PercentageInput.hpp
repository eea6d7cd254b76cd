#pragma once

#include "FigmaColorPicker/Inputs/RangeIntegerStyle.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace FigmaColorPicker {

// An opacity of 0...1 as a whole percentage: reads opacity × 100 rounded half away from zero, writes n ÷ 100.
// It keeps no copy of its own.
SwiftUI::Binding<std::int64_t> percentageBinding(SwiftUI::Binding<double> opacity);

// The model of an opacity field: an integer from 0 to 100 read and written through its binding. A committed
// edit (Return, or leaving the field) is parsed and clamped; an integer equal to the one shown is not written
// back, so leaving an unedited field never rounds the opacity to whole percents. Main thread only.
class PercentageInput {
public:
    PercentageInput(std::string label, SwiftUI::Binding<std::int64_t> value);
    PercentageInput(const PercentageInput&) = delete;
    PercentageInput& operator=(const PercentageInput&) = delete;

    const std::string& label() const { return label_; }
    const RangeIntegerStyle& format() const { return format_; }
    std::int64_t value() const { return value_.get(); }
    std::string text() const { return format_.format(value()); }
    bool isFocused() const { return isFocused_.get(); }

    void focus();
    void submit(std::string_view typedText);
    void loseFocus(std::string_view typedText);

private:
    void commit(std::string_view typedText);

    std::string label_;
    SwiftUI::Binding<std::int64_t> value_;
    RangeIntegerStyle format_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<bool> isFocused_{registrar_, false};
};

} // namespace FigmaColorPicker
