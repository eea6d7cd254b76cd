#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

// Clears the display being prepared on every way out, notifying only when one was set.
struct PreparingDisplayReset {
    WorkspaceRestoreProgress& progress;
    ~PreparingDisplayReset() {
        if (progress.preparingDisplayIdentifier()) {
            progress.setPreparingDisplayIdentifier(std::nullopt);
        }
    }
};

} // namespace

Concurrency::Task<void> WorkspaceRestorer::prepareRestoreDesktops(std::shared_ptr<WorkspaceRestoreSession> session) {
    auto& progress = *session->progress;
    PreparingDisplayReset reset{progress};
    bool full = session->profile.restoreMode == WorkspaceRestoreMode::full;

    for (const auto& display : session->displays) {
        Concurrency::checkCancellation();
        const auto& snapshot = display->target.display;
        const auto& displayIdentifier = snapshot.displayIdentifier;
        progress.setPreparingDisplayIdentifier(displayIdentifier);
        if (display->desktops.empty()) {
            progress.removeRestoringDesktopID(displayIdentifier);
        } else {
            progress.setRestoringDesktopID(displayIdentifier, display->desktops.front()->target.id);
        }
        CoreSupport::Logger::debug("Workspace restore display preparation started", "restoreID:",
                                   text(currentRestoreID()), "display:", displayIdentifier, "displayName:",
                                   snapshot.displayName(), "requiredDesktopCount:", display->requiredCount);

        std::exception_ptr failure;
        try {
            auto ensuring = runRestoreStage("ensureDesktops", RestoreStageContext{displayIdentifier, {}, {}, {}, {}},
                                            [this, display] { return addRestoreDesktops(display); });
            co_await std::move(ensuring);
            auto resolving = resolveRestoreDesktops(display);
            co_await std::move(resolving);
            // Surplus desktops go from the right end, one verified removal at a time.
            if (full) {
                while (!display->expectedSpaceUUIDs.empty() &&
                       display->requiredCount < static_cast<std::int64_t>(display->expectedSpaceUUIDs.size())) {
                    auto removing = removeRestoreDesktop(display->expectedSpaceUUIDs.back(), display);
                    co_await std::move(removing);
                }
                auto resolvingAgain = resolveRestoreDesktops(display);
                co_await std::move(resolvingAgain);
            }
        } catch (...) {
            failure = std::current_exception();
        }

        if (!failure) {
            assignRestoreCreatedSpaceCounts(*display, session->profile);
            CoreSupport::Logger::debug("Workspace restore display preparation completed", "restoreID:",
                                       text(currentRestoreID()), "display:", displayIdentifier, "spaceUUIDs:",
                                       text(display->expectedSpaceUUIDs), "createdCount:",
                                       display->createdDesktopCount, "deletedCount:", display->deletedDesktopCount);
            continue;
        }
        auto normalized = WorkspaceRestoreError::normalized(failure, std::nullopt, std::nullopt, snapshot);
        if (normalized.as<WorkspaceRestoreError::Cancelled>()) {
            throw normalized;
        }
        display->preparationError = normalized;
        blockRestoreDisplay(*display, std::make_exception_ptr(normalized));
        rollbackRestoreDisplayClaims(*display, *session);
        for (const auto& desktop : display->desktops) {
            if (desktop->binding) {
                progress.finishBinding(desktop->binding->id, WorkspaceRestoreProgress::BindingPhase::warning,
                                       desktop->bindingResult);
            }
        }
    }

    Concurrency::checkCancellation();
    const auto& displays = session->displays;
    if (displays.empty() || std::any_of(displays.begin(), displays.end(),
                                        [](const auto& display) { return !display->preparationError; })) {
        co_return;
    }
    throw *displays.front()->preparationError;
}

void WorkspaceRestorer::assignRestoreCreatedSpaceCounts(WorkspaceRestoreDisplayTask& display,
                                                        const WorkspaceProfile& profile) {
    std::int64_t covered = display.initialDesktopCount;
    for (const auto& binding : profile.bindings) {
        auto found = std::find_if(display.desktops.begin(), display.desktops.end(), [&](const auto& desktop) {
            return !desktop->target.isFullScreen && desktop->binding && desktop->binding->id == binding.id;
        });
        if (found == display.desktops.end()) {
            continue;
        }
        std::int64_t needed = (*found)->index + 1;
        (*found)->createdSpaceCount = std::max<std::int64_t>(0, needed - covered);
        covered = std::max(covered, needed);
    }
}

