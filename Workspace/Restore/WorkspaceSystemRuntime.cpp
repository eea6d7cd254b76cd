#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/SkyLight/SpaceSwitching.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Companion/WorkspaceWindowSources.hpp"
#include "Workspace/Restore/NewWindowOpener.hpp"
#include "Workspace/Restore/WorkspaceRestoreDefines.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"

#include <utility>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

std::string runtimeErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& described) {
        return described.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string frameLogText(const CGRect& frame) {
    using CoreSupport::logDescription;
    return "(" + logDescription(frame.origin.x) + ", " + logDescription(frame.origin.y) + ", " +
           logDescription(frame.size.width) + ", " + logDescription(frame.size.height) + ")";
}

std::set<CGWindowID> windowNumbersOf(const std::vector<AXLiveWindowSnapshot>& windows) {
    std::set<CGWindowID> numbers;
    for (const auto& window : windows) {
        numbers.insert(window.windowID);
    }
    return numbers;
}

std::optional<AXLiveWindowSnapshot> firstWithNumber(std::vector<AXLiveWindowSnapshot> found, CGWindowID windowID) {
    for (auto& window : found) {
        if (window.windowID == windowID) {
            return std::move(window);
        }
    }
    return std::nullopt;
}

// A window's previous record stands in for it in the carried-forward list only while it is the same window of
// the same process launch.
bool isSameLaunchedWindow(const AXLiveWindowSnapshot& a, const AXLiveWindowSnapshot& b) {
    return a.windowID == b.windowID && a.snapshot.appInfo.pid == b.snapshot.appInfo.pid &&
           a.processLaunchDate == b.processLaunchDate;
}

std::optional<WLOpenNewWindow::Command> newWindowCommand(const AppTemplateOperation& operation) {
    switch (operation.kind) {
    case AppTemplateOperation::Kind::shell:
        return WLOpenNewWindow::Command{WLOpenNewWindow::Command::Kind::script,
                                        WLLaunchApplication::shell(operation.script)};
    case AppTemplateOperation::Kind::appleScript:
        return WLOpenNewWindow::Command{WLOpenNewWindow::Command::Kind::script,
                                        WLLaunchApplication::appleScript(operation.script)};
    case AppTemplateOperation::Kind::commandN:
        return WLOpenNewWindow::Command{WLOpenNewWindow::Command::Kind::commandN, {}};
    case AppTemplateOperation::Kind::reuseExisting:
        break;
    }
    return std::nullopt;
}

} // namespace

WorkspaceSystemRuntime::WorkspaceSystemRuntime(std::shared_ptr<WindowSnapshotProviding> restoreCollector,
                                               std::shared_ptr<WindowSnapshotSetting> windowSetter,
                                               std::shared_ptr<WindowSnapshotProviding> recordingSource,
                                               RefreshLayoutState refreshLayoutState,
                                               std::shared_ptr<WorkspaceRestoreApplicationQueue> spaceSwitchQueue)
    : restoreCollector_(std::move(restoreCollector)), windowSetter_(std::move(windowSetter)),
      recordingSource_(std::move(recordingSource)), refreshLayoutState_(std::move(refreshLayoutState)),
      spaceSwitchQueue_(std::move(spaceSwitchQueue)) {}

std::shared_ptr<WorkspaceSystemRuntime> WorkspaceSystemRuntime::makeShared() {
    auto sources = WorkspaceWindowSources::makeShared();
    // The provider is read at each call: the host installs its own after the store is made.
    RefreshLayoutState refreshLayoutState = [](std::set<CGWindowID> windowIDs) -> Task<void> {
        auto provider = WorkspaceEnvironment::provider();
        auto refreshing = provider->refreshLayoutState(std::move(windowIDs));
        co_await std::move(refreshing);
    };
    return std::make_shared<WorkspaceSystemRuntime>(sources.restoreCollector, sources.windowSetter,
                                                    sources.recordingSource, std::move(refreshLayoutState),
                                                    WorkspaceRestoreApplicationQueue::make());
}

void WorkspaceSystemRuntime::registerSharedRuntime() {
    WorkspaceStore::setSharedRuntimeFactory([]() -> std::shared_ptr<WorkspaceRuntime> { return makeShared(); });
}

// MARK: - Restore capture and per-window reads

