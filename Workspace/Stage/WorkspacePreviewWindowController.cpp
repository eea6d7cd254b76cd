/*
 * Drives a rail that slides in at a screen edge. Mouse moves from an event tap reach
 * handleMouseMoved, which starts a dwell that can end in show or, with the rail up, updates
 * click-through and starts a delay that can end in hide. Both show and hide raise
 * transitionGeneration_, and their follow-up tasks stop once that number has moved on. Hold keys
 * override the pointer, and clicks on the rail come back through the view model's action handler.
 * The stage configuration is read afresh at each decision, so a change applies from the next mouse
 * move.
 */
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"

#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventListenTapHandler.hpp"
#include "Utils/AppKit/NSScreen+Mouse.hpp"
#include "Utils/Observation/ObservationPublisher.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

#include <cmath>

namespace Workspace {

namespace {

using Edge = WorkspaceStageConfiguration::Edge;

// The function-local static is built on first use, so a view may register its factory during
// static initialisation without depending on the order of source files.
WorkspacePreviewWindowController::RailViewFactory& stageRailViewFactory() {
    static WorkspacePreviewWindowController::RailViewFactory factory;
    return factory;
}

WorkspaceStageConfiguration currentStageConfiguration() {
    return WorkspaceEnvironment::provider()->stageConfiguration();
}

bool stageIsOn(const WorkspaceStageConfiguration& configuration) {
    return configuration.isEnabled && !configuration.isHidden;
}

// Standardizing first turns a negative size into a positive one, so the negative inset really
// enlarges the rect. A rect at (10, 10) sized 100 by 40, grown by 2, becomes (8, 8) sized 104 by
// 44.
CGRect grownBy(const CGRect& rect, double amount) {
    return CGRectInset(CGRectStandardize(rect), -amount, -amount);
}

// Suspends for the delay; a cancelled sleep returns early and the caller's checks decide.
Concurrency::Task<void> stageRailSleep(double seconds) {
    try {
        co_await Concurrency::sleep(Concurrency::Duration(WorkspaceStageConfiguration::delayNanoseconds(seconds)));
    } catch (const Concurrency::CancellationError&) {
    }
}

constexpr NSWindowCollectionBehavior stageRailCollectionBehavior = 344;
constexpr NSWindowStyleMask stageRailStyleMask = 128;

} // namespace

// The frame is empty until show() gives the panel the screen's. Creation is not deferred, so the
// window device exists at once and show() has a window number to pass to SkyLight before ordering
// the panel front.
WorkspacePreviewPanel::WorkspacePreviewPanel() : NSPanel(CGRectZero, stageRailStyleMask, NSBackingStoreBuffered, false) {}

// Leaves viewModel_ null, because weak_from_this() yields nothing until a shared_ptr owns the
// controller. Create instances through make(), which fills the model in afterwards; the other
// methods use it without a null check.
WorkspacePreviewWindowController::WorkspacePreviewWindowController() : panel_(std::make_shared<WorkspacePreviewPanel>()) {
    panel_->setIdentifier("Vantrel Workspace Preview");
    // The shared_ptr owns the panel, so closing must not release it a second time.
    panel_->setReleasedWhenClosed(false);
    panel_->setFloatingPanel(true);
    // Panels hide by default when their application is deactivated, and the rail has to appear
    // while another application is in front.
    panel_->setHidesOnDeactivate(false);
    panel_->setOpaque(false);
    panel_->setBackgroundColor(NSColor::clearColor());
    panel_->setHasShadow(false);
    panel_->setAnimationBehavior(static_cast<NSWindowAnimationBehavior>(2));
    // The panel covers the whole screen, so it lets clicks through until updateMousePassthrough
    // finds the pointer on the rail.
    panel_->setIgnoresMouseEvents(true);
    panel_->setLevel(NSStatusWindowLevel + 1);
    panel_->setCollectionBehavior(stageRailCollectionBehavior);
}

std::shared_ptr<WorkspacePreviewWindowController> WorkspacePreviewWindowController::shared() {
    static const auto instance = make();
    return instance;
}

std::shared_ptr<WorkspacePreviewWindowController> WorkspacePreviewWindowController::make() {
    auto controller = std::make_shared<WorkspacePreviewWindowController>();
    controller->viewModel_ = controller->makeViewModel(nullptr);
    return controller;
}

// Takes effect at the next installRailView; a rail already on screen keeps its view until then.
void WorkspacePreviewWindowController::setRailViewFactory(RailViewFactory factory) {
    stageRailViewFactory() = std::move(factory);
}

// The model gets only a weak reference to the controller, so the two do not keep each other alive.
// The controller must already be owned by a shared_ptr, or the handler would be empty and clicks
// would reach nobody.
std::shared_ptr<WorkspaceStagePreviewRailViewModel>
WorkspacePreviewWindowController::makeViewModel(std::shared_ptr<WorkspaceStore> store) {
    auto model = std::make_shared<WorkspaceStagePreviewRailViewModel>(std::move(store));
    model->setActionHandler(weak_from_this());
    return model;
}

// MARK: Geometry

CGRect WorkspacePreviewWindowController::edgeTriggerRect(CGRect screenFrame, Edge edge) {
    const CGRect frame = CGRectStandardize(screenFrame);
    const double band = triggerThickness + 1;
    switch (edge) {
    case Edge::left:
        return CGRectMake(CGRectGetMinX(frame) - 1, CGRectGetMinY(frame), band, frame.size.height);
    case Edge::right:
        return CGRectMake(CGRectGetMaxX(frame) - triggerThickness, CGRectGetMinY(frame), band, frame.size.height);
    case Edge::top:
        return CGRectMake(CGRectGetMinX(frame), CGRectGetMaxY(frame) - triggerThickness, frame.size.width, band);
    case Edge::bottom:
        return CGRectMake(CGRectGetMinX(frame), CGRectGetMinY(frame) - 1, frame.size.width, band);
    }
    return frame;
}

// Core Graphics measures from the top left, so the event's location is flipped to match NSScreen
// frames. NSEvent::mouseLocation already has a bottom-left origin and is returned as it is when no
// event can be created.
CGPoint WorkspacePreviewWindowController::currentPointerLocation() {
    if (auto event = CGEventCreate(nullptr)) {
        return WindowTools::flippedAgainstPrimaryScreen(CGEventGetLocation(event));
    }
    return NSEvent::mouseLocation();
}

// A configured display is matched by identifier alone and ignores the pointer. Otherwise the order
// is the screen under the location, the screen with the mouse, the main screen, then the first in
// the list; the result is null only when none is found or the configured display is absent.
std::shared_ptr<NSScreen> WorkspacePreviewWindowController::resolveScreen(std::optional<CGPoint> location) const {
    const auto configuration = currentStageConfiguration();
    const auto screens = NSScreen::screens();
    if (configuration.screen.kind == WorkspaceStageConfiguration::ScreenSelection::Kind::displayIdentifier) {
        for (const auto& screen : screens) {
            if (WindowTools::displayIdentifier(*screen) == configuration.screen.displayIdentifier) {
                return screen;
            }
        }
        // The chosen display is absent: no rail.
        return nullptr;
    }
    if (location) {
        for (const auto& screen : screens) {
            if (CGRectContainsPoint(screen->frame(), *location)) {
                return screen;
            }
        }
        // Second pass for a pointer resting exactly on a maximum edge. The point (700, 900) is not
        // contained in a screen spanning y 0 to 900, but is once the frame is grown by 2. Exact
        // matches go first so that a neighbouring screen's margin cannot claim a point.
        for (const auto& screen : screens) {
            if (CGRectContainsPoint(grownBy(screen->frame(), 2), *location)) {
                return screen;
            }
        }
    }
    if (auto screen = Utils::screenWithMouse()) {
        return screen;
    }
    if (auto screen = NSScreen::mainScreen()) {
        return screen;
    }
    return screens.empty() ? nullptr : screens.front();
}

// Decides whether a visible rail should stay. A hold key answers yes for any point, which is also
// why the leave timer cannot hide a held rail.
bool WorkspacePreviewWindowController::isPointerInRailZone(CGPoint p) const {
    if (!visibilityHoldKeys_.empty()) {
        return true;
    }
    const auto railFrame = viewModel_->railFrame();
    if (railFrame && CGRectContainsPoint(grownBy(*railFrame, 2), p)) {
        return true;
    }
    const auto screen = activeScreen_ ? activeScreen_ : resolveScreen(p);
    if (!screen) {
        return false;
    }
    const auto configuration = currentStageConfiguration();
    const CGRect sf = CGRectStandardize(screen->frame());
    // Until the view has reported its frame there is nothing to measure against, so the trigger
    // band stands in for the rail.
    if (!railFrame) {
        return CGRectContainsPoint(edgeTriggerRect(sf, configuration.edge), p);
    }
    const CGRect rf = CGRectStandardize(*railFrame);
    const bool alongHeight = CGRectGetMinY(sf) <= p.y && p.y <= CGRectGetMaxY(sf);
    const bool alongWidth = CGRectGetMinX(sf) <= p.x && p.x <= CGRectGetMaxX(sf);
    // The whole length of the edge counts, not just the part beside the cards. With a left rail
    // whose far side is at x 120, a pointer at x 50 stays in the zone above or below the rail, so
    // crossing the gap to the edge does not start the leave timer.
    switch (configuration.edge) {
    case Edge::left:
        return p.x <= CGRectGetMaxX(rf) && alongHeight;
    case Edge::right:
        return p.x >= CGRectGetMinX(rf) && alongHeight;
    case Edge::top:
        return p.y >= CGRectGetMinY(rf) && alongWidth;
    case Edge::bottom:
        return p.y <= CGRectGetMaxY(rf) && alongWidth;
    }
    return false;
}

// MARK: Pointer

void WorkspacePreviewWindowController::handleMouseMoved(CGPoint p) {
    if (!stageIsOn(currentStageConfiguration())) {
        return;
    }
    // Holds come before the transition check, so a rail that is still sliding out is brought back
    // at once; the new generation makes the pending hide task stop.
    if (!visibilityHoldKeys_.empty() && !viewModel_->isVisible()) {
        show(true);
        return;
    }
    if (viewModel_->isVisible()) {
        // Runs even during the slide-in, so the rail can take clicks before the transition ends.
        // Only the leave logic waits for idle.
        updateMousePassthrough(p);
        if (transitionState_ != TransitionState::idle) {
            return;
        }
        if (isPointerInRailZone(p)) {
            if (edgeLeaveDismissTask_) {
                edgeLeaveDismissTask_->cancel();
                edgeLeaveDismissTask_.reset();
            }
        } else {
            scheduleEdgeLeaveDismiss();
        }
        return;
    }
    // While the rail slides out, moves are ignored; a pointer back at the edge starts a new dwell
    // only with a move made after the hide has finished.
    if (transitionState_ != TransitionState::idle) {
        return;
    }
    if (const auto screen = resolveScreen(p)) {
        const auto space = WindowTools::monitoredSpace(*screen);
        // Without a monitored space, or with a type other than 0, the edge does not trigger, and
        // control falls through to cancel a pending dwell, just as when the pointer leaves the
        // band.
        if (space && space->type == 0 &&
            CGRectContainsPoint(edgeTriggerRect(screen->frame(), currentStageConfiguration().edge), p)) {
            scheduleEdgeHoverDwell();
            return;
        }
    }
    if (edgeHoverDwellTask_) {
        edgeHoverDwellTask_->cancel();
        edgeHoverDwellTask_.reset();
    }
}

void WorkspacePreviewWindowController::scheduleEdgeHoverDwell() {
    // A pending dwell is never postponed by further moves in the band.
    if (edgeHoverDwellTask_) {
        return;
    }
    const double delay = currentStageConfiguration().edgeHoverDwellDuration;
    // A zero, negative or NaN setting comes out as 0 nanoseconds and shows the rail without a
    // task.
    if (WorkspaceStageConfiguration::delayNanoseconds(delay) == 0) {
        show(true);
        return;
    }
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    edgeHoverDwellTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak, delay]() -> Concurrency::Task<void> {
        co_await stageRailSleep(delay);
        auto self = weak.lock();
        // stageRailSleep swallows the cancellation, so it must be tested here. A cancelled task
        // must also leave edgeHoverDwellTask_ alone, since the field may by now hold a newer
        // dwell.
        if (!self || Concurrency::isCancelled()) {
            co_return;
        }
        // Cleared before show(), whose cancelEdgeTasks would otherwise cancel the very task that
        // is running, and so that a later move can schedule a new dwell.
        self->edgeHoverDwellTask_.reset();
        // The pointer may have left, or the configured edge changed, during the sleep, so the
        // position is tested again with current values.
        const CGPoint p = currentPointerLocation();
        if (self->viewModel_->isVisible() || self->transitionState_ != TransitionState::idle) {
            co_return;
        }
        if (auto screen = self->resolveScreen(p);
            screen && CGRectContainsPoint(edgeTriggerRect(screen->frame(), currentStageConfiguration().edge), p)) {
            self->show(true);
        }
    });
}

