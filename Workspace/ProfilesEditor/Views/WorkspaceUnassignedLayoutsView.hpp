#pragma once

#include "Workspace/ProfilesEditor/WorkspaceCanvasDragController.hpp"
#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QToolButton;

namespace Workspace {

class WorkspaceLayoutFileView;
class WorkspaceLayoutSelectionView;
class WorkspaceStore;

// The pool of the profile's unassigned layouts under the canvas rows: their tiles in profile order, dragged onto
// desktops or to another place in the pool, selected together with a rubber band, each with the layout menu;
// the whole area takes drops and is marked while a drag targets it. "Add Layouts" opens the add-layouts sheet for
// several desktops. It changes only the profile behind its binding. Main thread.
class WorkspaceUnassignedLayoutsView final : public QWidget {
public:
    struct Fields {
        SwiftUI::Binding<WorkspaceProfile> profile = SwiftUI::Binding<WorkspaceProfile>::constant({});
        std::optional<Foundation::UUID> selectionID;
        std::shared_ptr<WorkspaceStore> store;
        WorkspaceCanvasDragContext dragContext;
        std::function<void(std::optional<Foundation::UUID>)> previewLayout;
    };

    static constexpr double tileWidth = 80;
    static constexpr double tileSpacing = 8;
    static constexpr double minimumAreaHeight = 104;

    explicit WorkspaceUnassignedLayoutsView(Fields fields, QWidget* parent = nullptr);
    ~WorkspaceUnassignedLayoutsView() override;

    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }
    void setColorScheme(SwiftUI::ColorScheme scheme);

    // The layouts shown, in profile order.
    std::vector<WorkspaceBinding> poolEntries() const;
    bool isPoolTargeted() const;
    // The last entry that is not being dragged.
    std::optional<Foundation::UUID> trailingAnchor() const;
    // Which insertion marker a tile shows now.
    bool showsLeadingMarker(const Foundation::UUID& layoutID) const;
    bool showsTrailingMarker(const Foundation::UUID& layoutID) const;

    const std::set<Foundation::UUID>& selectedBindingIDs() const { return *selectedBindingIDs_; }
    bool isAddingLayouts() const { return isAddingLayouts_; }
    // The menu of a tile: the whole rubber-band selection when it holds the tile, else the tile alone.
    std::shared_ptr<WorkspaceLayoutContextMenu> contextMenu(const Foundation::UUID& layoutID) const;

    // MARK: Actions
    void addLayoutsTapped();
    void tileClicked(const Foundation::UUID& layoutID);

    // MARK: Parts
    WorkspaceLayoutFileView* tile(const Foundation::UUID& layoutID) const;
    QToolButton* addLayoutsButton() const { return addLayoutsButton_; }
    QWidget* area() const { return area_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    WorkspaceLayoutSelectionView* selectionView() const { return selectionView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void layOutTiles();

    Fields fields_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    bool isAddingLayouts_ = false;
    std::shared_ptr<std::set<Foundation::UUID>> selectedBindingIDs_ = std::make_shared<std::set<Foundation::UUID>>();
    QToolButton* addLayoutsButton_ = nullptr;
    QWidget* area_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    WorkspaceLayoutSelectionView* selectionView_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<Foundation::UUID> tileOrder_;
    std::map<Foundation::UUID, QPointer<WorkspaceLayoutFileView>> tiles_;
};

} // namespace Workspace
