#include "Deskloom/DeskloomContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <atomic>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;
namespace LogItems = SpaceContinuity::LogItems;

namespace {
// The ledger problem is reported once per process, at the first start with continuity on.
std::atomic<bool> continuityLedgerProblemReported{false};

Concurrency::Task<SpaceContinuity::DesktopRestoreResult>
runContinuityOperationExclusively(DeskloomContinuityController::Operation operation) {
    auto store = Workspace::WorkspaceStore::shared();
    auto restorer = store->restorer();
    co_return co_await restorer->runExclusiveOperation(std::move(operation));
}

Concurrency::Task<void> presentLedgerProblemAlert(std::shared_ptr<NSAlert> alert) {
    co_await alert->runModal();
}
} // namespace

DeskloomContinuityController::Closures DeskloomContinuityController::Closures::standard() {
    Closures closures;
    closures.screenIdentifiers = [] {
        std::set<std::string> identifiers;
        for (const auto& screen : NSScreen::screens()) {
            identifiers.insert(WindowTools::displayIdentifier(*screen));
        }
        return identifiers;
    };
    closures.isWorkspaceRestoring = [] {
        auto store = Workspace::WorkspaceStore::shared();
        auto restorer = store ? store->restorer() : nullptr;
        return restorer && restorer->isRestoring();
    };
    closures.isWindowManagementReady = [] {
        return WindowTools::isReady(WindowTools::WindowManagementReadiness::shared()->state());
    };
    closures.performRestore = runContinuityOperationExclusively;
    return closures;
}

DeskloomContinuityController::DeskloomContinuityController(
    Private, std::shared_ptr<SpaceContinuity::SpaceContinuitySystem> system,
    std::shared_ptr<SpaceContinuity::SpaceContinuityController> continuity,
    std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> recordingMonitor, Closures closures,
    std::optional<Combine::AnyPublisher<Signal>> signalsOverride)
    : system(std::move(system)),
      continuity(std::move(continuity)),
      signalsOverride(std::move(signalsOverride)),
      screenIdentifiers(std::move(closures.screenIdentifiers)),
      isWorkspaceRestoring(std::move(closures.isWorkspaceRestoring)),
      isWindowManagementReady(std::move(closures.isWindowManagementReady)),
      performRestore(std::move(closures.performRestore)),
      recordingMonitor(std::move(recordingMonitor)) {}

std::shared_ptr<DeskloomContinuityController>
DeskloomContinuityController::make(std::shared_ptr<SpaceContinuity::SpaceContinuitySystem> system,
                                   std::shared_ptr<SpaceContinuity::SpaceContinuityController> continuity,
                                   std::shared_ptr<SpaceContinuity::SpaceContinuityRecordingMonitor> recordingMonitor,
                                   Closures closures, std::optional<Combine::AnyPublisher<Signal>> signalsOverride) {
    return std::make_shared<DeskloomContinuityController>(Private{}, std::move(system), std::move(continuity),
                                                          std::move(recordingMonitor), std::move(closures),
                                                          std::move(signalsOverride));
}

std::shared_ptr<DeskloomContinuityController> DeskloomContinuityController::makeStandard() {
    auto system = std::make_shared<SpaceContinuity::SkyLightSpaceContinuitySystem>();
    auto continuity = std::make_shared<SpaceContinuity::SpaceContinuityController>(
        system, std::make_shared<SpaceContinuity::DesktopMigrationStore>());
    return make(system, continuity, SpaceContinuity::SpaceContinuityRecordingMonitor::make(), Closures::standard());
}

DeskloomContinuityController::~DeskloomContinuityController() {
    auto cleanUp = [refreshTask = refreshTask, pollingTask = pollingTask, debounceTask = debounceTask,
                    monitor = recordingMonitor] {
        refreshTask.cancel();
        pollingTask.cancel();
        debounceTask.cancel();
        if (monitor) {
            monitor->deactivate();
        }
    };
    if (Concurrency::MainActor::isIsolated()) {
        cleanUp();
    } else {
        Concurrency::MainActor::shared().enqueue(std::move(cleanUp));
    }
}

bool DeskloomContinuityController::isDisplayTopologySettled() {
    SpaceContinuitySnapshot snapshot;
    try {
        snapshot = system->captureSnapshot();
    } catch (...) {
        return false;
    }
    auto screens = screenIdentifiers();
    if (screens.empty()) {
        return false;
    }
    std::set<std::string> snapshotSet;
    for (const auto& display : snapshot.displays) {
        snapshotSet.insert(display.displayIdentifier);
    }
    if (snapshotSet != screens) {
        return false;
    }
    if (confirmedDisplayIdentifiers) {
        for (const auto& identifier : screens) {
            if (!confirmedDisplayIdentifiers->contains(identifier)) {
                return false;
            }
        }
    }
    for (const auto& identifier : screens) {
        if (!screenIdentifiers().contains(identifier)) {
            return false;
        }
        const auto* display = snapshot.display(identifier);
        if (display == nullptr || display->regularDesktops().empty()) {
            return false;
        }
    }
    return true;
}

void DeskloomContinuityController::resetLedgerProblemAlertForTesting() {
    continuityLedgerProblemReported = false;
}

void DeskloomContinuityController::reportLedgerProblemOnce() {
    if (!continuity || !continuity->ledgerLoadError()) {
        return;
    }
    if (continuityLedgerProblemReported.exchange(true)) {
        return;
    }
    const auto& store = continuity->migrationStore();
    bool hasPlace = !store || store->hasPlace();
    auto file = store && hasPlace ? store->url().path() : std::string();
    const auto& copy = continuity->unreadableLedgerCopyURL();
    Logger::warning("[SpaceContinuity] migration ledger problem reported", "file:", file, "copy:",
                    copy ? copy->path() : std::string("nil"), "refusesSaves:", continuity->refusesSaves(),
                    "error:", LogItems::error(continuity->ledgerLoadError()));

    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(Foundation::localizedString("Desktop move records could not be read"));
    if (!hasPlace) {
        alert->setInformativeText(Foundation::localizedString(
            "No Application Support folder was found to keep them in. Until there is one, no desktop move can be "
            "recorded, so desktops of a display that goes will not be moved."));
    } else if (copy) {
        alert->setInformativeText(Foundation::localizedFormat(
            "The file “%@” could not be read. Its contents were kept in “%@”. Desktops that were moved to "
            "another display before will not come back to their display by themselves.",
            {file, copy->path()}));
    } else {
        alert->setInformativeText(Foundation::localizedFormat(
            "The file “%@” could not be read and was left as it is. Until it can be read, no desktop move can be "
            "recorded, so desktops of a display that goes will not be moved.",
            {file}));
    }
    alert->addButtonWithTitle(Foundation::localizedString("OK"));
    // Shown, not awaited: monitoring goes on while the alert is up.
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [alert] { return presentLedgerProblemAlert(alert); });
}

} // namespace Deskloom