Concurrency::Task<void> WorkspaceRestorer::addRestoreDesktops(std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    const auto displayIdentifier = display->target.display.displayIdentifier;
    auto connected = runtime_->currentDisplays();
    if (std::none_of(connected.begin(), connected.end(), [&](const WorkspaceDisplaySnapshot& snapshot) {
            return snapshot.displayIdentifier == displayIdentifier;
        })) {
        CoreSupport::Logger::warning("Workspace restore target display missing", "restoreID:",
                                     text(currentRestoreID()), "display:", displayIdentifier);
        throw WorkspaceRestoreError(WorkspaceRestoreError::TargetScreenNotFound{displayIdentifier, ""});
    }

    display->initialDesktopCount = runtime_->desktopSpaceCount(displayIdentifier);
    std::exception_ptr failure;
    try {
        auto ensuring =
            WorkspaceDesktopManager::ensureDesktopCount(static_cast<int>(display->requiredCount), displayIdentifier);
        co_await std::move(ensuring);
    } catch (...) {
        failure = std::current_exception();
    }
    // Measured, not taken from the manager: desktops the user removes meanwhile never make it negative.
    std::int64_t count = runtime_->desktopSpaceCount(displayIdentifier);
    display->createdDesktopCount = std::max<std::int64_t>(0, count - display->initialDesktopCount);
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (count < display->requiredCount) {
        CoreSupport::Logger::warning("Workspace restore desktop creation incomplete", "restoreID:",
                                     text(currentRestoreID()), "display:", displayIdentifier, "requiredCount:",
                                     display->requiredCount, "actualCount:", count);
        throw WorkspaceRestoreError(WorkspaceRestoreError::SpaceCreationFailed{displayIdentifier, ""});
    }
}

Concurrency::Task<void> WorkspaceRestorer::resolveRestoreDesktops(std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    const auto displayIdentifier = display->target.display.displayIdentifier;
    auto reading = runtime_->readRestoreDesktopTopology(displayIdentifier);
    auto spaceUUIDs = co_await std::move(reading);
    std::set<std::string> distinct(spaceUUIDs.begin(), spaceUUIDs.end());
    if (static_cast<std::int64_t>(spaceUUIDs.size()) < display->requiredCount || distinct.size() != spaceUUIDs.size()) {
        CoreSupport::Logger::warning("Workspace restore desktop resolution unavailable", "restoreID:",
                                     text(currentRestoreID()), "display:", displayIdentifier, "requiredCount:",
                                     display->requiredCount, "actualSpaceUUIDs:", text(spaceUUIDs));
        throw WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{displayIdentifier, ""});
    }
    display->expectedSpaceUUIDs = spaceUUIDs;

    for (const auto& desktop : display->desktops) {
        // A full-screen desktop is bound to the display's first ordinary desktop.
        std::int64_t position = desktop->target.isFullScreen ? 0 : desktop->index;
        auto resolution = resolveDesktopSpace(display->target.display, position);
        const auto& expected = spaceUUIDs.at(static_cast<std::size_t>(position));
        if (resolution.targetSpaceUUID != expected) {
            CoreSupport::Logger::warning("Workspace restore desktop resolution changed", "restoreID:",
                                         text(currentRestoreID()), "display:", displayIdentifier, "desktopID:",
                                         text(desktop->target.id), "index:", position, "expectedSpaceUUID:", expected,
                                         "resolvedSpaceUUID:", resolution.targetSpaceUUID);
            throw WorkspaceRestoreError(WorkspaceRestoreError::DesktopTopologyChanged{displayIdentifier, ""});
        }
        desktop->result.targetSpaceUUID = resolution.targetSpaceUUID;
        desktop->result.spaceResolutionSource = resolution.source;
        desktop->resolution = std::move(resolution);
        std::optional<Foundation::UUID> bindingID;
        if (desktop->binding) {
            bindingID = desktop->binding->id;
        }
        CoreSupport::Logger::debug("Workspace restore desktop resolved", "restoreID:", text(currentRestoreID()),
                                   "display:", displayIdentifier, "desktopID:", text(desktop->target.id),
                                   "bindingID:", text(bindingID), "index:", position, "isFullScreen:",
                                   desktop->target.isFullScreen, "spaceUUID:", desktop->resolution->targetSpaceUUID,
                                   "source:", text(desktop->resolution->source));
    }
}

} // namespace Workspace
