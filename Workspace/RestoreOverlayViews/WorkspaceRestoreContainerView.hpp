#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreDismissalState.hpp"

#include <memory>

namespace Workspace {

// A panel's content: the hosting view of its card, filling it, and the card's dismissal state. It runs the iris.
class WorkspaceRestoreContainerView : public NSView {
public:
    WorkspaceRestoreContainerView(NSView* hostingView, std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState);

    NSView* hostingView() const { return hostingView_; }
    const std::shared_ptr<WorkspaceRestoreDismissalState>& dismissalState() const { return dismissalState_; }

    // Installs the iris on the hosting view's layer over `duration` seconds; false when it has no layer or an
    // empty one.
    bool startIrisDismissal(double duration);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NSView* hostingView_;
    std::shared_ptr<WorkspaceRestoreDismissalState> dismissalState_;
};

} // namespace Workspace
