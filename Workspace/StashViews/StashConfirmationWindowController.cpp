#include "Workspace/StashViews/StashConfirmationWindowController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Utils/AppKit/NSScreen+Mouse.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <cmath>

namespace Workspace {

namespace {

// Titled, closable and non-activating.
constexpr NSWindowStyleMask stashConfirmationStyleMask =
    NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskNonactivatingPanel;
constexpr NSWindowCollectionBehavior stashPanelCollectionBehavior =
    NSWindowCollectionBehaviorMoveToActiveSpace | NSWindowCollectionBehaviorTransient |
    NSWindowCollectionBehaviorStationary | NSWindowCollectionBehaviorIgnoresCycle |
    NSWindowCollectionBehaviorFullScreenAuxiliary;

void showStashToast(const std::string& message) {
    if (auto provider = WorkspaceEnvironment::provider()) {
        provider->showToast(message);
    }
}

// The names of the applications still running, as the user knows them.
std::string stashStillRunningNames(const std::vector<std::string>& bundleIdentifiers) {
    std::string names;
    for (const auto& bundleIdentifier : bundleIdentifiers) {
        std::string name = bundleIdentifier;
        for (const auto& application : NSRunningApplication::runningApplicationsWithBundleIdentifier(bundleIdentifier)) {
            if (auto localized = application->localizedName()) {
                name = *localized;
                break;
            }
        }
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// The contents of a closed panel go on the next pass: a close may come from inside one of its widgets.
void releaseStashPanelContent(const std::shared_ptr<NSWindow>& panel) {
    Foundation::DispatchQueue::main().async([panel] { panel->setContent(nullptr); });
}

} // namespace

CGPoint stashPanelCentredOrigin(CGSize size) {
    auto screen = Utils::screenWithMouse();
    if (!screen) {
        screen = NSScreen::mainScreen();
    }
    if (!screen) {
        auto screens = NSScreen::screens();
        screen = screens.empty() ? nullptr : screens.front();
    }
    CGRect area = screen ? screen->visibleFrame() : CGRectMake(0, 0, 1200, 800);
    return CGPointMake(std::round(CGRectGetMidX(area) - size.width / 2),
                       std::round(CGRectGetMidY(area) - size.height / 2));
}

// MARK: - StashConfirmationPanel

StashConfirmationPanel::StashConfirmationPanel(CGRect contentRect, NSWindowStyleMask styleMask,
                                               NSBackingStoreType backing, bool defer)
    : NSPanel(contentRect, styleMask, backing, defer) {}

void StashConfirmationPanel::cancelOperation() {
    if (onCancel) {
        auto cancel = onCancel;
        cancel();
    }
}

// MARK: - StashConfirmationWindowController

const std::shared_ptr<StashConfirmationWindowController>& StashConfirmationWindowController::shared() {
    static auto* controller = new std::shared_ptr<StashConfirmationWindowController>(
        std::make_shared<StashConfirmationWindowController>());
    return *controller;
}

void StashConfirmationWindowController::close() {
    if (auto panel = panel_) {
        panel->close();
    }
}

void StashConfirmationWindowController::show(const std::shared_ptr<WorkspaceStore>& store) {
    if (!store) {
        return;
    }
    if (auto restorer = store->restorer(); restorer && restorer->isRestoring()) {
        showStashToast(WorkspaceStashError(WorkspaceStashError::Case::operationInProgress).errorDescription());
        return;
    }
    auto stasher = store->stasher();
    if (!stasher) {
        showStashToast(WorkspaceStashError(WorkspaceStashError::Case::storeUnavailable).errorDescription());
        return;
    }
    auto candidates = stasher->runningQuitCandidates();
    auto selection = stasher->defaultSelectedBundleIdentifiers(candidates);

    std::weak_ptr<StashConfirmationWindowController> weakSelf = weak_from_this();
    auto closeAction = [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->close();
        }
    };
    auto confirmAction = [weakSelf, store](StashExecutionOptions options) {
        if (auto self = weakSelf.lock()) {
            self->confirmStash(store, std::move(options));
        }
    };
    auto* view = new StashConfirmationView(store, std::move(candidates), std::move(selection), closeAction,
                                           confirmAction);
    auto controller = std::make_shared<NSHostingController>(view);
    controller->setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);

