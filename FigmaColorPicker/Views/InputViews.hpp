#pragma once

#include "Platform/SwiftUI/Animation.hpp"

#include "FigmaColorPicker/Inputs/HexInputGroup.hpp"
#include "FigmaColorPicker/Inputs/NumberInput.hpp"
#include "FigmaColorPicker/Inputs/PercentageInput.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FigmaColorPicker {

// Runs `render` now and again on the main queue after anything observable it read changes, for as long as
// `owner` lives.
void renderObserving(QObject* owner, std::function<void()> render);

// A field of a row: the picker asks it to follow its binding when it redraws.
class InputField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    virtual void refresh() {}
    // Escape: the focus leaves the field.
    virtual void exitCommand() { clearFocus(); }
};

// A channel's integer field over `NumberInput`: centred, no bezel, 32 points high.
class NumberInputView : public InputField {
public:
    NumberInputView(std::string label, SwiftUI::Binding<double> normalizedValue, ClosedIntegerRange range,
                    QWidget* parent = nullptr);
    NumberInput& model() { return model_; }
    void refresh() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    NumberInput model_;
};

// An opacity field over `PercentageInput`: the integer and a "%", 50 points wide.
class PercentageInputView : public InputField {
public:
    PercentageInputView(std::string label, SwiftUI::Binding<std::int64_t> value, QWidget* parent = nullptr);
    PercentageInput& model() { return model_; }
    void refresh() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PercentageInput model_;
};

// The hexadecimal field over `HexInputGroup`: "RRGGBB" while empty, monospaced, leading-aligned.
class HexInputGroupView : public InputField {
public:
    explicit HexInputGroupView(SwiftUI::Binding<NSColor> color, QWidget* parent = nullptr);
    HexInputGroup& model() { return model_; }
    void refresh() override;
    // The edit is dropped first.
    void exitCommand() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    HexInputGroup model_;
};

// Children side by side with no spacing, vertically centred, with a one-point divider after every child but the
// last (transparent when `shouldShowDivider` is false). Fixed-width children keep their width; the rest share.
class DividedHStackLayout : public QHBoxLayout {
public:
    DividedHStackLayout(std::vector<QWidget*> children, bool shouldShowDivider, QWidget* parent);
    const std::vector<QWidget*>& dividers() const { return dividers_; }

private:
    std::vector<QWidget*> dividers_;
};

// A row of fields: one rounded, tinted control divided by hairlines, a faint ring while hovered and an accent
// ring while a field inside has focus. Escape takes the focus out of the row.
class InputGroup : public QWidget {
public:
    InputGroup(std::vector<InputField*> fields, QWidget* parent = nullptr);

    bool isHovered() const { return isHovered_; }
    bool isFocused() const { return isFocused_; }
    // How far the hover and focus rings show now (0…1): each eases out over 0.1 s.
    double hoverRingOpacity() const;
    double focusRingOpacity() const;
    static SwiftUI::Curve ringChange() { return SwiftUI::Curve::easeOut(0.1); }
    const std::vector<InputField*>& fields() const { return fields_; }
    DividedHStackLayout* dividedLayout() const { return layout_; }
    // Every field follows its binding.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFocusedField(QWidget* field);

    std::vector<InputField*> fields_;
    DividedHStackLayout* layout_;
    void animateRings();

    bool isHovered_ = false;
    bool isFocused_ = false;
    QWidget* focusedField_ = nullptr;
    SwiftUI::MotionValue hoverRing_;
    SwiftUI::MotionValue focusRing_;
    SwiftUI::MotionTicker ringTicker_;
};

// The channel rows: three integer fields and the opacity field "A".
class HSBAInputGroup : public InputGroup {
public:
    HSBAInputGroup(SwiftUI::Binding<double> hue, SwiftUI::Binding<double> saturation,
                   SwiftUI::Binding<double> brightness, SwiftUI::Binding<double> alpha, QWidget* parent = nullptr);
};
class HSLAInputGroup : public InputGroup {
public:
    HSLAInputGroup(SwiftUI::Binding<double> hue, SwiftUI::Binding<double> saturation,
                   SwiftUI::Binding<double> lightness, SwiftUI::Binding<double> alpha, QWidget* parent = nullptr);
};
class RGBAInputGroup : public InputGroup {
public:
    RGBAInputGroup(SwiftUI::Binding<double> red, SwiftUI::Binding<double> green, SwiftUI::Binding<double> blue,
                   SwiftUI::Binding<double> alpha, QWidget* parent = nullptr);
};

} // namespace FigmaColorPicker