// A running timer is not restarted by further moves outside the zone: the rail goes one delay
// after the pointer first left, unless a return to the zone cancels it.
void WorkspacePreviewWindowController::scheduleEdgeLeaveDismiss() {
    if (!visibilityHoldKeys_.empty() || edgeLeaveDismissTask_) {
        return;
    }
    const double delay = currentStageConfiguration().edgeLeaveDismissDelay;
    if (WorkspaceStageConfiguration::delayNanoseconds(delay) == 0) {
        hide(true);
        return;
    }
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    edgeLeaveDismissTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [weak, delay]() -> Concurrency::Task<void> {
        co_await stageRailSleep(delay);
        auto self = weak.lock();
        if (!self || Concurrency::isCancelled()) {
            co_return;
        }
        self->edgeLeaveDismissTask_.reset();
        if (self->viewModel_->isVisible() && self->transitionState_ == TransitionState::idle &&
            !self->isPointerInRailZone(currentPointerLocation())) {
            self->hide(true);
        }
    });
}

void WorkspacePreviewWindowController::cancelEdgeTasks() {
    if (edgeHoverDwellTask_) {
        edgeHoverDwellTask_->cancel();
        edgeHoverDwellTask_.reset();
    }
    if (edgeLeaveDismissTask_) {
        edgeLeaveDismissTask_->cancel();
        edgeLeaveDismissTask_.reset();
    }
}

