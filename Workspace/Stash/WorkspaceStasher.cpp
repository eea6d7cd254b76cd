#include "Workspace/Stash/WorkspaceStasher.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer+StashGuard.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/Stash/WorkspaceSystemStashAppController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <mutex>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

struct ReturnNotePresenterSlot {
    std::mutex mutex;
    WorkspaceStasher::ReturnNotePresenter presenter;
};

ReturnNotePresenterSlot& returnNotePresenterSlot() {
    static ReturnNotePresenterSlot slot;
    return slot;
}

void appendOnce(std::vector<std::string>& list, const std::vector<std::string>& additions) {
    for (const auto& item : additions) {
        if (std::find(list.begin(), list.end(), item) == list.end()) {
            list.push_back(item);
        }
    }
}

// A topology read of the stash: restore errors carry the display's name.
Task<std::vector<std::string>> readStashTopology(std::shared_ptr<WorkspaceRuntime> runtime,
                                                 WorkspaceDisplaySnapshot display, bool fullScreen) {
    try {
        auto reading = fullScreen ? runtime->readStashFullscreenTopology(display.displayIdentifier)
                                  : runtime->readRestoreDesktopTopology(display.displayIdentifier);
        co_return co_await std::move(reading);
    } catch (const WorkspaceRestoreError& error) {
        throw WorkspaceRestoreError::normalized(error, std::nullopt, std::nullopt, display);
    }
}

// A window the stash could bring back: on a desktop it records, on a display, with a usable frame, and of an
// application a stash does not ignore.
bool isStashRecordableWindow(const AXLiveWindowSnapshot& window, const std::set<std::string>& spaces) {
    return window.spaceUUID && spaces.contains(*window.spaceUUID) &&
           !window.snapshot.display.displayIdentifier.empty() && isValidWindowFrame(window.snapshot.frame) &&
           !stashIgnoredBundleIdentifiers().contains(window.snapshot.bundleIdentifier());
}

// The display's ordinary desktops; a failed read counts as none.
Task<std::vector<std::string>> regularDesktopsOrNone(std::shared_ptr<WorkspaceRuntime> runtime,
                                                     std::string displayIdentifier) {
    try {
        auto reading = runtime->readRestoreDesktopTopology(std::move(displayIdentifier));
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::vector<std::string>();
    }
}

} // namespace

std::shared_ptr<WorkspaceStasher> WorkspaceStasher::make(const std::shared_ptr<WorkspaceStore>& store,
                                                         Configuration configuration) {
    if (!configuration.runtime) {
        configuration.runtime = store->runtime();
    }
    if (!configuration.providerOverride) {
        configuration.providerOverride = store->restoreConfiguration().provider;
    }
    if (!configuration.appController) {
        configuration.appController = std::make_shared<WorkspaceSystemStashAppController>();
    }
    if (!configuration.now) {
        configuration.now = [] { return Foundation::Date::now(); };
    }
    if (!configuration.preferredPrimaryDisplayIdentifier) {
        configuration.preferredPrimaryDisplayIdentifier = []() -> std::optional<std::string> {
            auto screen = NSScreen::mainScreen();
            return screen ? std::optional(WindowTools::displayIdentifier(*screen)) : std::nullopt;
        };
    }
    if (!configuration.restoreProfile) {
        // A resume is an ordinary restore of the profile it is given.
        configuration.restoreProfile = [](std::shared_ptr<WorkspaceRestorer> restorer, Foundation::UUID profileID,
                                          WorkspaceProfile profile,
                                          WorkspaceRestorePolicy policy) -> Task<WorkspaceRestoreResult> {
            auto restoring = restorer->restore(profileID, std::optional<WorkspaceProfile>(std::move(profile)), policy);
            co_return co_await std::move(restoring);
        };
    }
    if (!configuration.onShowReturnNote) {
        configuration.onShowReturnNote = [](const std::string& note, Foundation::Date stashedAt,
                                            std::optional<std::string> display) {
            auto& slot = returnNotePresenterSlot();
            ReturnNotePresenter presenter;
            {
                std::lock_guard lock(slot.mutex);
                presenter = slot.presenter;
            }
            if (presenter) {
                presenter(note, stashedAt, std::move(display));
            } else {
                Logger::info("Stash note not shown: no return-note banner", "display:", display);
            }
        };
    }
    return std::shared_ptr<WorkspaceStasher>(new WorkspaceStasher(store, std::move(configuration)));
}

