#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <memory>

namespace FigmaColorPicker {
class ColorPickerPopover;
}

namespace Deskloom {

class ColorPickerCheckerBoard;

// A square colour swatch over a checkerboard that opens the colour picker in a popover below it; a click toggles
// the popover. Disabled, it is drawn at 40 % and takes no clicks. Main thread only.
class ColorPickerButton final : public NSView {
public:
    ColorPickerButton(SwiftUI::Binding<NSColor> selection, double size, QWidget* parent = nullptr);

    bool isPresented() const { return *isPresented_; }
    // The button's action.
    void toggle();
    // The opacity it is drawn with: 1 enabled, 0.4 disabled.
    double drawnOpacity() const { return isEnabled() ? 1.0 : 0.4; }
    // The bound colour may have changed.
    void refresh();

    FigmaColorPicker::ColorPickerPopover* popoverAttachment() const { return attachment_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SwiftUI::Binding<NSColor> selection_;
    double size_;
    std::shared_ptr<bool> isPresented_ = std::make_shared<bool>(false);
    FigmaColorPicker::ColorPickerPopover* attachment_ = nullptr;
    bool pressed_ = false;
};

} // namespace Deskloom