// Makes the panel take the mouse only while the pointer is within 2 points of the visible rail.
// Anywhere else the full-screen panel must stay transparent to clicks, or it would block the
// windows below.
void WorkspacePreviewWindowController::updateMousePassthrough(CGPoint p) {
    const auto railFrame = viewModel_->railFrame();
    const bool takesMouse = viewModel_->isVisible() && railFrame && CGRectContainsPoint(grownBy(*railFrame, 2), p);
    const bool tookMouse = !panel_->ignoresMouseEvents();
    panel_->setIgnoresMouseEvents(!takesMouse);
    // The move that brought the pointer onto the rail went to what lay below the panel: the rail sees it too, so
    // the card under the pointer lights up with that move, not the next one. A held button belongs to a drag that
    // started elsewhere.
    if (takesMouse && !tookMouse && panel_->isVisible() && NSEvent::pressedMouseButtons() == 0) {
        NSEvent::Fields move;
        move.type = NSEventTypeMouseMoved;
        move.location = p;
        move.windowNumber = panel_->windowNumber();
        move.window = panel_;
        // Window coordinates start at the panel's origin: a pointer at (1460, 300) over a panel
        // whose frame begins at (1440, 0) becomes (20, 300).
        const CGRect frame = panel_->frame();
        move.windowLocation = CGPointMake(p.x - frame.origin.x, p.y - frame.origin.y);
        panel_->sendEvent(NSEvent(move));
    }
}