bool WorkspaceSystemRuntime::isCaptureConsistent(const std::vector<AXLiveWindowSnapshot>& windows) {
    std::set<std::uint64_t> known;
    for (const auto& display : WindowTools::allDisplaySpaces(false)) {
        for (const auto& space : display.spaces) {
            known.insert(space.id64);
        }
    }
    for (const auto& window : windows) {
        if (window.spaceID && !known.contains(*window.spaceID)) {
            return false;
        }
    }
    return true;
}

Task<std::vector<AXLiveWindowSnapshot>> WorkspaceSystemRuntime::prepareRestore() {
    restoreWindowOrder_.clear();
    auto capturing = restoreCollector_->captureSnapshots();
    auto windows = co_await std::move(capturing);
    for (const auto& window : windows) {
        restoreWindowOrder_.push_back(window.windowID);
    }
    // A desktop just added or removed may not be in the displays' table yet: wait briefly, then go on with what
    // there is.
    for (int attempts = 0; attempts < consistencyRefreshLimit && !isCaptureConsistent(windows); ++attempts) {
        co_await Concurrency::sleep(consistencyPollInterval);
        auto refreshing = restoreCollector_->refreshSnapshots(std::nullopt);
        windows = co_await std::move(refreshing);
    }
    auto refreshingLayout = refreshLayoutState_(windowNumbersOf(windows));
    co_await std::move(refreshingLayout);
    co_return Workspace::resolveLogicalFrames(std::move(windows));
}

Task<std::optional<AXLiveWindowSnapshot>> WorkspaceSystemRuntime::liveWindowSnapshot(CGWindowID windowID) {
    auto refreshing = restoreCollector_->refreshSnapshots(std::set<CGWindowID>{windowID});
    auto found = co_await std::move(refreshing);
    co_return firstWithNumber(std::move(found), windowID);
}

Task<std::vector<AXLiveWindowSnapshot>>
WorkspaceSystemRuntime::restoreWindowSnapshots(std::optional<std::set<CGWindowID>> windowIDs) {
    auto refreshing = restoreCollector_->refreshSnapshots(std::move(windowIDs));
    auto windows = co_await std::move(refreshing);
    co_return Workspace::resolveLogicalFrames(std::move(windows));
}

