/*
 * Presents an opacity as whole percents and runs the field that edits it. The field stores no
 * number: `value` reads through the binding each time, and both ways of ending an edit meet in
 * `commit`, which parses the text and writes only a different integer.
 */
#include "FigmaColorPicker/Inputs/PercentageInput.hpp"

#include "FigmaColorPicker/Inputs/ChannelRounding.hpp"

namespace FigmaColorPicker {

SwiftUI::Binding<std::int64_t> percentageBinding(SwiftUI::Binding<double> opacity) {
    return SwiftUI::Binding<std::int64_t>(
        [opacity] { return channelInteger(opacity.get(), 100).value_or(0); },
        [opacity](std::int64_t percent) { opacity.set(static_cast<double>(percent) / 100); });
}

PercentageInput::PercentageInput(std::string label, SwiftUI::Binding<std::int64_t> value)
    : label_(std::move(label)), value_(std::move(value)),
      format_(RangeIntegerStrategy(ClosedIntegerRange(0, 100))) {
}

void PercentageInput::focus() {
    if (!isFocused()) {
        isFocused_.set(true);
    }
}

void PercentageInput::submit(std::string_view typedText) {
    commit(typedText);
}

void PercentageInput::loseFocus(std::string_view typedText) {
    if (isFocused()) {
        isFocused_.set(false);
    }
    commit(typedText);
}

void PercentageInput::commit(std::string_view typedText) {
    try {
        // Text beyond the range is clamped before the comparison, so "150" at 100 percent writes
        // nothing.
        std::int64_t parsed = format_.parseStrategy().parse(typedText);
        // The integer shown is already what the opacity reads as; writing it would round the opacity.
        if (parsed != value()) {
            value_.set(parsed);
        }
    } catch (const Foundation::FormattingError&) {
        // The field shows the opacity's integer again.
    }
}

} // namespace FigmaColorPicker
