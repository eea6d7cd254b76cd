#pragma once

#include <QComboBox>

#include <memory>

class NSMenu;

// A pop-up button: a combo box whose list opens as the system's menu, a menu of the machine (NSMenu) drawn as every
// open menu is, on a rounded, shadowed plate. The menu opens with the current item over the button (its title where
// the button shows it) and a check mark before it; choosing an item makes it current and emits `activated` and
// `textActivated`, as a choice in the list does; Escape or a click elsewhere leaves it as it was. Clicks, the keys
// that open a combo box, and Accessibility's press open it. The closed button is the Mac's face: a rounded control
// plate with the title and, at its trailing end, the accent-coloured block with the up and down chevrons (grey while
// disabled), in the palette of the window's appearance. Main thread only.
class NSPopUpButton : public QComboBox {
public:
    explicit NSPopUpButton(QWidget* parent = nullptr);
    ~NSPopUpButton() override;

    void showPopup() override;
    void hidePopup() override;

    // The menu while it is open; null otherwise.
    std::shared_ptr<NSMenu> openMenu() const { return menu_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<NSMenu> makeMenu() const;

    std::shared_ptr<NSMenu> menu_;
};
