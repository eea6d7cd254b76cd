#pragma once

#include "Deskloom/DeskloomBootstrap.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Utils/SingleInstance/SingleInstanceCoordinator.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Deskloom {

// Turns the application's life into calls on the bootstrap: start-up when launching has finished, the Manage
// Workspaces window on a reopen or a second launch, and the shutdown sequence when the application ends. Built
// once, before the event loop; the entry keeps the only strong reference. Main thread, except the second-launch
// handler (see `listenForSecondaryLaunches`).
class DeskloomAppDelegate final : public NSObject,
                                  public NSApplicationDelegate,
                                  public std::enable_shared_from_this<DeskloomAppDelegate> {
public:
    DeskloomAppDelegate(std::shared_ptr<Utils::SingleInstanceCoordinator> singleInstanceCoordinator,
                        std::shared_ptr<DeskloomBootstrap> bootstrap);

    // The entry's step after the claim: a second process's launch opens the Manage Workspaces window here. The
    // handler runs on the coordinator's queue and only schedules that on the main queue, holding this weakly.
    void listenForSecondaryLaunches();

    void applicationDidFinishLaunching(const Foundation::Notification& notification) override;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& sender) override;
    bool applicationShouldHandleReopen(NSApplication& sender, bool hasVisibleWindows) override;
    // Cancels start-up, removes the status item, stops the engine, writes every pending save, then releases the
    // single-instance lock, in that order, so the next launch finds the saved state.
    void applicationWillTerminate(const Foundation::Notification& notification) override;

    const std::shared_ptr<Utils::SingleInstanceCoordinator>& singleInstanceCoordinator() const {
        return singleInstanceCoordinator_;
    }
    const std::shared_ptr<DeskloomBootstrap>& bootstrap() const { return bootstrap_; }

    // What the entry does with a claim the coordinator did not grant: 0 for a launch handed to the running
    // instance; otherwise 1, after an error line naming the cause and the state folder.
    static int exitStatusForLostClaim(const Utils::SingleInstanceCoordinator& coordinator);
    // What the person is told: that Deskloom already runs, or why it cannot start.
    static std::string lostClaimMessage(const Utils::SingleInstanceCoordinator& coordinator);

private:
    std::shared_ptr<Utils::SingleInstanceCoordinator> singleInstanceCoordinator_;
    std::shared_ptr<DeskloomBootstrap> bootstrap_;
};

} // namespace Deskloom
