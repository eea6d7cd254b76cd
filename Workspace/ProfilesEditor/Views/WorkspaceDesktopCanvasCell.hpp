#pragma once

#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QMarginsF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class NSImage;

namespace Workspace {

class WorkspaceLayoutFileView;

// One desktop of a display as a card with a label under it: the wallpaper the system shows on that display (or
// the default picture) with the desktop's layout tile in its middle, or an add-layouts button on an empty desktop
// while the pointer is over the cell; a ring when the desktop is selected or is the drop target, and a remove
// control at the top-left corner on hover. The cell edits nothing itself: edits go through its actions, the drag
// context and the tile's context menu. Main thread.
class WorkspaceDesktopCanvasCell final : public QWidget {
public:
    struct Fields {
        long long number = 1;
        bool isFullScreen = false;
        bool showsFullScreenNumber = false;
        CGSize displaySize{};
        std::optional<std::string> displayIdentifier;
        std::optional<WorkspaceBinding> binding;
        // Carried for the host; the cell does not draw it.
        long long layoutNumber = 0;
        bool isLowGrayscale = false;
        bool isLayoutSelected = false;
        bool isDesktopSelected = false;
        bool canRemove = false;
        std::function<void()> selectLayout;
        std::function<void()> remove;
        std::optional<Foundation::UUID> desktopID;
        std::optional<WorkspaceCanvasDragContext> dragContext;
        std::optional<SwiftUI::Binding<WorkspaceProfile>> profile;
        std::function<void()> addLayouts;
        std::function<void()> updateLayout;
        std::optional<Foundation::UUID> flashTrigger;
    };

    // The card's side lengths and the label's gap, in points.
    static constexpr double labelSpacing = 8;
    static constexpr double addButtonSide = 54;
    static constexpr double removeButtonSide = 22;
    // What follows the pointer entering or leaving the cell moves on `hoverSpring` (the add button comes and goes
    // on it); the add button's own brightening on `addButtonSpring`, the remove control on `removeControlSpring`.
    static constexpr SwiftUI::Spring hoverSpring{0.2, 1, 0};
    static constexpr SwiftUI::Spring addButtonSpring{0.25, 1, 0};
    static constexpr SwiftUI::Spring removeControlSpring{0.08, 1, 0};
    // The whole flash, and when its peak comes after the trigger changed.
    static constexpr double flashDuration = 0.98;
    static constexpr double flashPeakTime = 0.53;

    explicit WorkspaceDesktopCanvasCell(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceDesktopCanvasCell() override;

    // Replaces the host's fields; the view-local state stays. A changed picture input reloads the picture, a
    // changed flash trigger plays the flash.
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    // From the surroundings.
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    void setDisplayScale(double scale);
    double displayScale() const { return displayScale_; }

    // The card for a display of that size: 104 high (144 for a portrait display) at the display's aspect ratio;
    // 156 × 104 for a size that is empty or not finite.
    static CGSize thumbnailSize(CGSize displaySize);
    CGSize cardSize() const { return thumbnailSize(fields_.displaySize); }
    // "Desktop 3", "Full Screen", "Full Screen 2".
    std::string labelText() const;
    bool isEmptyDesktop() const;
    bool isDropTarget() const;
    bool showsAddButton() const;
    bool showsRing() const { return fields_.isDesktopSelected || isDropTarget(); }
    // 1 while the pointer is over the add button itself, else 0.66.
    double addButtonOpacity() const { return hoverAddButton_ ? 1 : 0.66; }
    // The add button's opacity as drawn now: its presence (fading in and out with the hover) times its own
    // opacity on the way to `addButtonOpacity`.
    double shownAddButtonOpacity() const;
    // The remove control is there (with `canRemove`) but shows only while the pointer is over the cell.
    bool hasRemoveControl() const { return fields_.canRemove; }
    double removeControlOpacity() const { return isHovered_ ? 1 : 0; }
    // As drawn now, on its way to `removeControlOpacity`.
    double shownRemoveControlOpacity() const;
    bool isHovered() const { return isHovered_; }
    bool isHoveringAddButton() const { return hoverAddButton_; }
    // The tile's flash value now (0 when no flash plays), on the continuous clock.
    double flashValue() const;
    static double flashValue(double secondsSinceTrigger, bool peak);

    const std::shared_ptr<NSImage>& wallpaper() const { return wallpaper_; }
    const std::shared_ptr<NSImage>& defaultWallpaper() const { return defaultWallpaper_; }
    // Reads the picture of the display's current desktop again (falls back to the default picture).
    void reloadWallpaper();

    // Geometry within the cell, in points. The cell's widget reaches beyond the stack of card and label by
    // `overhang`, so that the remove control standing out of the card's top-left corner and the ring around it
    // are drawn whole; a host lays the stack out (`stackRect`) and lets the widget overhang it. The card stands
    // in the stack's middle; the label under it is as wide as the stack, which is as wide as the card or, when
    // the label's text is wider (a tall, narrow display), as the text.
    static QMarginsF overhang() { return {6, 6, 2, 0}; }
    QRectF stackRect() const;
    QRectF cardRect() const;
    QRectF labelRect() const;
    // The font of the label.
    static QFont labelFont();
    QRectF addButtonRect() const;
    QRectF removeButtonRect() const;
    // The tile's context menu (with a drag context and a profile), else null.
    std::shared_ptr<WorkspaceLayoutContextMenu> contextMenu() const;
    // The tile, or null on an empty desktop.
    WorkspaceLayoutFileView* tileView() const { return tile_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The colour of the selection ring: the accent colour a tenth of the way to white.
    static QColor selectionRingColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyFields();
    void placeChildren();
    void setHovered(bool hovered);
    void setHoverAddButton(bool hovered);
    void startFlash();
    void scheduleFlashFrame();
    QImage pictureImage() const;
    void observeReloadTriggers();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    double displayScale_ = 2;
    bool isHovered_ = false;
    std::shared_ptr<NSImage> wallpaper_;
    std::shared_ptr<NSImage> defaultWallpaper_;
    bool hoverAddButton_ = false;
    bool hasAppeared_ = false;
    enum class PressedControl { none, addButton, removeButton };
    PressedControl pressed_ = PressedControl::none;
    WorkspaceLayoutFileView* tile_ = nullptr;
    // Reports the stack's frame (not the overhang) as the desktop's drop zone.
    QWidget* frameReporter_ = nullptr;
    // Presence of the add button (0 gone, 1 shown), its own opacity, and the remove control's opacity.
    SwiftUI::MotionValue addButtonPresence_{0};
    SwiftUI::MotionValue addButtonHover_{0.66};
    SwiftUI::MotionValue removeControlMotion_{0};
    SwiftUI::MotionTicker hoverTicker_{[this](double now) {
                                           return addButtonPresence_.isMoving(now) || addButtonHover_.isMoving(now) ||
                                                  removeControlMotion_.isMoving(now);
                                       },
                                       [this] { update(); }};
    std::optional<Concurrency::Instant> flashStart_;
    bool flashPeak_ = false;
    bool flashFrameScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::pair<Foundation::NotificationCenter*, Foundation::NotificationCenter::ObserverToken>> observers_;
};

} // namespace Workspace
