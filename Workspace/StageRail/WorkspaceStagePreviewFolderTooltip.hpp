#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <memory>
#include <string>

namespace Workspace {

// The tooltip's two lines: the display (primary), then the desktop (secondary), 11 pt, on a small plate of the
// regular material, all in the scheme it is drawn in.
class WorkspaceStageFolderTooltipContent final : public QWidget {
public:
    WorkspaceStageFolderTooltipContent(std::string displayName, std::string desktopName, double maximumWidth);
    QSize sizeHint() const override;
    const std::string& displayName() const { return displayName_; }
    const std::string& desktopName() const { return desktopName_; }
    SwiftUI::ColorScheme colorScheme() const;
    static QColor regularMaterialColor(SwiftUI::ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string displayName_;
    std::string desktopName_;
    double maximumWidth_;
};

// Names a folder's display and desktop next to the pointer in a child panel of the folder's window. The anchor
// sits behind the folder and never takes pointer input; it owns the panel while the tooltip shows.
class WorkspaceStagePreviewFolderTooltip final : public NSView {
public:
    explicit WorkspaceStagePreviewFolderTooltip(QWidget* parent = nullptr);
    ~WorkspaceStagePreviewFolderTooltip() override;

    // `pointerLocation` in bottom-left screen coordinates. Shows nothing (and hides a shown panel) unless the
    // anchor is visible in a visible window and the pointer is over it.
    void show(const std::string& displayName, const std::string& desktopName, CGPoint pointerLocation);
    void hide();
    // The presented state of the grid: shows or hides accordingly.
    void update(bool isPresented, const std::string& displayName, const std::string& desktopName,
                CGPoint pointerLocation);

    const std::shared_ptr<NSPanel>& panel() const { return panel_; }

    // Where a panel of `size` goes for a pointer at `pointer` within the area `bounds` (already inset).
    static CGPoint panelOrigin(CGPoint pointer, CGSize size, CGRect bounds);

    void viewWillMoveToWindow(NSWindow* newWindow) override;

private:
    std::shared_ptr<NSPanel> panel_;
};

} // namespace Workspace