    if (!panel_) {
        auto panel = std::make_shared<StashConfirmationPanel>(CGRectZero, stashConfirmationStyleMask,
                                                              NSBackingStoreBuffered, false);
        panel->setIdentifier(panelIdentifier);
        panel->setTitle(WorkspaceResourceBundle::localizedString("Stash All Desktops"));
        panel->setTitlebarAppearsTransparent(true);
        panel->setTitlebarSeparatorStyle(NSTitlebarSeparatorStyle::none);
        for (auto button : {NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            if (auto standard = panel->standardWindowButton(button)) {
                standard->setHidden(true);
            }
        }
        panel->setDelegate(shared_from_this());
        panel->setReleasedWhenClosed(false);
        panel->setFloatingPanel(true);
        panel->setLevel(NSFloatingWindowLevel);
        panel->setHidesOnDeactivate(false);
        panel->setHasShadow(true);
        panel->setMovable(true);
        panel->setMovableByWindowBackground(true);
        panel->setCollectionBehavior(stashPanelCollectionBehavior);
        panel_ = panel;
    }
    NSWindowSetContentViewController(*panel_, controller);
    panel_->onCancel = closeAction;

    view->adjustSize();
    auto fitting = controller->preferredContentSize();
    auto frame = panel_->frameRectForContentRect(CGRectMake(0, 0, fitting.width(), fitting.height()));
    auto origin = stashPanelCentredOrigin(frame.size);
    panel_->setFrame(CGRectMake(origin.x, origin.y, frame.size.width, frame.size.height), true, false);
    panel_->setAlphaValue(1);
    NSApplication::shared().activateIgnoringOtherApps(true);
    panel_->makeKeyAndOrderFront();
}

void StashConfirmationWindowController::confirmStash(const std::shared_ptr<WorkspaceStore>& store,
                                                     StashExecutionOptions options) {
    // The panel goes before the stash begins.
    close();
    if (stashTask_) {
        stashTask_->cancel();
    }
    std::weak_ptr<StashConfirmationWindowController> weakSelf = weak_from_this();
    stashTask_ = Concurrency::spawn(Concurrency::MainActor::shared(),
                                    [weakSelf, store, options = std::move(options)]() -> Concurrency::Task<void> {
                                        auto self = weakSelf.lock();
                                        if (!self) {
                                            co_return;
                                        }
                                        auto running = self->executeStash(store, options);
                                        co_await std::move(running);
                                    });
}

Concurrency::Task<void> StashConfirmationWindowController::executeStash(std::shared_ptr<WorkspaceStore> store,
                                                                       StashExecutionOptions options) {
    auto stasher = store->stasher();
    try {
        if (!stasher || !stasher->store()) {
            throw WorkspaceStashError(WorkspaceStashError::Case::storeUnavailable);
        }
        auto runner = runner_;
        auto stashing = runner ? runner(stasher, std::move(options)) : stasher->performStash(std::move(options));
        auto result = co_await std::move(stashing);
        if (!result.stillRunningBundleIdentifiers.empty()) {
            showStashToast(WorkspaceResourceBundle::localizedFormat(
                "These apps did not quit: %@", {stashStillRunningNames(result.stillRunningBundleIdentifiers)}));
        }
    } catch (const WorkspaceStashError& error) {
        if (error.value() != WorkspaceStashError::Case::cancelled) {
            showStashToast(error.errorDescription());
        }
    } catch (const Concurrency::CancellationError& error) {
        // The guard refused a task cancelled (by a newer confirmation) before its stash began: unlike the stasher's
        // own cancellation, a failure of this stash, reported as the system describes the error.
        CoreSupport::Logger::error("Stash execution failed", std::string(error.what()));
        showStashToast("The operation couldn’t be completed. (Swift.CancellationError error 1.)");
    } catch (const Foundation::Error& error) {
        CoreSupport::Logger::error("Stash execution failed", error.errorDescription());
        showStashToast(error.errorDescription());
    } catch (const std::exception& error) {
        CoreSupport::Logger::error("Stash execution failed", std::string(error.what()));
        showStashToast(error.what());
    }
}

void StashConfirmationWindowController::windowWillClose(const Foundation::Notification& notification) {
    auto panel = panel_;
    if (!panel || notification.object != static_cast<const void*>(static_cast<const NSWindow*>(panel.get()))) {
        return;
    }
    panel_ = nullptr;
    releaseStashPanelContent(panel);
}

} // namespace Workspace
