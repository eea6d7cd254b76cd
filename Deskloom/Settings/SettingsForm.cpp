#include "Deskloom/Settings/SettingsForm.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace Deskloom {

namespace {

// The rounded box behind a section's rows, in the grouped form's fill for the colour scheme.
class SettingsSectionBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        bool dark = SwiftUI::environment(*this).colorScheme == SwiftUI::ColorScheme::dark;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 8));
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 20), 1));
        painter.drawPath(path);
    }
};

} // namespace

QVBoxLayout* makeSettingsForm(QWidget* page) {
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(18);
    return form;
}

SettingsSection addSettingsSection(QVBoxLayout* form, QWidget* page, QWidget* header, const QString& footer) {
    SettingsSection section;
    section.container = new QWidget(page);
    auto* stack = new QVBoxLayout(section.container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    if (header) {
        header->setParent(section.container);
        stack->addWidget(header);
        section.header = header;
    }
    section.box = new SettingsSectionBox(section.container);
    section.rows = new QVBoxLayout(section.box);
    section.rows->setContentsMargins(10, 8, 10, 8);
    section.rows->setSpacing(8);
    stack->addWidget(section.box);
    if (!footer.isEmpty()) {
        section.footer = new QLabel(footer, section.container);
        section.footer->setWordWrap(true);
        auto font = section.footer->font();
        font.setPointSizeF(11);
        section.footer->setFont(font);
        section.footer->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(section.footer);
    }
    form->addWidget(section.container);
    return section;
}

QLabel* settingsSectionTitle(const QString& text) {
    auto* title = new QLabel(text);
    auto font = title->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

QWidget* settingsRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* stack = new QHBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    stack->addWidget(text, 0, Qt::AlignVCenter);
    stack->addStretch(1);
    control->setParent(row);
    stack->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

void applySettingsPalette(QWidget& page, SwiftUI::ColorScheme scheme) {
    QPalette palette = page.palette();
    bool dark = scheme == SwiftUI::ColorScheme::dark;
    palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
    palette.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217));
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(255, 255, 255));
    palette.setColor(QPalette::Button, dark ? QColor(70, 70, 70) : QColor(246, 246, 246));
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128));
    // A disabled section's labels and controls read as disabled: the label colour at a quarter.
    const QColor disabled = dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    if (palette != page.palette()) {
        page.setPalette(palette);
    }
}

} // namespace Deskloom
