#pragma once

#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasDisplayView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceViewGlide.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace Workspace {

class WorkspaceLayoutFileView;
class WorkspaceStore;
class WorkspaceUnassignedLayoutsView;

// The editor's canvas of one profile: a row per display of the profile, in the order of the connected displays
// (the others after them, by identifier), and under them, while editable, the pool of unassigned layouts. It owns
// the drag: zone frames, the current drag, the context its rows and pool get, and the floating preview. Edits
// reach the profile only through its binding; after each write the canvas redraws from the binding. Main thread.
class WorkspaceDesktopCanvasView final : public QWidget {
public:
    struct Fields {
        SwiftUI::Binding<WorkspaceProfile> profile = SwiftUI::Binding<WorkspaceProfile>::constant({});
        std::optional<Foundation::UUID> selectionID;
        std::vector<WorkspaceDisplaySnapshot> availableDisplays;
        std::shared_ptr<WorkspaceStore> store;
        bool isEditable = false;
        std::function<void(std::optional<Foundation::UUID>)> previewLayout;
        // One undo step for actions that write more than once; see the display row.
        std::function<std::shared_ptr<void>()> beginEditGroup;
    };

    // A drop moves the layouts on this spring (tiles that change place glide, tiles new to a place fade in), and
    // the released preview springs on it onto its tile before it goes.
    static constexpr SwiftUI::Spring dropSpring{0.25, 0.85, 0};
    // How long the preview takes to settle onto the tile.
    static inline const double settleDuration = dropSpring.settlingDuration();
    // When the profile's displays change, the rows and the pool glide to their new places on this spring (new rows
    // fade in on it, rows of displays that left fade out and go).
    static constexpr double displaysSpringResponse = 0.2;
    static constexpr double displaysSpringDampingFraction = 0.85;
    static double displaysSpringProgress(double seconds);
    static double displaysSpringDuration();

    explicit WorkspaceDesktopCanvasView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceDesktopCanvasView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);
    void setDisplayScale(double scale);
    // Redraws from the binding's current value (the canvas does it after its own writes, on the next turn of
    // the event loop).
    void reload();

    // The profile's displays in display order.
    static std::vector<TargetDisplay> sortedDisplays(const WorkspaceProfile& profile,
                                                     const std::vector<WorkspaceDisplaySnapshot>& availableDisplays);
    static std::map<Foundation::UUID, WorkspaceNumberedBinding> bindingsByID(const WorkspaceProfile& profile);
    static std::map<Foundation::UUID, Foundation::UUID> bindingIDsByDesktop(const WorkspaceProfile& profile);

    const std::shared_ptr<WorkspaceCanvasDragController>& dragController() const { return controller_; }
    const std::string& coordinateSpace() const { return coordinateSpace_; }
    // The rows in display order, the pool (null while read-only) and the preview (null without a drag).
    std::vector<WorkspaceDesktopCanvasDisplayView*> rows() const;
    WorkspaceDesktopCanvasDisplayView* row(const std::string& displayIdentifier) const;
    WorkspaceUnassignedLayoutsView* pool() const { return pool_.data(); }
    WorkspaceLayoutFileView* dragPreview() const;
    // Where the preview is drawn now: on the pointer while dragging, on its way to the tile while settling.
    CGRect dragPreviewFrame() const;
    // The zones as laid out now.
    WorkspaceCanvasFrames currentFrames();

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleReload();
    WorkspaceCanvasDragContext dragContext();
    void dragChanged(const Foundation::UUID& bindingID, bool onDesktop, const WorkspaceCanvasDragValue& value);
    void dragEnded(const std::optional<WorkspaceCanvasDragValue>& value);
    void refreshDrag();
    void scheduleSettling();
    void settlingFrame();
    // Where each layout tile stands now, in the canvas, by layout.
    std::map<Foundation::UUID, std::pair<QPointer<QWidget>, QRect>> layoutTilePlaces();
    // After the redraw that follows a drop: the layouts move to their new places on the drop spring.
    void animateDrop();
    void reportFrames();
    void placePreview();
    // Moves the widgets from where they stood to where the layout put them; `appeared` fade in, `leaving` fade out
    // and go.
    void glideRows(const WorkspaceViewPlaces& before, const std::vector<QWidget*>& appeared,
                   const std::vector<QWidget*>& leaving);
    void stopGliding();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    double displayScale_ = 2;
    std::string coordinateSpace_;
    std::shared_ptr<WorkspaceCanvasDragController> controller_;
    QVBoxLayout* column_ = nullptr;
    std::map<std::string, QPointer<WorkspaceDesktopCanvasDisplayView>> rows_;
    std::vector<std::string> rowOrder_;
    QPointer<WorkspaceUnassignedLayoutsView> pool_;
    QPointer<WorkspaceLayoutFileView> preview_;
    std::optional<Foundation::UUID> shownDragBindingID_;
    std::optional<WorkspaceCanvasDropTarget> shownDragTarget_;
    std::vector<Foundation::UUID> shownBindingIDs_;
    std::shared_ptr<WorkspaceCanvasDrag> settling_;
    // The preview's frame when the drag was released, and its way from there onto the tile.
    CGRect settleFrom_{};
    SwiftUI::MotionValue settleMotion_;
    SwiftUI::MotionTicker settleTicker_{[this](double now) { return settleMotion_.isMoving(now); },
                                        [this] { settlingFrame(); }};
    // The tiles' places before a drop that changed the profile, until the redraw after it.
    std::optional<std::map<Foundation::UUID, std::pair<QPointer<QWidget>, QRect>>> dropPlaces_;
    std::vector<std::uint64_t> dropMotions_;
    bool reloadScheduled_ = false;
    std::optional<std::vector<TargetDisplay>> shownDisplays_;
    std::vector<std::uint64_t> glides_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
