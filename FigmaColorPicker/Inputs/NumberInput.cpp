/*
 * Keeps an integer beside the bound fraction and moves values between them in two directions.
 * `update` pulls a changed fraction into the integer; `submit` and `loseFocus` read the typed text
 * into the integer and then push it out through `commit`. Rounding goes through `channelInteger`
 * both ways, so the comparison in `commit` agrees with what the field shows.
 */
#include "FigmaColorPicker/Inputs/NumberInput.hpp"

#include "FigmaColorPicker/Inputs/ChannelRounding.hpp"

namespace FigmaColorPicker {

NumberInput::NumberInput(std::string label, SwiftUI::Binding<double> normalizedValue,
                         ClosedIntegerRange range)
    : label_(std::move(label)), normalizedValue_(std::move(normalizedValue)), range_(range),
      format_(RangeIntegerStrategy(range)), seenFraction_(normalizedValue_.get()),
      value_(registrar_, channelInteger(seenFraction_, scale()).value_or(0)) {
}

void NumberInput::update() {
    double fraction = normalizedValue_.get();
    if (fraction == seenFraction_) {
        return;
    }
    seenFraction_ = fraction;
    // A fraction that gives no integer, such as NaN, leaves the last one showing.
    if (auto integer = channelInteger(fraction, scale())) {
        value_.set(*integer);
    }
}

void NumberInput::focus() {
    if (!isFocused()) {
        isFocused_.set(true);
    }
}

void NumberInput::submit(std::string_view typedText) {
    readText(typedText);
    commit();
}

void NumberInput::loseFocus(std::string_view typedText) {
    readText(typedText);
    if (isFocused()) {
        isFocused_.set(false);
    }
    commit();
}

void NumberInput::readText(std::string_view typedText) {
    try {
        std::int64_t parsed = format_.parseStrategy().parse(typedText);
        if (parsed != value()) {
            value_.set(parsed);
        }
    } catch (const Foundation::FormattingError&) {
        // The field shows the integer it had again.
    }
}

void NumberInput::commit() {
    std::int64_t current = value();
    // On a 0 to 255 range a fraction of 0.5 shows as 128; committing 128 again keeps 0.5 instead
    // of writing 128 / 255. A range of one integer has a scale of 0 and could not be divided by.
    if (scale() == 0 || channelInteger(normalizedValue_.get(), scale()) == current) {
        return;
    }
    normalizedValue_.set(static_cast<double>(current) / scale());
}

} // namespace FigmaColorPicker