// MARK: Show and hide

void WorkspacePreviewWindowController::show(bool preservingActiveScreen) {
    cancelEdgeTasks();
    const auto configuration = currentStageConfiguration();
    if (!stageIsOn(configuration)) {
        hide(false);
        return;
    }
    const CGPoint p = currentPointerLocation();
    std::shared_ptr<NSScreen> screen;
    if (preservingActiveScreen && viewModel_->isVisible() &&
        configuration.screen.kind == WorkspaceStageConfiguration::ScreenSelection::Kind::currentMouse && activeScreen_) {
        screen = activeScreen_;
    } else {
        screen = resolveScreen(p);
        if (!screen) {
            hide(false);
            return;
        }
    }
    // Outdates the tasks of earlier transitions. If a hide ran as generation 5 and this show
    // becomes 6 within the 0.18 seconds, the hide's task wakes, sees 6 and leaves the panel alone.
    const std::int64_t generation = ++transitionGeneration_;
    const bool wasVisible = viewModel_->isVisible();
    // A view belongs to the screen it was built for, so a change of display drops it and its rail
    // frame, and installRailView then builds a new one. A show on the same display during a
    // slide-out keeps the view, since an animated hide clears it only at its end.
    if (!(activeScreen_ && WindowTools::displayIdentifier(*activeScreen_) == WindowTools::displayIdentifier(*screen))) {
        panel_->orderOut();
        panel_->setContent(nullptr);
        hostingView_.reset();
        viewModel_->setRailFrame(std::nullopt);
    }
    activeScreen_ = screen;
    viewModel_->setEdge(configuration.edge);
    viewModel_->setGap(WorkspaceStageConfiguration::usableGap(configuration.gap));

    const CGRect frame = CGRectIntegral(CGRectStandardize(screen->frame()));
    if (!CGRectEqualToRect(panel_->frame(), frame)) {
        panel_->setFrame(frame, false, false);
    }
    installRailView(screen);
    panel_->setAlphaValue(1);
    panel_->setIgnoresMouseEvents(true);
    if (!panel_->isVisible()) {
        // If the window cannot be put in the overlay space, joining all spaces is the fallback
        // that keeps the rail from being tied to one of them.
        if (!WindowTools::SkyLightUtils::addWindowToOverlaySpace(static_cast<CGWindowID>(panel_->windowNumber()))) {
            panel_->setCollectionBehavior(panel_->collectionBehavior() | NSWindowCollectionBehaviorCanJoinAllSpaces);
        }
        panel_->orderFrontRegardless();
    }
    // Must come before updateMousePassthrough, which never lets the panel take the mouse while the
    // model is invisible.
    viewModel_->setIsVisible(true);
    updateMousePassthrough(p);

    // A rail that was already up has no slide-in to wait for. The raised generation has also
    // stopped any earlier show task, so the state has to return to idle here.
    if (wasVisible) {
        transitionState_ = TransitionState::idle;
        return;
    }
    transitionState_ = TransitionState::showing;
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    Concurrency::spawn(Concurrency::MainActor::shared(), [weak, generation]() -> Concurrency::Task<void> {
        co_await stageRailSleep(weak.expired() ? 0 : showDuration);
        auto self = weak.lock();
        // All three must still hold: no newer transition, a visible model and the showing state.
        // Otherwise a later show or hide owns the state and this task must not touch it.
        if (!self || self->transitionGeneration_ != generation || !self->viewModel_->isVisible() ||
            self->transitionState_ != TransitionState::showing) {
            co_return;
        }
        self->transitionState_ = TransitionState::idle;
        // A pointer that left during the show phase starts the leave timer now.
        self->handleMouseMoved(currentPointerLocation());
    });
}