Task<std::vector<AXLiveWindowSnapshot>>
WorkspaceSystemRuntime::launchedProcessWindowSnapshots(WorkspaceLaunchedWindow launched) {
    auto pid = launched.pid;
    auto reading = WorkspaceWindowServer::read("launched process window numbers", [pid] {
        return WindowTools::SkyLightUtils::processWindowIDs(pid, true);
    });
    auto owned = co_await std::move(reading);
    if (!owned || owned->empty()) {
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    for (CGWindowID windowID : *owned) {
        restoreCollector_->registerLaunchedWindow(windowID, launched.pid, launched.processLaunchDate);
    }
    auto refreshing = restoreWindowSnapshots(*owned);
    co_return co_await std::move(refreshing);
}

// MARK: - Recording and previews

Task<std::vector<AXLiveWindowSnapshot>> WorkspaceSystemRuntime::previewWindowSnapshots() {
    if (Concurrency::isCancelled()) {
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    std::vector<AXLiveWindowSnapshot> result;
    try {
        auto reading = recordingSource_->previewSnapshots();
        result = co_await std::move(reading);
    } catch (const std::exception& error) {
        if (!Concurrency::isCancelled()) {
            Logger::warning("Workspace preview polling failed", error);
        }
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    if (Concurrency::isCancelled()) {
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    co_return result;
}

Task<std::vector<AXLiveWindowSnapshot>> WorkspaceSystemRuntime::liveWindowSnapshots() {
    auto polling = pollLiveWindows();
    auto poll = co_await std::move(polling);
    co_return std::move(poll.windows);
}

WorkspaceRuntime::RecordingPoll WorkspaceSystemRuntime::failPoll(std::exception_ptr error) {
    recordingError_ = error;
    if (!Concurrency::isCancelled()) {
        Logger::warning("Workspace window polling failed", runtimeErrorText(error));
    }
    return RecordingPoll{{}, std::move(error)};
}

Task<WorkspaceRuntime::RecordingPoll> WorkspaceSystemRuntime::pollLiveWindows() {
    auto cancellation = [] { return std::make_exception_ptr(Concurrency::CancellationError()); };
    if (Concurrency::isCancelled()) {
        co_return failPoll(cancellation());
    }
    std::vector<AXLiveWindowSnapshot> windows;
    std::exception_ptr captureError;
    try {
        auto capturing = recordingSource_->captureSnapshots();
        windows = co_await std::move(capturing);
    } catch (...) {
        captureError = std::current_exception();
    }
    if (captureError) {
        co_return failPoll(captureError);
    }
    std::exception_ptr layoutError;
    try {
        auto refreshing = refreshLayoutState_(windowNumbersOf(windows));
        co_await std::move(refreshing);
    } catch (...) {
        layoutError = std::current_exception();
    }
    if (Concurrency::isCancelled()) {
        co_return failPoll(cancellation());
    }
    if (layoutError) {
        // A failed layout refresh does not fail the poll: the windows come back with the error beside them.
        Logger::warning("Workspace layout polling failed", runtimeErrorText(layoutError));
        if (Concurrency::isCancelled()) {
            co_return failPoll(cancellation());
        }
    }
    auto result = Workspace::resolveLogicalFrames(std::move(windows));
    unresponsiveApplications_.clear();
    for (auto pid : recordingSource_->unresponsiveProcesses()) {
        auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
        auto name = application ? application->localizedName() : std::nullopt;
        unresponsiveApplications_.push_back(name && !name->empty() ? *name : Foundation::localizedString("Unknown application"));
    }
    recordingError_ = layoutError;
    lastRecordingWindows_ = carriedForward(lastRecordingWindows_, result);
    co_return RecordingPoll{std::move(result), layoutError};
}

std::vector<AXLiveWindowSnapshot> WorkspaceSystemRuntime::carriedForward(
    const std::vector<AXLiveWindowSnapshot>& previous, const std::vector<AXLiveWindowSnapshot>& result) {
    std::vector<AXLiveWindowSnapshot> kept;
    kept.reserve(result.size());
    for (const auto& window : result) {
        const AXLiveWindowSnapshot* standIn = nullptr;
        if (!window.isVisibleResolvedRegularWindow() && !window.spaceUUID) {
            for (const auto& candidate : previous) {
                if (isSameLaunchedWindow(candidate, window) && candidate.isVisibleResolvedRegularWindow()) {
                    standIn = &candidate;
                    break;
                }
            }
        }
        kept.push_back(standIn ? *standIn : window);
    }
    return kept;
}

// MARK: - Desktops

Task<bool> WorkspaceSystemRuntime::switchToSpace(std::string spaceKey) {
    auto acquiring = spaceSwitchQueue_->acquire(spaceSwitchKey);
    co_await std::move(acquiring);
    std::exception_ptr failure;
    bool switched = false;
    try {
        Concurrency::checkCancellation();
        auto switching = performSpaceSwitch(std::move(spaceKey));
        switched = co_await std::move(switching);
    } catch (...) {
        failure = std::current_exception();
    }
    spaceSwitchQueue_->release(spaceSwitchKey);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return switched;
}

Task<bool> WorkspaceSystemRuntime::performSpaceSwitch(std::string spaceKey) {
    Concurrency::checkCancellation();
    bool possible = WindowTools::SpaceSwitching::canSwitchToSpace(spaceKey);
    // Asked for even when it cannot be done: it posts nothing then.
    auto switching = WindowTools::SpaceSwitching::switchToSpace(spaceKey);
    co_await std::move(switching);
    Concurrency::checkCancellation();
    WindowTools::invalidateDisplaySpacesCache();
    if (!possible) {
        co_return false;
    }
    auto reading = WorkspaceWindowServer::read("restore desktop switch verification",
                                               [] { return WindowTools::managedDisplaySpaces(); });
    auto displays = co_await std::move(reading);
    std::set<std::string> attached;
    for (const auto& screen : NSScreen::screens()) {
        attached.insert(WindowTools::displayIdentifier(*screen));
    }
    for (const auto& display : displays) {
        // Shown on a display still attached, and an ordinary desktop rather than a full-screen Space.
        if (attached.contains(display.displayIdentifier) && display.currentSpace.uuid() == spaceKey &&
            display.currentSpace.type == 0) {
            co_return true;
        }
    }
    co_return false;
}

std::optional<bool> WorkspaceSystemRuntime::isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) {
    auto displays = WindowTools::managedDisplaySpaces();
    auto target = WindowTools::spaceID(spaceKey, displays);
    if (!target) {
        return std::nullopt;
    }
    auto spaces = WindowTools::SkyLightUtils::spacesForWindows({windowID}, 7);
    if (!spaces || spaces->empty()) {
        return std::nullopt;
    }
    return std::set<std::uint64_t>(spaces->begin(), spaces->end()) == std::set<std::uint64_t>{*target};
}

// MARK: - Changing windows

Task<bool> WorkspaceSystemRuntime::moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool) {
    auto moving = moveWindowToSpace(windowID, std::move(spaceKey), std::optional<CGRect>());
    co_return co_await std::move(moving);
}

Task<bool> WorkspaceSystemRuntime::moveWindowToSpace(CGWindowID windowID, std::string spaceKey,
                                                     std::optional<CGRect> preferAXFrame) {
    std::exception_ptr failure;
    try {
        auto refreshing = restoreCollector_->refreshSnapshots(std::set<CGWindowID>{windowID});
        auto found = firstWithNumber(co_await std::move(refreshing), windowID);
        if (!found) {
            co_return false;
        }
        auto moving = windowSetter_->moveToDesktop(found->identity(), spaceKey, preferAXFrame);
        co_await std::move(moving);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Concurrency::isCancelled()) {
        Logger::warning("Workspace restore move failed", "windowID:", windowID, "targetSpaceUUID:", spaceKey,
                        runtimeErrorText(failure));
    }
    co_return false;
}

Task<bool> WorkspaceSystemRuntime::applicationAnswers(std::int32_t pid) {
    if (pid < 1) {
        co_return true;
    }
    try {
        auto worker = WindowTools::WorkerThreadManager::shared()->worker(pid);
        auto asking = worker->enqueueAndWaitThrowing(Foundation::UUID(), 0.0, [pid] {
            auto application = AXUIElementCreateApplication(pid);
            AXUIElementSetMessagingTimeout(application, 0.5f);
            CFTypeRef role = nullptr;
            return AXUIElementCopyAttributeValue(application, "AXRole", &role) != kAXErrorCannotComplete;
        });
        co_return co_await std::move(asking);
    } catch (...) {
        // Not asked (the worker went, the task was cancelled): nothing is known against it.
        co_return true;
    }
}

Task<void> WorkspaceSystemRuntime::applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) {
    auto refreshing = restoreCollector_->refreshSnapshots(std::set<CGWindowID>{windowID});
    auto found = firstWithNumber(co_await std::move(refreshing), windowID);
    if (!found) {
        Logger::warning("Workspace restore frame source unavailable", "windowID:", windowID, "targetDisplay:",
                        displayIdentifier, "targetFrame:", frameLogText(frame));
        throw WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{windowID, ""});
    }
    auto setting = windowSetter_->setFrame(frame, found->identity(), std::move(displayIdentifier));
    co_await std::move(setting);
}

