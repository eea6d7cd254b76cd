#pragma once

#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <optional>
#include <string>

class QLineEdit;
class QToolButton;

namespace Deskloom {

// A stepper with its number field, 100 points wide together: the arrows step the bound value within the range,
// the field takes a typed number in the user's locale. Main thread only.
class SettingsNumberStepper final : public QWidget {
public:
    SettingsNumberStepper(SwiftUI::Binding<double> value, double lower, double upper, double step,
                          QWidget* parent = nullptr);

    // One step up or down, kept within the range (a value already outside it comes back to the nearer bound).
    static double steppedValue(double value, double lower, double upper, double step, bool up);
    // What a typed text stores: a finite number that is not negative, as the locale's number format reads it.
    // Nothing for anything else (the field then shows the stored value again). Values above the range stay.
    static std::optional<double> typedValue(const std::string& text, const std::string& localeIdentifier);
    // The field's text for a value in a locale.
    static std::string fieldText(double value, const std::string& localeIdentifier);

    void stepUp();
    void stepDown();
    // The field's text was committed (Return or leaving the field).
    void commitText();
    // Shows the bound value again.
    void reload();

    QLineEdit* field() const { return field_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    void step(bool up);

    SwiftUI::Binding<double> value_;
    double lower_;
    double upper_;
    double step_;
    QLineEdit* field_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace Deskloom