// An animated hide makes the model invisible at once but keeps the panel, view and active screen
// for hideDuration so the slide-out can be seen. Without animation everything is cleared before
// the call returns, which activate relies on when it swaps the model.
void WorkspacePreviewWindowController::hide(bool animated) {
    cancelEdgeTasks();
    const std::int64_t generation = ++transitionGeneration_;
    // The panel is tested too, because during a slide-out the model is already invisible while the
    // panel is still on screen; an immediate hide must then take it down.
    if (viewModel_->isVisible() || panel_->isVisible()) {
        viewModel_->setIsVisible(false);
        viewModel_->setRailFrame(std::nullopt);
        panel_->setIgnoresMouseEvents(true);
        if (animated) {
            transitionState_ = TransitionState::hiding;
            std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
            Concurrency::spawn(Concurrency::MainActor::shared(), [weak, generation]() -> Concurrency::Task<void> {
                co_await stageRailSleep(weak.expired() ? 0 : hideDuration);
                auto self = weak.lock();
                if (!self || self->transitionGeneration_ != generation || self->viewModel_->isVisible() ||
                    self->transitionState_ != TransitionState::hiding) {
                    co_return;
                }
                self->panel_->orderOut();
                self->resetPresentation();
                self->transitionState_ = TransitionState::idle;
            });
            return;
        }
        panel_->orderOut();
        resetPresentation();
    } else {
        resetPresentation();
    }
    transitionState_ = TransitionState::idle;
}

