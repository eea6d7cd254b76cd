#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreIrisKeyframes.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreAppIconView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreContainerView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreHostingView.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreStatusView.hpp"

#include <set>

namespace Workspace {

namespace Logger = CoreSupport::Logger;
using Concurrency::Task;

namespace {

// Fades a panel's content (never the panel's own alpha).
void fadeOverlayContent(NSView* content, double duration) {
    if (content == nullptr) {
        return;
    }
    content->setWantsLayer(true);
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
        context.setDuration(duration);
        context.setAllowsImplicitAnimation(true);
        content->layer()->setOpacity(0);
    });
}

} // namespace

std::shared_ptr<WorkspaceRestoreWindowController> WorkspaceRestoreWindowController::make(
    std::shared_ptr<WorkspaceRestorer> restorer) {
    std::shared_ptr<WorkspaceRestoreWindowController> controller(
        new WorkspaceRestoreWindowController(std::move(restorer)));
    controller->start();
    return controller;
}

void WorkspaceRestoreWindowController::registerUIHooks() {
    WorkspaceUIHooks::setRestoreOverlayHooks(
        {[](std::shared_ptr<WorkspaceRestorer> restorer) { return make(std::move(restorer)); }});
}

WorkspaceRestoreWindowController::WorkspaceRestoreWindowController(std::shared_ptr<WorkspaceRestorer> restorer)
    : restorer_(std::move(restorer)) {}

WorkspaceRestoreWindowController::~WorkspaceRestoreWindowController() {
    if (dismissalTask_) {
        dismissalTask_.cancel();
    }
    stopLockOutWatch();
    if (screenChanges_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*screenChanges_);
    }
    for (auto& [number, panel] : panels_) {
        panel->orderOut();
    }
    WorkspaceRestoreAppIconView::purgeIconCache();
}

void WorkspaceRestoreWindowController::start() {
    std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
    screenChanges_ = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationDidChangeScreenParametersNotification, nullptr, [weak](const Foundation::Notification&) {
            Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Task<void> {
                if (auto self = weak.lock()) {
                    self->updatePanels();
                }
                co_return;
            });
        });
    observeRestorer();
}

void WorkspaceRestoreWindowController::observeRestorer() {
    std::optional<WorkspaceRestoreActivity> activity;
    std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
    // Only these four properties re-evaluate; rows and other progress fields the cards follow on their own.
    Observation::withObservationTracking(
        [&] {
            activity = restorer_->currentRestore();
            if (activity) {
                (void)activity->progress->phase();
                (void)activity->progress->result();
                (void)activity->progress->shouldPresentStatus();
            }
        },
        [weak] {
            Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Task<void> {
                if (auto self = weak.lock()) {
                    self->observeRestorer();
                }
                co_return;
            });
        });
    const auto evaluation = Decisions::evaluate(fingerprint_, presentedActivityID_, activity);
    switch (evaluation.action) {
    case Decisions::Evaluation::Action::nothing:
        return;
    case Decisions::Evaluation::Action::dismissWithFade:
        beginDismissal(*presentedActivityID_, false);
        return;
    case Decisions::Evaluation::Action::present:
        break;
    }
    if (dismissalTask_) {
        dismissalTask_.cancel();
        dismissalTask_ = {};
    }
    if (evaluation.purgesIconCache) {
        WorkspaceRestoreAppIconView::purgeIconCache();
        // A new run starts locked again, with its own watch.
        stopLockOutWatch();
        lockOutReleased_ = false;
    }
    presentedActivityID_ = activity->id;
    updatePanels();
    if (evaluation.thenIris) {
        beginDismissal(activity->id, true);
    }
}

