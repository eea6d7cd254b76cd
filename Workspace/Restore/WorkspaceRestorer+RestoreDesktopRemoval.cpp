#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>

namespace Workspace {

using RestoreLogText::errorText;
using RestoreLogText::text;

namespace {

Concurrency::Task<std::vector<std::string>> readBackRemovalTopology(std::shared_ptr<WorkspaceRuntime> runtime,
                                                                     std::string displayIdentifier) {
    auto reading = runtime->readRestoreDesktopTopology(std::move(displayIdentifier));
    co_return co_await std::move(reading);
}

} // namespace

Concurrency::Task<void> WorkspaceRestorer::removeRestoreDesktop(std::string spaceUUID,
                                                                std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    Concurrency::checkCancellation();
    auto validating = validateRestoreTopology(display);
    co_await std::move(validating);
    const auto displayIdentifier = display->target.display.displayIdentifier;
    auto expectedAfter = display->expectedSpaceUUIDs;
    if (!expectedAfter.empty()) {
        expectedAfter.pop_back();
    }
    CoreSupport::Logger::debug("Workspace restore desktop removal started", "restoreID:", text(currentRestoreID()),
                               "display:", displayIdentifier, "spaceUUID:", spaceUUID, "expectedSpaceUUIDs:",
                               text(expectedAfter));
    if (expectedAfter.empty()) {
        CoreSupport::Logger::warning("Workspace restore desktop removal rejected", "restoreID:",
                                     text(currentRestoreID()), "display:", displayIdentifier, "spaceUUID:", spaceUUID,
                                     "reason:", "would remove the last desktop");
        throw WorkspaceRestoreError(WorkspaceRestoreError::InvalidDesktopCount{0});
    }

    bool requestSucceeded = false;
    std::exception_ptr requestError;
    try {
        auto removing = WorkspaceDesktopManager::removeLastDesktop(spaceUUID, displayIdentifier);
        requestSucceeded = co_await std::move(removing);
    } catch (...) {
        requestError = std::current_exception();
    }
    if (requestError) {
        CoreSupport::Logger::debug("Workspace restore desktop removal interrupted", "restoreID:",
                                   text(currentRestoreID()), "display:", displayIdentifier, "spaceUUID:", spaceUUID,
                                   "error:", errorText(requestError));
    }

    // Out of the restore's reach: a cancelled restore still learns whether the desktop went.
    auto readBack = Concurrency::spawn(Concurrency::MainActor::shared(), [runtime = runtime_, displayIdentifier] {
        return readBackRemovalTopology(runtime, displayIdentifier);
    });
    std::vector<std::string> actual;
    std::exception_ptr readError;
    try {
        actual = co_await readBack.value();
    } catch (...) {
        readError = std::current_exception();
    }
    bool gone = !readError && std::find(actual.begin(), actual.end(), spaceUUID) == actual.end();

    if (requestError) {
        if (gone) {
            ++display->deletedDesktopCount;
            postDesktopRemoved(spaceUUID);
            display->expectedSpaceUUIDs = actual;
        }
        std::rethrow_exception(requestError);
    }
    if (readError) {
        std::rethrow_exception(readError);
    }
    if (gone) {
        ++display->deletedDesktopCount;
        postDesktopRemoved(spaceUUID);
    }
    if (requestSucceeded && actual == expectedAfter) {
        display->expectedSpaceUUIDs = actual;
        CoreSupport::Logger::debug("Workspace restore desktop removal completed", "restoreID:",
                                   text(currentRestoreID()), "display:", displayIdentifier, "spaceUUID:", spaceUUID,
                                   "actualSpaceUUIDs:", text(actual));
        Concurrency::checkCancellation();
        co_return;
    }
    CoreSupport::Logger::warning("Workspace restore desktop removal verification failed", "restoreID:",
                                 text(currentRestoreID()), "display:", displayIdentifier, "spaceUUID:", spaceUUID,
                                 "requestSucceeded:", requestSucceeded, "expectedSpaceUUIDs:", text(expectedAfter),
                                 "actualSpaceUUIDs:", text(actual));
    throw WorkspaceRestoreError(WorkspaceRestoreError::SpaceRemovalFailed{spaceUUID, ""});
}

} // namespace Workspace
