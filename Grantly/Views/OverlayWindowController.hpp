#pragma once

#include "Grantly/Assistant/GrantlyHostApp.hpp"
#include "Grantly/Assistant/GrantlyPanel.hpp"
#include "Grantly/Assistant/OverlayGeometry.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QColor>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Grantly {

// The card's panel: it never takes the keys nor becomes main, so System Settings stays the active application.
class PassiveOverlayPanel final : public NSPanel {
public:
    using NSPanel::NSPanel;
    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }
};

// The colours the card draws in one appearance.
struct OverlayCardLook {
    QColor material;       // the popover material, always active
    QColor tint;           // the window background at 0.78
    QColor border;         // the separator at 0.18, half a point wide
    QColor backHolder;     // the control background at 0.95
    QColor backSymbol;     // the label colour at 0.72
    QColor arrow;          // calibrated red 0.15, green 0.54, blue 0.98
    QColor instruction;    // the label colour at 0.82
    static OverlayCardLook forAppearance(bool dark);
};

// The row's colours in one appearance.
struct DragRowLook {
    QColor fill;
    QColor border;
    static DragRowLook forAppearance(bool dark);
};

// The row with the application's icon and name. Pressing it drags the application's bundle out of the card as a
// file URL; the row is hidden while the drag runs.
class AppDragSourceView final : public NSView, public NSDraggingSource, public NSPasteboardItemDataProvider {
public:
    explicit AppDragSourceView(GrantlyHostApp hostApp, QWidget* parent = nullptr);
    ~AppDragSourceView() override;

    const GrantlyHostApp& hostApp() const { return hostApp_; }
    NSView* rowView() const { return rowView_; }
    NSView* iconChrome() const { return iconChrome_; }
    QString label() const;
    // Recolours the row for the view's effective appearance.
    void applyAppearanceColors();
    // The row drawn over its bounds, ignoring opacity.
    std::shared_ptr<NSImage> dragImage();

    bool acceptsFirstMouse() const override { return true; }
    NSDragOperation draggingSessionSourceOperationMask(NSDraggingSession& session, NSDraggingContext context) override;
    void draggingSessionWillBeginAtPoint(NSDraggingSession& session, CGPoint screenPoint) override;
    void draggingSessionEndedAtPoint(NSDraggingSession& session, CGPoint screenPoint, NSDragOperation operation) override;
    void pasteboardItemProvideDataForType(NSPasteboardItem& item, const NSPasteboardType& type) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    GrantlyHostApp hostApp_;
    NSView* rowView_;
    NSView* iconChrome_;
    NSView* iconView_;
    NSView* label_;
    std::optional<bool> appliedDark_;
};

// The card: back button, arrow, instruction and the drag row, on the popover material.
class OverlayContentView final : public NSView {
public:
    OverlayContentView(QRectF frame, std::function<void()> onBack, QWidget* parent = nullptr);

    // Where each element sits (top-left origin), as the card's constraints place them.
    static constexpr QRectF cardRect{0, 0, 530, 109};
    static constexpr QRectF backHolderRect{18, 52, 32, 32};
    static constexpr QRectF backButtonRect{27, 61, 14, 14};
    static constexpr QRectF arrowRect{35, 10, 28, 28};
    static constexpr QRectF dragRowRect{64, 47, 445, 43};
    static constexpr double instructionLeading = 73;
    static constexpr double instructionTrailing = 22;

    void buildLayout(const GrantlyHostApp& hostApp, GrantlyPanel panel);
    // The back button's action.
    void backPressed();

    QString instruction() const { return instruction_; }
    AppDragSourceView* dragRow() const { return dragRow_; }
    NSView* backButton() const { return backButton_; }
    // The instruction's frame: after the arrow, centred on it, up to the trailing margin.
    QRectF instructionRect() const;
    OverlayCardLook look() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> onBack_;
    QString instruction_;
    AppDragSourceView* dragRow_ = nullptr;
    NSView* backButton_ = nullptr;
};

// "Drag <name> to the list above to allow <pane>", from the assistant's own resource bundle; the English text when
// the bundle is missing.
std::string instructionText(const GrantlyHostApp& hostApp, GrantlyPanel panel);
// The same from a given resource bundle (nothing: the English text).
std::string instructionText(const GrantlyHostApp& hostApp, GrantlyPanel panel,
                            const std::optional<Foundation::Bundle>& resources);
// Where the assistant's resource bundle is found: the main bundle's resources, the resources of the bundle holding
// the assistant's code, then the main bundle's own folder.
std::optional<Foundation::Bundle> grantlyResourceBundle();

// Owns the card's panel: its first showing (flying in along an arc from a source rectangle when one is given),
// hiding and closing.
class OverlayWindowController {
public:
    OverlayWindowController(const GrantlyHostApp& hostApp, GrantlyPanel panel, std::function<void()> onBack);
    ~OverlayWindowController();
    OverlayWindowController(const OverlayWindowController&) = delete;
    OverlayWindowController& operator=(const OverlayWindowController&) = delete;

    const std::shared_ptr<PassiveOverlayPanel>& window() const { return window_; }
    OverlayContentView* contentView() const { return content_; }

    // The first showing at the placement below the settings window.
    void present(std::optional<CGRect> sourceFrame, CGRect settingsFrame, CGRect visibleFrame);
    void stepLaunchAnimation();
    // Stops the launch and orders the panel out; it keeps its frame for the next showing.
    void hide();
    // Stops the launch and closes the panel.
    void close();

    static CGPoint overlayOrigin(CGRect settingsFrame, CGRect visibleFrame) {
        return OverlayGeometry::overlayOrigin(settingsFrame, visibleFrame);
    }
    static CGRect launchFrame(CGRect from, CGRect to, double progress) {
        return OverlayGeometry::launchFrame(from, to, progress);
    }

    bool isAnimatingLaunch() const { return isAnimatingLaunch_; }
    CGRect launchFromFrame() const { return launchFromFrame_; }
    CGRect launchToFrame() const { return launchToFrame_; }
    void setLaunchToFrame(CGRect frame) { launchToFrame_ = frame; }
    double launchStartTime() const { return launchStartTime_; }
    // Whether a display link drives the launch now.
    bool hasDisplayLink() const { return launchDisplayLink_ != nullptr; }

private:
    void invalidateDisplayLink();

    std::shared_ptr<PassiveOverlayPanel> window_;
    OverlayContentView* content_ = nullptr;
    std::unique_ptr<CADisplayLink> launchDisplayLink_;
    double launchStartTime_ = 0;
    CGRect launchFromFrame_{};
    CGRect launchToFrame_{};
    bool isAnimatingLaunch_ = false;
};

} // namespace Grantly
