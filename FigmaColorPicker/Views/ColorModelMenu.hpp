#pragma once

#include "FigmaColorPicker/Color/ColorModel.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <string>

namespace FigmaColorPicker {

// The invisible control over the model selector: an accessible pop-up button ("Color model") that opens the
// menu of colour models on a press, the accessibility press, or Return, Space, Down or Up while focused. The
// menu is the models in order (tags 0 to 3) with a check mark on `selection`; a choice goes to `onSelect`.
class MenuAnchor : public NSView {
public:
    // The object the menu's items are aimed at.
    class MenuTarget;

    explicit MenuAnchor(QWidget* parent = nullptr);
    ~MenuAnchor() override;

    ColorModel selection = ColorModel::hex;
    std::function<void(ColorModel)> onSelect;

    std::string accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
    static const char* accessibilityLabel() { return "Color model"; }
    // Opens the menu; true (handled).
    bool accessibilityPerformPress();

    // A new menu of the models, aimed at this anchor.
    std::shared_ptr<NSMenu> makeMenu() const;
    // Pops the menu up with its top-left corner at the anchor's.
    void showMenu();
    // The menu's action: the item's tag names the model.
    void selectModel(const NSMenuItem& item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::shared_ptr<MenuTarget> target_;
    std::string accessibilityValue_;
};

// The model menu over a binding: its anchor follows the binding when refreshed.
class ColorModelMenu : public QWidget {
public:
    explicit ColorModelMenu(SwiftUI::Binding<ColorModel> selection, QWidget* parent = nullptr);

    MenuAnchor* anchor() const { return anchor_; }
    // Copies the bound model into the anchor (the view's update).
    void refresh();

private:
    SwiftUI::Binding<ColorModel> selection_;
    MenuAnchor* anchor_;
};

} // namespace FigmaColorPicker
