#pragma once

#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <memory>
#include <optional>
#include <string>

// The cell of a button: an object of a registered class ("NSButtonCell", or for a title-bar button
// "_NSThemeWidgetCell" / "_NSThemeZoomWidgetCell"), so code can look its methods up and give it another class.
struct NSButtonCellObject : objc_object {
    // The title-bar button it draws, if it is one.
    std::optional<NSWindowButton> windowButton;
};

// A push button. Clicks (press and release inside, while enabled) send its action to its target. A title-bar
// button draws its coloured disc, and its glyph while highlighted or hovered (also when transparent); what the
// glyph is and whether hovering shows it are asked of its cell's class at each draw ("widgetType",
// "_hasRolloverAppearance"), so a class made at run time changes them.
class NSButton : public NSView {
public:
    explicit NSButton(QWidget* parent = nullptr);

    const std::shared_ptr<NSButtonCellObject>& cell() const { return cell_; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    bool isTransparent() const { return transparent_; }
    void setTransparent(bool transparent);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    std::shared_ptr<NSObject> target() const { return target_.lock(); }
    // Held weakly.
    void setTarget(const std::shared_ptr<NSObject>& target) { target_ = target; }
    SEL action() const { return action_; }
    void setAction(SEL action) { action_ = action; }
    // Sends the action as a click does; false when nothing took it.
    bool performClick();

    // What the cell's class answers now: the glyph drawn (its widget type), and whether hovering shows it.
    std::optional<std::int64_t> drawnWidgetType() const;
    bool showsRollover() const;
    bool isPointerInside() const { return pointerInside_; }

    QSize sizeHint() const override;

    // MARK: Title-bar buttons

    // `standardWindowButton:forStyleMask:`: a button as a window of that style shows it (null for a kind the
    // style has no button for).
    static NSButton* standardWindowButton(NSWindowButton kind, NSWindowStyleMask styleMask);
    // Names a title-bar button for screen readers after its kind and the glyph its cell draws now (a zoom button
    // showing the full-screen glyph is the full-screen button); call again once the cell's class changed.
    void nameAfterWindowButtonKind();
    // The class names of the title-bar cells (tests name the zoom one differently, as another system would).
    static void setZoomCellClassName(const std::string& name);
    static std::string zoomCellClassName();
    // Registers the title-bar cell classes as the system has them (again, after a test changed them).
    static void registerThemeCellClasses();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::shared_ptr<NSButtonCellObject> cell_;
    bool bordered_ = true;
    bool transparent_ = false;
    bool highlighted_ = false;
    bool pressed_ = false;
    bool pointerInside_ = false;
    std::weak_ptr<NSObject> target_;
    SEL action_ = nullptr;
};
