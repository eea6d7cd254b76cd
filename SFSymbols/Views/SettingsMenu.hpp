#pragma once

#include "Platform/SwiftUI/Binding.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"

#include <QToolButton>

class QAction;
class QMenu;

namespace SFSymbols {

// The "Settings" menu (an "ellipsis" icon) with the inline "Background" choice: Default, Light, Dark, the
// current one marked. A choice writes the binding at once; the menu keeps nothing of its own.
class SettingsMenu : public QToolButton {
public:
    explicit SettingsMenu(SwiftUI::Binding<SymbolBackgroundSetting> symbolBackgroundSetting,
                          QWidget* parent = nullptr);

    QMenu* settingsMenu() const { return menu_; }
    // The entries in case order, each marked when it is the bound value (as the menu shows when opened).
    std::vector<QAction*> backgroundActions();
    void setColorScheme(SwiftUI::ColorScheme scheme);

private:
    void markCurrent();

    SwiftUI::Binding<SymbolBackgroundSetting> binding_;
    QMenu* menu_ = nullptr;
    std::vector<QAction*> actions_;
};

} // namespace SFSymbols
