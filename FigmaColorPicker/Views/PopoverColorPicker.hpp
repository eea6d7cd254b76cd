#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace FigmaColorPicker {

class PickerContentView;

// The picker popover attached to a view (`View.colorPickerPopover`): shown while the caller's flag is true,
// never detachable, its arrow on the given edge (any when none). Closing it sets the flag back to false. The
// caller owns the flag and calls `update` after changing it or the colour.
class ColorPickerPopover : public QObject {
public:
    ColorPickerPopover(NSView* view, SwiftUI::Binding<bool> isPresented, SwiftUI::Binding<NSColor> color,
                       std::optional<NSRectEdge> arrowEdge);
    ~ColorPickerPopover() override;

    void update();
    const std::shared_ptr<NSPopover>& popover() const { return popover_; }
    // The shown picker; null while closed.
    PickerContentView* content() const { return content_; }

private:
    void show();

    QPointer<NSView> view_;
    SwiftUI::Binding<bool> isPresented_;
    SwiftUI::Binding<NSColor> color_;
    std::optional<NSRectEdge> arrowEdge_;
    std::shared_ptr<NSPopover> popover_;
    QPointer<PickerContentView> content_;
};

// Attaches the picker popover to `view` (the popover goes with the view).
ColorPickerPopover* colorPickerPopover(NSView* view, SwiftUI::Binding<bool> isPresented,
                                       SwiftUI::Binding<NSColor> color, std::optional<NSRectEdge> arrowEdge);

// A swatch button ("Choose color") that toggles the picker popover below it.
class PopoverColorPicker : public NSView {
public:
    explicit PopoverColorPicker(SwiftUI::Binding<NSColor> selection, QWidget* parent = nullptr);

    bool isPresented() const { return *isPresented_; }
    ColorPickerPopover* attachment() const { return attachment_; }
    // The bound colour may have changed: the swatch and an open picker follow it.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SwiftUI::Binding<NSColor> selection_;
    std::shared_ptr<bool> isPresented_ = std::make_shared<bool>(false);
    ColorPickerPopover* attachment_ = nullptr;
};

} // namespace FigmaColorPicker