// Offers the factory the current hosting view only if the panel still shows it. Getting the same
// view back means it was updated in place, and setting it as content again is skipped.
void WorkspacePreviewWindowController::installRailView(const std::shared_ptr<NSScreen>& screen) {
    const auto& factory = stageRailViewFactory();
    if (!factory) {
        return;
    }
    const bool hosted = hostingView_ && panel_->content() == hostingView_;
    auto view = factory(hosted ? hostingView_ : nullptr, screen, viewModel_,
                        currentStageConfiguration().glassEffectStyle, 20);
    if (hosted && view == hostingView_) {
        return;
    }
    hostingView_ = std::move(view);
    panel_->setContent(hostingView_);
}

// Forgetting the active screen makes the next show resolve one again and start from an empty
// panel.
void WorkspacePreviewWindowController::resetPresentation() {
    panel_->setContent(nullptr);
    panel_->setIgnoresMouseEvents(true);
    hostingView_.reset();
    activeScreen_.reset();
    viewModel_->setRailFrame(std::nullopt);
    viewModel_->setIsVisible(false);
}

// MARK: Model binding

void WorkspacePreviewWindowController::bindViewModel() {
    viewModelCancellables_.clear();
    viewModel_->setActionHandler(weak_from_this());
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    auto frames = Utils::publisher(viewModel_, [](const WorkspaceStagePreviewRailViewModel& model) { return model.railFrame(); });
    auto first = std::make_shared<bool>(true);
    auto last = std::make_shared<std::optional<CGRect>>();
    viewModelCancellables_.push_back(frames.sink([weak, first, last](const std::optional<CGRect>& frame) {
        // The current value, then only real changes.
        const bool same = frame.has_value() == last->has_value() && (!frame || CGRectEqualToRect(*frame, **last));
        // Shared state lets the callback remember across calls. For the sequence none, none, A, A,
        // none the handler sees only A and the last none.
        const bool wasFirst = *first;
        *first = false;
        if (wasFirst || same) {
            *last = frame;
            return;
        }
        *last = frame;
        if (auto self = weak.lock()) {
            self->handleRailFrameChange(frame);
        }
    }));
}

// The rail reports its frame after layout, possibly with the pointer at rest, so click-through is
// worked out again without waiting for a move. A missing frame passes on and makes the panel
// transparent to clicks; an empty or non-finite one is ignored.
void WorkspacePreviewWindowController::handleRailFrameChange(const std::optional<CGRect>& frame) {
    if (!viewModel_->isVisible() && transitionState_ != TransitionState::showing) {
        return;
    }
    if (frame) {
        const CGRect integral = CGRectIntegral(CGRectStandardize(*frame));
        if (!std::isfinite(integral.size.width) || !std::isfinite(integral.size.height) || !(integral.size.width > 0) ||
            !(integral.size.height > 0)) {
            return;
        }
    }
    updateMousePassthrough(currentPointerLocation());
}

// MARK: Activation

void WorkspacePreviewWindowController::activate(std::shared_ptr<WorkspaceStore> store) {
    if (!stageIsOn(currentStageConfiguration())) {
        deactivate();
        return;
    }
    cancelEdgeTasks();
    if (store != store_) {
        // The old rail must be gone before the model is replaced, since its view was built on the
        // old one.
        hide(false);
        store_ = std::move(store);
        viewModel_ = makeViewModel(store_);
        bindViewModel();
    }
    cancellables_.clear();
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    cancellables_.push_back(
        KeyboardShortcuts::CGEventListenTapHandler::mainQueuePublisher(kCGEventMouseMoved).sink([weak](const CGEventRef& event) {
            if (auto self = weak.lock()) {
                self->handleMouseMoved(WindowTools::flippedAgainstPrimaryScreen(CGEventGetLocation(event)));
            }
        }));
    // Acts on the resting pointer without waiting for a move. This is also how holdVisibility
    // shows the rail: a held key and an invisible model lead straight to show.
    handleMouseMoved(currentPointerLocation());
    bindViewModel();
}

// Keeps the store, the model and the hold keys, so enabling the stage again resumes with the same
// store and brings a held rail back.
void WorkspacePreviewWindowController::deactivate() {
    viewModelCancellables_.clear();
    cancellables_.clear();
    cancelEdgeTasks();
    hide(false);
}

void WorkspacePreviewWindowController::applyConfiguration() {
    if (!stageIsOn(currentStageConfiguration())) {
        deactivate();
        return;
    }
    if (cancellables_.empty()) {
        activate(store_ ? store_ : WorkspaceStore::shared());
        return;
    }
    // Pending timers were started with the old delays and edge.
    cancelEdgeTasks();
    if (!viewModel_->isVisible() && visibilityHoldKeys_.empty()) {
        return;
    }
    show(false);
}