Task<WorkspaceLaunchedWindow> WorkspaceSystemRuntime::openWindowForSnapshot(AXWindowSnapshot window) {
    NewWindowOpener opener(std::move(window));
    auto launching = opener.performWindowOperation(WorkspaceWindowLaunchMethod::launchApplication(),
                                                   [&opener] { return opener.launchOrReopenApplication(); });
    auto launched = co_await std::move(launching);
    restoreCollector_->registerLaunchedWindow(launched.windowID, launched.pid, launched.processLaunchDate);
    co_return launched;
}

Task<WorkspaceLaunchedWindow> WorkspaceSystemRuntime::openWindowInRunningApplication(AXWindowSnapshot window,
                                                                                    AppTemplateOperation operation) {
    auto command = newWindowCommand(operation);
    if (!command) {
        throw AppOpenNewWindowError::launchFailed("The operation opens no new window.");
    }
    NewWindowOpener opener(std::move(window));
    std::optional<WorkspaceLaunchedWindow> launched;
    if (auto application = opener.findRunningApplication()) {
        auto opening = opener.performWindowOperation(
            WorkspaceWindowLaunchMethod::openNewWindow(*command),
            [&opener, &command, application] { return opener.openNewWindow(*command, application); });
        launched = co_await std::move(opening);
    } else {
        auto launching = opener.performWindowOperation(WorkspaceWindowLaunchMethod::launchApplication(),
                                                       [&opener] { return opener.launchOrReopenApplication(); });
        launched = co_await std::move(launching);
    }
    restoreCollector_->registerLaunchedWindow(launched->windowID, launched->pid, launched->processLaunchDate);
    co_return *launched;
}

