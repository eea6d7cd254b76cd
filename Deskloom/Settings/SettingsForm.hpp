#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace Deskloom {

// One section of a settings page's grouped form: an optional header over a rounded box of rows, and an optional
// footer text below it. Disabling `container` disables header, rows and footer alike.
struct SettingsSection {
    QWidget* container = nullptr;
    QWidget* header = nullptr;
    QWidget* box = nullptr;
    QVBoxLayout* rows = nullptr;
    QLabel* footer = nullptr;
};

// The page's form: a vertical stack of sections with the page's margins.
QVBoxLayout* makeSettingsForm(QWidget* page);
// A section appended to `form`; `header` (taken) may be null, `footer` empty.
SettingsSection addSettingsSection(QVBoxLayout* form, QWidget* page, QWidget* header, const QString& footer = {});
QLabel* settingsSectionTitle(const QString& text);
// A labelled row: the text, a flexible space and the control (taken).
QWidget* settingsRow(const QString& label, QWidget* control);

// The page's palette for its window's colour scheme: texts, fields and buttons read on a dark window too.
void applySettingsPalette(QWidget& page, SwiftUI::ColorScheme scheme);

} // namespace Deskloom
