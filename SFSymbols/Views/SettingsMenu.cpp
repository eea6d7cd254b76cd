/*
 * A tool button whose popup offers the background settings as an exclusive group of checkable
 * actions. The binding holds the truth: a triggered action writes it, and markCurrent() reads it
 * back before the menu opens and before the actions are handed out, so a change made elsewhere
 * shows up then.
 */
#include "SFSymbols/Views/SettingsMenu.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QActionGroup>
#include <QMenu>

namespace SFSymbols {

SettingsMenu::SettingsMenu(SwiftUI::Binding<SymbolBackgroundSetting> symbolBackgroundSetting, QWidget* parent)
    : QToolButton(parent), binding_(std::move(symbolBackgroundSetting)) {
    auto title = QString::fromStdString(Foundation::Bundle::main().localizedString("Settings"));
    setAccessibleName(title);
    setToolTip(title);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setColorScheme(SwiftUI::ColorScheme::light);
    menu_ = new QMenu(this);
    menu_->addSection(QString::fromStdString(Foundation::Bundle::main().localizedString("Background")));
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (auto setting : allSymbolBackgroundSettings) {
        auto* action = menu_->addAction(QString::fromStdString(symbolBackgroundTitle(setting)));
        action->setCheckable(true);
        group->addAction(action);
        // Emitted when the user picks an entry but not by setChecked(), so markCurrent() cannot
        // write the binding.
        connect(action, &QAction::triggered, this, [this, setting] { binding_.set(setting); });
        actions_.push_back(action);
    }
    connect(menu_, &QMenu::aboutToShow, this, [this] { markCurrent(); });
    setMenu(menu_);
    markCurrent();
}

void SettingsMenu::setColorScheme(SwiftUI::ColorScheme scheme) {
    auto pixmap = symbolPixmap("ellipsis", scheme, 13, SwiftUI::Color::primary());
    setIcon(QIcon(pixmap));
}

std::vector<QAction*> SettingsMenu::backgroundActions() {
    markCurrent();
    return actions_;
}

void SettingsMenu::markCurrent() {
    auto current = binding_.get();
    // The constructor fills actions_ in the order of allSymbolBackgroundSettings, so one index
    // serves both; keep them parallel.
    for (std::size_t index = 0; index < actions_.size(); ++index) {
        actions_[index]->setChecked(allSymbolBackgroundSettings[index] == current);
    }
}

} // namespace SFSymbols
