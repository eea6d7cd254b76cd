#pragma once

#include "Platform/AppKit/Views/NSButton.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Utils {

enum class WindowControlType { close, miniaturize, zoom, enterFullScreen, exitFullScreen };

// The title-bar button a control type asks for, and the widget type forced on a zoom-type cell.
NSWindowButton windowButtonKind(WindowControlType type);
std::optional<std::int64_t> forcedWidgetType(WindowControlType type);

// The target of a traffic-light button: it keeps the action it was made with.
class TrafficLightCoordinator final : public NSObject {
public:
    explicit TrafficLightCoordinator(std::function<void()> buttonAction);
    // `triggerButtonAction:`.
    void triggerButtonAction();

private:
    std::function<void()> buttonAction_;
};

// Makes the system's own title-bar button of a kind: its zoom-type cell shows the forced glyph and no cell
// hovers (both through classes made at run time, once per name and process). Without a standard button, a plain
// one with no target.
NSButton* makeTrafficLightButton(WindowControlType type, bool isEnabled, bool isHighlighted,
                                 const std::shared_ptr<TrafficLightCoordinator>& coordinator);
// Each step checks the cell's class, method and type encoding first and otherwise leaves the cell alone.
void applyZoomGlyphOverride(NSButton& button, WindowControlType type);
void applyHoverSuppression(NSButton& button);

// One of the system's window buttons outside a title bar, `size` points square, centred; it runs `action` on a
// click. It takes no clicks while disabled; a change of type makes a new button (with the action given then).
class WindowControlButton final : public QWidget {
public:
    WindowControlButton(double size, bool isHighlighted, bool isEnabled, WindowControlType type,
                        std::function<void()> action, QWidget* parent = nullptr);

    // A later evaluation: enabled and highlighted are refreshed; the action only with a new type.
    void update(bool isHighlighted, bool isEnabled, WindowControlType type, std::function<void()> action);
    NSButton* button() const { return button_; }
    WindowControlType type() const { return type_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void makeButton(std::function<void()> action);
    void placeButton();

    double size_;
    bool isHighlighted_;
    bool isEnabled_;
    WindowControlType type_;
    QPointer<NSButton> button_;
    std::shared_ptr<TrafficLightCoordinator> coordinator_;
};

} // namespace Utils