// MARK: Holds

void WorkspacePreviewWindowController::holdVisibility(const Foundation::UUID& key) {
    if (!visibilityHoldKeys_.insert(key).second) {
        return;
    }
    if (edgeLeaveDismissTask_) {
        edgeLeaveDismissTask_->cancel();
        edgeLeaveDismissTask_.reset();
    }
    if (!viewModel_->isVisible()) {
        // The controller's store is the shared store in the application; tests give their own.
        activate(store_ ? store_ : WorkspaceStore::shared());
    }
}

// Only the release of the last key acts. It replays the current pointer position, so a pointer
// outside the zone starts the usual leave delay instead of hiding the rail at once.
void WorkspacePreviewWindowController::releaseVisibilityHold(const Foundation::UUID& key) {
    if (visibilityHoldKeys_.erase(key) == 0 || !visibilityHoldKeys_.empty()) {
        return;
    }
    if (stageIsOn(currentStageConfiguration())) {
        handleMouseMoved(currentPointerLocation());
    } else {
        deactivate();
    }
}

// MARK: Actions

void WorkspacePreviewWindowController::handleSelectedProfileChange(const WorkspaceProfile& profile) {
    // After the first click an unheld rail is already hiding, so a second click during the
    // slide-out does not start another restore.
    if (!viewModel_->isVisible() && transitionState_ != TransitionState::showing) {
        return;
    }
    if (visibilityHoldKeys_.empty()) {
        hide(true);
    }
    std::weak_ptr<WorkspacePreviewWindowController> weak = weak_from_this();
    // The task outlives this call, so it takes a copy of the id and not the reference to the
    // profile.
    const Foundation::UUID profileID = profile.id;
    Concurrency::spawn(Concurrency::MainActor::shared(), [weak, profileID]() -> Concurrency::Task<void> {
        auto self = weak.lock();
        if (!self || !self->store_) {
            co_return;
        }
        auto restorer = self->store_->restorer();
        // Released before the await, so a long restore does not keep the controller alive.
        self.reset();
        if (!restorer) {
            co_return;
        }
        // Looks the profile up again in the restorer's store, so the restore gets its present
        // state rather than the clicked card's. It stays empty when the id is no longer there.
        std::optional<WorkspaceProfile> stored;
        if (auto restorerStore = restorer->store()) {
            for (const auto& candidate : restorerStore->profiles()) {
                if (candidate.id == profileID) {
                    stored = candidate;
                    break;
                }
            }
        }
        try {
            co_await restorer->restore(profileID, stored, WorkspaceRestorePolicy::completeWorkspace);
        } catch (const WorkspaceRestoreError& error) {
            // A cancelled restore, or one refused because another is running, ends silently; other
            // restore errors are logged.
            if (error.as<WorkspaceRestoreError::Cancelled>() || error.as<WorkspaceRestoreError::RestoreInProgress>()) {
                co_return;
            }
            CoreSupport::Logger::errorAt(CoreSupport::Logger::items(error.errorDescription()), " ",
                                         CoreSupport::LogSite{"Workspace/WorkspacePreviewWindowController",
                                                              "handleSelectedProfileChange(_:)", 0});
        }
    });
}

// Needs the whole chain of store, controller and the controller's store. If a link is missing, the
// rail still hides but no confirmation appears.
void WorkspacePreviewWindowController::didRequestStash() {
    if (visibilityHoldKeys_.empty()) {
        hide(true);
    }
    auto controller = store_ ? store_->controller() : nullptr;
    if (auto store = controller ? controller->store() : nullptr) {
        WorkspaceUIHooks::showStashConfirmation(store);
    }
}

void WorkspacePreviewWindowController::didRequestResumeStash() {
    if (visibilityHoldKeys_.empty()) {
        hide(true);
    }
    if (auto controller = store_ ? store_->controller() : nullptr) {
        controller->resumeStash();
    }
}

void WorkspacePreviewWindowController::didRequestCreateWorkspace() {
    // The rail stays: the create panel opens beside it.
    WorkspaceUIHooks::presentCreateWorkspacePanel(store_, [](WorkspaceCUResult) {});
}

} // namespace Workspace