void WorkspaceRestoreWindowController::updatePanels() {
    const auto& current = restorer_->currentRestore();
    if (!current || presentedActivityID_ != current->id) {
        return;
    }
    const WorkspaceRestoreActivity activity = *current;
    std::vector<std::string> identifiers;
    const auto screens = NSScreen::screens();
    for (const auto& screen : screens) {
        identifiers.push_back(WindowTools::displayIdentifier(*screen));
    }
    std::optional<std::string> mainIdentifier;
    if (auto main = NSScreen::mainScreen()) {
        mainIdentifier = WindowTools::displayIdentifier(*main);
    }
    const auto targets = overlayDisplayIdentifiers(activity, identifiers, mainIdentifier);
    const std::set<std::string> targetSet(targets.begin(), targets.end());
    std::vector<std::pair<std::shared_ptr<NSScreen>, std::string>> targetScreens;
    std::set<std::uint32_t> targetNumbers;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        if (targetSet.contains(identifiers[index])) {
            targetScreens.emplace_back(screens[index], identifiers[index]);
            targetNumbers.insert(WindowTools::displayID(*screens[index]));
        }
    }
    for (auto it = panels_.begin(); it != panels_.end();) {
        if (!targetNumbers.contains(it->first)) {
            it->second->orderOut();
            it = panels_.erase(it);
        } else {
            ++it;
        }
    }
    std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
    for (const auto& [screen, identifier] : targetScreens) {
        auto& panel = panels_[WindowTools::displayID(*screen)];
        if (!panel) {
            panel = std::make_shared<WorkspaceRestorePanel>();
            // Framed before its card comes, so the card is laid out once at its size, not first at none.
            panel->setFrame(screen->frame(), true);
        }
        const auto cardDisplay = Decisions::cardDisplayIdentifier(activity, identifier);
        if (panel->activityID != activity.id || panel->displayIdentifier != cardDisplay) {
            auto dismissalState = std::make_shared<WorkspaceRestoreDismissalState>();
            const auto activityID = activity.id;
            const auto progress = activity.progress;
            auto dismiss = [weak, activityID, progress] {
                if (auto self = weak.lock()) {
                    self->beginDismissal(activityID, Decisions::dismissesWithIris(progress->phase()));
                }
            };
            auto* card = new WorkspaceRestoreStatusView(activity, cardDisplay, dismiss, dismissalState);
            auto* hosting = new WorkspaceRestoreHostingView(card);
            hosting->setSizingOptions(0);
            auto* container = new WorkspaceRestoreContainerView(hosting, dismissalState);
            NSWindowSetContentView(*panel, container);
            panel->activityID = activity.id;
            panel->displayIdentifier = cardDisplay;
        }
        panel->setFrame(screen->frame(), true);
        if (!panel->isVisible()) {
            // Ordered in first: a window's first ordering in puts it on the current desktop, which would undo
            // the join.
            panel->setAlphaValue(1);
            panel->orderFrontRegardless();
            if (!WindowTools::SkyLightUtils::addWindowToOverlaySpace(static_cast<CGWindowID>(panel->windowNumber()))) {
                Logger::error("Workspace restore overlay could not join its persistent Space");
            }
        }
    }
    applyMouseHandling(activity);
    updateLockOut(&activity);
}

void WorkspaceRestoreWindowController::applyMouseHandling(const WorkspaceRestoreActivity& activity) {
    const bool ignores = Decisions::panelIgnoresMouseEvents(activity.progress->isInProgress(),
                                                            requiresAcknowledgement(activity), lockOutReleased_);
    for (auto& [number, panel] : panels_) {
        panel->setIgnoresMouseEvents(ignores);
    }
}

void WorkspaceRestoreWindowController::beginDismissal(Foundation::UUID activityID, bool useIris) {
    if (presentedActivityID_ != activityID) {
        return;
    }
    if (dismissalTask_) {
        dismissalTask_.cancel();
    }
    presentedActivityID_.reset();
    updateLockOut(nullptr);
    for (auto& [number, panel] : panels_) {
        panel->setIgnoresMouseEvents(true);
    }
    const bool reduceMotion = NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion();
    const auto plan = Decisions::dismissalPlan(useIris, reduceMotion);
    for (auto& [number, panel] : panels_) {
        auto* content = dynamic_cast<NSView*>(NSWindowContentView(*panel));
        auto* container = dynamic_cast<WorkspaceRestoreContainerView*>(content);
        if (plan.iris && container != nullptr && container->startIrisDismissal(plan.duration)) {
            continue;
        }
        fadeOverlayContent(content, plan.duration);
    }
    std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
    const auto delay = Concurrency::seconds(plan.delay);
    dismissalTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak, delay, activityID]() -> Task<void> {
        co_await Concurrency::sleep(delay);
        if (Concurrency::isCancelled()) {
            co_return;
        }
        if (auto self = weak.lock()) {
            self->completeDismissal(activityID);
        }
    });
}

