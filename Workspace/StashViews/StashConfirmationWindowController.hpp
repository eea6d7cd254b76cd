#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Workspace/Stash/StashExecutionOptions.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Workspace {

class WorkspaceStore;

// The floating panel of the stash confirmation: always drawn active, key for the note field, never main; Escape
// that no control takes cancels.
class StashConfirmationPanel final : public NSPanel {
public:
    StashConfirmationPanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);

    std::function<void()> onCancel;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }
    void cancelOperation() override;
};

// Places a panel of `size` in the middle of the visible frame of the screen under the mouse, else the main
// screen, else the first; with no screen, of 1200 × 800 at the origin. On whole points, halves away from zero.
CGPoint stashPanelCentredOrigin(CGSize size);

// The one owner of the stash confirmation panel: shows it for a store, and on confirmation closes it and runs the
// stash, reporting what went wrong in a toast. Main thread.
class StashConfirmationWindowController final : public NSWindowDelegate,
                                                public std::enable_shared_from_this<StashConfirmationWindowController> {
public:
    static constexpr const char* panelIdentifier = "Vantrel Workspace Stash Confirmation";

    static const std::shared_ptr<StashConfirmationWindowController>& shared();

    // How a confirmed stash runs; the stasher inside the restorer's stash guard unless a test says otherwise.
    using StashRunner = std::function<Concurrency::Task<WorkspaceStashResult>(std::shared_ptr<WorkspaceStasher>,
                                                                              StashExecutionOptions)>;

    void show(const std::shared_ptr<WorkspaceStore>& store);
    // Closes the panel when there is one, as its close button does.
    void close();
    // Runs one stash; every failure is reported here (the stasher's own cancellation silently).
    Concurrency::Task<void> executeStash(std::shared_ptr<WorkspaceStore> store, StashExecutionOptions options);

    void windowWillClose(const Foundation::Notification& notification) override;

    const std::shared_ptr<StashConfirmationPanel>& panel() const { return panel_; }
    const std::optional<Concurrency::TaskHandle<void>>& stashTask() const { return stashTask_; }
    void setStashRunner(StashRunner runner) { runner_ = std::move(runner); }

private:
    void confirmStash(const std::shared_ptr<WorkspaceStore>& store, StashExecutionOptions options);

    std::shared_ptr<StashConfirmationPanel> panel_;
    std::optional<Concurrency::TaskHandle<void>> stashTask_;
    StashRunner runner_;
};

} // namespace Workspace
