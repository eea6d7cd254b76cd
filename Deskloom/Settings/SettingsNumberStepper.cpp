#include "Deskloom/Settings/SettingsNumberStepper.hpp"

#include "Platform/Foundation/Formatting/Locale.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Deskloom {

namespace {

QLocale settingsNumberLocale(const std::string& identifier) {
    return QLocale(QString::fromStdString(identifier).replace('-', '_'));
}

} // namespace

SettingsNumberStepper::SettingsNumberStepper(SwiftUI::Binding<double> value, double lower, double upper, double step,
                                             QWidget* parent)
    : QWidget(parent), value_(std::move(value)), lower_(lower), upper_(upper), step_(step) {
    setFixedWidth(100);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    field_ = new QLineEdit(this);
    field_->setAlignment(Qt::AlignRight);
    stack->addWidget(field_, 1);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    up_->setFixedSize(16, 11);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    down_->setFixedSize(16, 11);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    stack->addLayout(arrows);
    QObject::connect(up_, &QToolButton::clicked, this, [this] { stepUp(); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { stepDown(); });
    QObject::connect(field_, &QLineEdit::editingFinished, this, [this] { commitText(); });
    reload();
}

double SettingsNumberStepper::steppedValue(double value, double lower, double upper, double step, bool up) {
    return up ? std::clamp(value + step, lower, upper) : std::clamp(value - step, lower, upper);
}

std::optional<double> SettingsNumberStepper::typedValue(const std::string& text, const std::string& localeIdentifier) {
    bool ok = false;
    double value = settingsNumberLocale(localeIdentifier).toDouble(QString::fromStdString(text).trimmed(), &ok);
    // A NaN or an infinity cannot be stored, and a negative gap or delay means nothing.
    if (!ok || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value == 0 ? 0.0 : value;
}

std::string SettingsNumberStepper::fieldText(double value, const std::string& localeIdentifier) {
    auto locale = settingsNumberLocale(localeIdentifier);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

void SettingsNumberStepper::stepUp() { step(true); }
void SettingsNumberStepper::stepDown() { step(false); }

void SettingsNumberStepper::step(bool up) {
    value_.set(steppedValue(value_.get(), lower_, upper_, step_, up));
    reload();
}

void SettingsNumberStepper::commitText() {
    auto typed = typedValue(field_->text().toStdString(), Foundation::Locale::current().identifier());
    if (typed && *typed != value_.get()) {
        value_.set(*typed);
    }
    reload();
}

void SettingsNumberStepper::reload() {
    auto text = QString::fromStdString(fieldText(value_.get(), Foundation::Locale::current().identifier()));
    if (field_->text() != text) {
        field_->setText(text);
    }
}

} // namespace Deskloom
