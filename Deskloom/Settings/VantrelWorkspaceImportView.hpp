#pragma once

#include "Deskloom/Settings/SettingsPageSupport.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImport.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace Workspace {
class WorkspaceStore;
}

namespace Deskloom {

// The Manage Workspaces window's empty-state action: offers to copy in the companion's saved workspaces while the
// store has none, and reports a refused import in an alert. The offer is looked for again whenever the view comes
// on screen and whenever the application becomes active. Main thread only.
class VantrelWorkspaceImportView final : public NSView {
public:
    explicit VantrelWorkspaceImportView(std::shared_ptr<Workspace::WorkspaceStore> store, QWidget* parent = nullptr);
    ~VantrelWorkspaceImportView() override;

    const std::optional<VantrelWorkspaceImport>& workspaceImport() const { return workspaceImport_; }
    const std::optional<std::string>& importError() const { return importError_; }

    void refreshImportOffer();
    // Nothing while the store holds a profile. A refusal sets `importError` and shows the alert.
    void importWorkspaces(const VantrelWorkspaceImport& workspaceImport);

    // MARK: Widgets (for tests)
    QLabel* countLabel() const { return count_; }
    QPushButton* importButton() const { return button_; }
    // Whether the offer is shown.
    bool showsOffer() const;

    void viewDidMoveToWindow() override;

private:
    void update();
    void setImportError(std::optional<std::string> error);

    std::shared_ptr<Workspace::WorkspaceStore> store_;
    std::optional<VantrelWorkspaceImport> workspaceImport_;
    std::optional<std::string> importError_;
    QWidget* offer_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* button_ = nullptr;
    Combine::AnyCancellable profilesObservation_;
    SettingsActivationObserver activation_;
    SettingsScreenPresence presence_;
    Concurrency::TaskHandle<void> alertTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Deskloom
