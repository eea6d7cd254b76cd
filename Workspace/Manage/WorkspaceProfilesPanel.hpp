#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowResponding.hpp"

#include <memory>
#include <optional>
#include <string>

namespace Workspace {

class WorkspaceProfilesViewModel;

// The Manage Workspaces panel. It always takes the keys and draws as active, and routes Escape, the undo and redo
// keys and menu items, and closing to its view model, so that unsaved edits are never dropped silently. While open
// it keeps itself alive, as the window system retains a window on screen. Main thread only.
class WorkspaceProfilesPanel final : public NSPanel, public NSWindowResponding {
public:
    WorkspaceProfilesPanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);

    std::shared_ptr<WorkspaceProfilesViewModel> viewModel() const { return viewModel_.lock(); }
    void setViewModel(const std::shared_ptr<WorkspaceProfilesViewModel>& model) { viewModel_ = model; }

    bool canBecomeKeyWindow() const override;
    bool canBecomeMainWindow() const override;
    bool _hasActiveAppearance() const override;
    // Escape: `performClose:`, which comes to `close`.
    void cancelOperation() override;
    // ⌘Z and ⇧⌘Z outside a text view: the model's undo and redo.
    bool performKeyEquivalent(const NSEvent& event) override;
    // "undo:" and "redo:" of the Edit menu.
    bool performWindowAction(const std::string& selectorName) override;
    std::optional<bool> validateMenuItem(const NSMenuItem& item) override;
    // Asks the model to settle unsaved edits first; closes at once without a model.
    void close() override;

    void undo();
    void redo();
    // The inherited close, without a prompt: the panel goes and its content (and with it the model) is released.
    void closeDiscardingContent();
    // Keeps the panel alive until it is closed.
    void retainWhileOpen();

private:
    std::weak_ptr<WorkspaceProfilesViewModel> viewModel_;
    std::shared_ptr<WorkspaceProfilesPanel> retainedWhileOpen_;
};

} // namespace Workspace