std::shared_ptr<WorkspaceStasher> WorkspaceStasher::make(const std::shared_ptr<WorkspaceStore>& store) {
    return make(store, Configuration{});
}

void WorkspaceStasher::registerFactory() {
    WorkspaceStore::setStasherFactory(
        [](const std::shared_ptr<WorkspaceStore>& store) { return make(store); });
}

void WorkspaceStasher::setReturnNotePresenter(ReturnNotePresenter presenter) {
    auto& slot = returnNotePresenterSlot();
    std::lock_guard lock(slot.mutex);
    slot.presenter = std::move(presenter);
}

WorkspaceStasher::WorkspaceStasher(const std::shared_ptr<WorkspaceStore>& store, Configuration configuration)
    : store_(store), configuration_(std::move(configuration)) {}

std::shared_ptr<WorkspaceEnvironmentProvider> WorkspaceStasher::provider() const {
    return configuration_.providerOverride ? configuration_.providerOverride : WorkspaceEnvironment::provider();
}

// MARK: - Stashing

std::set<std::string>
WorkspaceStasher::defaultSelectedBundleIdentifiers(const std::vector<StashQuitCandidate>& candidates) const {
    auto excludedList = provider()->stashConfiguration().defaultExcludedBundleIdentifiers;
    std::set<std::string> excluded(excludedList.begin(), excludedList.end());
    std::set<std::string> selected;
    for (const auto& candidate : candidates) {
        if (!excluded.contains(candidate.bundleIdentifier)) {
            selected.insert(candidate.bundleIdentifier);
        }
    }
    return selected;
}

std::vector<StashQuitCandidate> WorkspaceStasher::runningQuitCandidates() {
    return configuration_.appController->runningQuitCandidates();
}

Task<WorkspaceStashResult> WorkspaceStasher::performStash(StashExecutionOptions options) {
    auto store = store_.lock();
    if (!store) {
        throw WorkspaceStashError(WorkspaceStashError::Case::storeUnavailable);
    }
    auto self = shared_from_this();
    auto restorer = store->restorer();
    auto guarded = restorer->runStashOperation([self, options]() -> Task<WorkspaceStashResult> {
        auto stashing = self->stash(options);
        co_return co_await std::move(stashing);
    });
    co_return co_await std::move(guarded);
}

Task<WorkspaceStashResult> WorkspaceStasher::stash(StashExecutionOptions options) {
    auto self = shared_from_this();
    auto store = store_.lock();
    if (!store) {
        throw WorkspaceStashError(WorkspaceStashError::Case::storeUnavailable);
    }
    auto runtime = configuration_.runtime;

    auto checking = runtime->ensureAutomationPermission();
    if (!co_await std::move(checking)) {
        throw WorkspaceStashError(WorkspaceStashError::Case::permissionDenied);
    }

    std::vector<std::string> regularSpaces;
    std::vector<std::string> fullScreenSpaces;
    for (const auto& display : runtime->currentDisplays()) {
        auto regular = readStashTopology(runtime, display, false);
        appendOnce(regularSpaces, co_await std::move(regular));
        auto fullScreen = readStashTopology(runtime, display, true);
        appendOnce(fullScreenSpaces, co_await std::move(fullScreen));
    }

    auto polling = runtime->pollLiveWindows();
    auto poll = co_await std::move(polling);
    std::set<std::string> spaces(regularSpaces.begin(), regularSpaces.end());
    spaces.insert(fullScreenSpaces.begin(), fullScreenSpaces.end());
    if (std::none_of(poll.windows.begin(), poll.windows.end(),
                     [&](const AXLiveWindowSnapshot& window) { return isStashRecordableWindow(window, spaces); })) {
        throw WorkspaceStashError(WorkspaceStashError::Case::noRecordableWindows);
    }

    auto recorder = store->recorder();
    auto capturing = recorder->makeStashProfile(regularSpaces, fullScreenSpaces, poll.windows, poll.layoutError,
                                                WorkspaceResourceBundle::localizedString("Stash"));
    auto recording = co_await std::move(capturing);
    if (!recording) {
        throw WorkspaceStashError(WorkspaceStashError::Case::captureFailed);
    }
    StashedWorkspace stashed{recording->profile, options.note, configuration_.now()};
    auto registry = store->windowIDRegistry();
    stashed.profileWindows = profileWindowsOf(*registry, recording->mappingsBySnapshotUUID, poll.windows);

    // The file first: a stash that cannot be kept changes nothing, on screen or in memory. (The store keeps a copy
    // of a damaged stash file before it writes over it.)
    store->setStashedWorkspace(stashed);
    registry->replaceWindowIDs(stashed.profile.id, recording->mappingsBySnapshotUUID, poll.windows);

    // From here on the stash stands; nothing below fails it.
    auto layoutProvider = provider();
    bool paused = true;
    try {
        auto pausing = layoutProvider->beginLayoutRestore();
        co_await std::move(pausing);
    } catch (const std::exception& error) {
        paused = false;
        Logger::warning("Stash could not pause Vantrel Flow layout", error.what());
    } catch (...) {
        paused = false;
        Logger::warning("Stash could not pause Vantrel Flow layout", "unknown error");
    }

    auto clearing = clearScreen(options.targetBundleIdentifiers, options.reduceDesktopsToSingle);
    auto stillRunning = co_await std::move(clearing);

    if (paused) {
        // Not inheriting a cancellation of the stash, or the companion's layout would stay paused.
        auto ending = WorkspaceRestorer::endLayoutSession(layoutProvider);
        co_await std::move(ending);
    }
    co_return WorkspaceStashResult{std::move(stashed), std::move(stillRunning)};
}