void WorkspaceRestoreWindowController::completeDismissal(const Foundation::UUID& activityID) {
    if (fingerprint_.observedActivityID != activityID || presentedActivityID_) {
        return;
    }
    for (auto& [number, panel] : panels_) {
        panel->orderOut();
        if (auto* container = dynamic_cast<WorkspaceRestoreContainerView*>(NSWindowContentView(*panel))) {
            container->dismissalState()->setIrisDuration(std::nullopt);
            if (const auto& layer = container->hostingView()->layer()) {
                layer->setMask(nullptr);
                layer->removeAnimationForKey(WorkspaceRestoreIrisKeyframes::opacityAnimationKey);
                layer->setOpacity(1);
            }
        }
    }
    panels_.clear();
    WorkspaceRestoreAppIconView::purgeIconCache();
    dismissalTask_ = {};
}

// MARK: Lock-out release

void WorkspaceRestoreWindowController::updateLockOut(const WorkspaceRestoreActivity* activity) {
    const bool catchesClicks = activity != nullptr && !panels_.empty() && activity->progress->isInProgress() &&
                               !lockOutReleased_;
    if (!catchesClicks) {
        stopLockOutWatch();
        return;
    }
    if (!escapeMonitors_.first) {
        std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
        auto onKey = [weak](const std::shared_ptr<NSEvent>& event) {
            if (event && event->keyCode() == NSKeyCode::escape) {
                if (auto self = weak.lock()) {
                    self->releaseLockOut();
                }
            }
        };
        escapeMonitors_.first = NSEvent::addGlobalMonitorForEventsMatchingMask(NSEventMaskKeyDown, onKey);
        escapeMonitors_.second = NSEvent::addLocalMonitorForEventsMatchingMask(
            NSEventMaskKeyDown, [onKey](const std::shared_ptr<NSEvent>& event) {
                onKey(event);
                return event;
            });
    }
    if (!stallTask_) {
        watchProgress(activity->progress);
        std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
        stallTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Task<void> {
            while (!Concurrency::isCancelled()) {
                double deadline = 0;
                {
                    auto self = weak.lock();
                    if (!self) {
                        co_return;
                    }
                    deadline = self->lastProgressChange_ + Decisions::stallTimeout;
                }
                const double now = CACurrentMediaTime();
                if (now >= deadline) {
                    if (auto self = weak.lock()) {
                        self->releaseLockOut();
                    }
                    co_return;
                }
                // Sleeps until the progress could have stalled; a change meanwhile moves the deadline.
                co_await Concurrency::sleep(Concurrency::seconds(deadline - now));
            }
        });
    }
}

void WorkspaceRestoreWindowController::watchProgress(const std::shared_ptr<WorkspaceRestoreProgress>& progress) {
    lastProgressChange_ = CACurrentMediaTime();
    const auto generation = ++*progressWatchGeneration_;
    std::weak_ptr<WorkspaceRestoreWindowController> weak = weak_from_this();
    std::weak_ptr<WorkspaceRestoreProgress> weakProgress = progress;
    auto generations = progressWatchGeneration_;
    Observation::withObservationTracking([&] { (void)Decisions::ProgressSignature::of(*progress); },
                                         [weak, weakProgress, generation, generations] {
                                             if (*generations != generation) {
                                                 return;
                                             }
                                             Concurrency::spawn(Concurrency::MainActor::shared(),
                                                                [weak, weakProgress, generation]() -> Task<void> {
                                                                    auto self = weak.lock();
                                                                    auto progress = weakProgress.lock();
                                                                    if (self && progress && self->stallTask_ &&
                                                                        *self->progressWatchGeneration_ == generation) {
                                                                        self->watchProgress(progress);
                                                                    }
                                                                    co_return;
                                                                });
                                         });
}

void WorkspaceRestoreWindowController::stopLockOutWatch() {
    if (escapeMonitors_.first) {
        NSEvent::removeMonitor(escapeMonitors_.first);
        NSEvent::removeMonitor(escapeMonitors_.second);
        escapeMonitors_ = {};
    }
    if (stallTask_) {
        stallTask_.cancel();
        stallTask_ = {};
    }
    ++*progressWatchGeneration_;
}

void WorkspaceRestoreWindowController::releaseLockOut() {
    if (lockOutReleased_ || !presentedActivityID_) {
        return;
    }
    lockOutReleased_ = true;
    Logger::info("Workspace restore overlay lets clicks through for the rest of this restore");
    stopLockOutWatch();
    if (const auto& current = restorer_->currentRestore(); current && current->id == presentedActivityID_) {
        applyMouseHandling(*current);
    }
}

} // namespace Workspace
