#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Workspace {

// Marks a tile inside a selection view's content as selectable under `layoutID` (none: not selectable).
void setWorkspaceLayoutSelectionFrame(QWidget* tile, const std::optional<Foundation::UUID>& layoutID);

// A container that selects layout tiles by dragging a rectangle over the empty space between them. A drag that
// starts on a tile is the tile's; a band replaces the selection with every marked tile it touches (a partial
// overlap is enough) and writes it only when it changes. Main thread.
class WorkspaceLayoutSelectionView final : public QWidget {
public:
    static constexpr double minimumDistance = 3;

    WorkspaceLayoutSelectionView(std::vector<Foundation::UUID> layoutIDs,
                                 SwiftUI::Binding<std::set<Foundation::UUID>> selectedIDs, QWidget* parent = nullptr);

    // The content fills the container; the container takes it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The selectable layouts changed: the selection and the known frames keep only those.
    void setLayoutIDs(std::vector<Foundation::UUID> layoutIDs);
    const std::vector<Foundation::UUID>& layoutIDs() const { return layoutIDs_; }

    // The band being drawn, in the container's coordinates; none while idle.
    std::optional<QRectF> selectionRect() const;
    // The marked tiles' frames as last collected.
    const std::map<Foundation::UUID, QRectF>& layoutFrames() const { return layoutFrames_; }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class BandLayer;

    void collectFrames();
    void prune();
    void updateSelection(QPointF location);
    void handlePress(QPointF location);
    bool handleMove(QPointF location, bool buttonDown);
    bool handleRelease(QPointF location);

    std::vector<Foundation::UUID> layoutIDs_;
    SwiftUI::Binding<std::set<Foundation::UUID>> selectedIDs_;
    QWidget* content_ = nullptr;
    // In front of the content: the band is drawn over the tiles, and takes no pointer.
    BandLayer* bandLayer_ = nullptr;
    std::map<Foundation::UUID, QRectF> layoutFrames_;
    std::optional<QPointF> pressLocation_;
    std::optional<QPointF> selectionStart_;
    std::optional<QPointF> selectionEnd_;
    // A press that began on a tile: the gesture is the tile's.
    bool pressOnTile_ = false;
};

} // namespace Workspace