template <class Change, class LogFailure>
Task<bool> WorkspaceSystemRuntime::changeWindow(AXLiveWindowSnapshot window, Change change, LogFailure logFailure) {
    if (Concurrency::isCancelled()) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        auto changing = change(window.identity());
        co_await std::move(changing);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!Concurrency::isCancelled()) {
        logFailure(runtimeErrorText(failure));
    }
    co_return false;
}

Task<bool> WorkspaceSystemRuntime::minimizeWindow(AXLiveWindowSnapshot window) {
    auto windowID = window.windowID;
    auto changing = changeWindow(
        std::move(window), [this](WindowIdentity identity) { return windowSetter_->setMinimized(true, identity); },
        [windowID](const std::string& error) {
            Logger::warning("Workspace restore minimize failed", "windowID:", windowID, error);
        });
    co_return co_await std::move(changing);
}

Task<bool> WorkspaceSystemRuntime::setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) {
    auto windowID = window.windowID;
    auto changing = changeWindow(
        std::move(window),
        [this, fullScreen](WindowIdentity identity) { return windowSetter_->setFullScreen(fullScreen, identity); },
        [windowID, fullScreen](const std::string& error) {
            Logger::warning("Workspace restore full-screen failed", "windowID:", windowID, "fullScreen:", fullScreen,
                            error);
        });
    co_return co_await std::move(changing);
}

Task<bool> WorkspaceSystemRuntime::setAppHidden(bool hidden, AXLiveWindowSnapshot window) {
    auto windowID = window.windowID;
    auto changing = changeWindow(
        std::move(window), [this, hidden](WindowIdentity identity) { return windowSetter_->setAppHidden(hidden, identity); },
        [windowID, hidden](const std::string& error) {
            Logger::warning("Workspace restore app-hide failed", "windowID:", windowID, "hidden:", hidden, error);
        });
    co_return co_await std::move(changing);
}

Task<void> WorkspaceSystemRuntime::focusWindow(AXLiveWindowSnapshot window) {
    Concurrency::checkCancellation();
    // Without a launch date the window cannot be told from a later one under its number.
    if (!window.processLaunchDate) {
        co_return;
    }
    auto focusing = windowSetter_->focus(window.identity());
    co_await std::move(focusing);
}

// MARK: - Preconditions, permission and topology reads

Task<void> WorkspaceSystemRuntime::validateRestorePreconditions() {
    auto validating = Workspace::validateRestorePreconditions();
    co_await std::move(validating);
}

Task<bool> WorkspaceSystemRuntime::ensureAutomationPermission() {
    auto asking = Workspace::ensureAutomationPermission();
    co_return co_await std::move(asking);
}

std::vector<WorkspaceDisplaySnapshot> WorkspaceSystemRuntime::currentDisplays() {
    return WorkspaceDisplaySnapshot::currentDisplays();
}

std::vector<std::string> WorkspaceSystemRuntime::currentDesktopSpaceUUIDs() {
    return Workspace::currentDesktopSpaceUUIDs();
}

std::vector<std::string> WorkspaceSystemRuntime::currentSpaceUUIDs() { return Workspace::currentSpaceUUIDs(); }

int WorkspaceSystemRuntime::desktopSpaceCount(const std::string& displayIdentifier) {
    return Workspace::desktopSpaceCount(displayIdentifier);
}

Task<std::vector<std::string>> WorkspaceSystemRuntime::readRestoreDesktopTopology(std::string displayIdentifier) {
    auto reading = Workspace::readRestoreDesktopTopology(std::move(displayIdentifier));
    co_return co_await std::move(reading);
}

Task<std::vector<std::string>> WorkspaceSystemRuntime::readStashFullscreenTopology(std::string displayIdentifier) {
    auto reading = Workspace::readStashFullscreenTopology(std::move(displayIdentifier));
    co_return co_await std::move(reading);
}

std::vector<AXLiveWindowSnapshot> WorkspaceSystemRuntime::resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) {
    return Workspace::resolveLogicalFrames(std::move(windows));
}

} // namespace Workspace