Task<std::vector<std::string>> WorkspaceStasher::clearScreen(std::set<std::string> targetBundleIdentifiers,
                                                             bool reduceDesktopsToSingle) {
    auto self = shared_from_this();
    bool closesFinder = targetBundleIdentifiers.contains(std::string(StashQuitCandidate::finderBundleIdentifier));
    auto handles = configuration_.appController->terminateApplications(targetBundleIdentifiers);
    if (closesFinder) {
        auto closing = configuration_.appController->closeAllFinderWindows();
        co_await std::move(closing);
    }
    std::vector<std::string> stillRunning;
    if (!handles.empty()) {
        auto waiting = WorkspaceSystemStashAppController::waitForTermination(
            handles, configuration_.terminationPollInterval, configuration_.terminationTimeout);
        auto running = co_await std::move(waiting);
        for (const auto& handle : running) {
            appendOnce(stillRunning, {handle->bundleIdentifier()});
        }
        if (!stillRunning.empty()) {
            std::string identifiers;
            for (const auto& identifier : stillRunning) {
                identifiers += (identifiers.empty() ? "" : ", ") + identifier;
            }
            Logger::warning("Stash left applications running that did not quit:", identifiers);
        }
    }
    if (reduceDesktopsToSingle) {
        auto reducing = reduceDesktops();
        co_await std::move(reducing);
    }
    co_return stillRunning;
}

Task<void> WorkspaceStasher::reduceDesktops() {
    auto self = shared_from_this();
    auto runtime = configuration_.runtime;
    for (const auto& display : runtime->currentDisplays()) {
        auto reading = regularDesktopsOrNone(runtime, display.displayIdentifier);
        auto desktops = co_await std::move(reading);
        while (desktops.size() > 1) {
            auto last = desktops.back();
            bool removed = false;
            try {
                auto removing = WorkspaceDesktopManager::removeLastDesktop(last, display.displayIdentifier);
                removed = co_await std::move(removing);
            } catch (...) {
                removed = false;
            }
            auto rereading = regularDesktopsOrNone(runtime, display.displayIdentifier);
            auto remaining = co_await std::move(rereading);
            if (std::find(remaining.begin(), remaining.end(), last) == remaining.end()) {
                if (auto store = store_.lock()) {
                    store->restorer()->postDesktopRemoved(last);
                }
            }
            // Stop at anything but a removal that took one desktop away and left more than one.
            if (!removed || remaining.size() >= desktops.size()) {
                break;
            }
            desktops = std::move(remaining);
        }
    }
}

} // namespace Workspace
