#pragma once

#include "Workspace/Manage/WorkspaceProfilesSidebarActionHandling.hpp"
#include "Workspace/Stash/StashedWorkspace.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Utils {
template <class Element> class ReorderableStack;
}

namespace Workspace {

class WorkspaceProfileListRow;
class WorkspaceStashedSidebarRow;

// The left column of the Manage Workspaces window: "Workspace profiles" with a button that creates one, the
// profiles in the store's order (reordered by dragging, written back through `profiles`), the stash row while
// there is a stash, and the host's entries pinned below the list. Selecting a profile goes through the binding;
// every other command goes to `actions`. It keeps no state of its own: `reload` shows its inputs again. Main
// thread.
class WorkspaceProfilesSidebar final : public QWidget {
public:
    using Profiles = SwiftUI::Binding<std::vector<WorkspaceProfile>>;
    using SelectedProfileID = SwiftUI::Binding<std::optional<Foundation::UUID>>;
    // The header's "plus" is drawn in the headline font.
    static constexpr int headlineSymbolSize = 13;

    WorkspaceProfilesSidebar(Profiles profiles, SelectedProfileID selectedProfileID,
                             std::optional<StashedWorkspace> stashedWorkspace, bool isStashSelected,
                             std::shared_ptr<WorkspaceProfilesSidebarActionHandling> actions,
                             std::unique_ptr<QWidget> preferenceFooter, QWidget* parent = nullptr);
    ~WorkspaceProfilesSidebar() override;

    // Takes the stash inputs and reads the bindings again.
    void reload(std::optional<StashedWorkspace> stashedWorkspace, bool isStashSelected);
    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }

    // The profile rows in the order shown.
    std::vector<WorkspaceProfileListRow*> profileRows() const;
    WorkspaceStashedSidebarRow* stashRow() const;
    QWidget* preferenceFooter() const { return footer_; }
    QPushButton* createButton() const { return createButton_; }
    Utils::ReorderableStack<Foundation::UUID>* profileStack() const { return stack_; }

private:
    std::vector<Foundation::UUID> profileIDs() const;
    void setProfileOrder(const std::vector<Foundation::UUID>& order);
    WorkspaceProfileListRow* makeRow(const Foundation::UUID& id);
    void refreshRows();

    Profiles profiles_;
    SelectedProfileID selectedProfileID_;
    std::optional<StashedWorkspace> stashedWorkspace_;
    bool isStashSelected_ = false;
    std::shared_ptr<WorkspaceProfilesSidebarActionHandling> actions_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
    QPushButton* createButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Utils::ReorderableStack<Foundation::UUID>* stack_ = nullptr;
    QWidget* stashHolder_ = nullptr;
    QPointer<WorkspaceStashedSidebarRow> stashRow_;
    QPointer<QWidget> footer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
