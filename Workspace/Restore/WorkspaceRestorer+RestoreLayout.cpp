#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

constexpr Concurrency::Duration layoutReadinessInterval = Concurrency::milliseconds(100);
constexpr int layoutReadinessQueries = 21;

const AXLiveWindowSnapshot* firstLayoutWindow(const std::vector<AXLiveWindowSnapshot>& windows, CGWindowID windowID) {
    auto found = std::find_if(windows.begin(), windows.end(),
                              [&](const AXLiveWindowSnapshot& window) { return window.windowID == windowID; });
    return found == windows.end() ? nullptr : &*found;
}

std::string layoutWindowText(const AXLiveWindowSnapshot* window) {
    return window ? restoreLogDescription(*window) : std::string("nil");
}

} // namespace

Concurrency::Task<void> WorkspaceRestorer::applyRestoreDesktopLayout(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                                     std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                                     std::shared_ptr<WorkspaceRestoreSession> session) {
    if (!desktop->resolution) {
        co_return;
    }
    const auto resolution = *desktop->resolution;
    const auto space = resolution.targetSpaceUUID;
    const auto layoutDisplay = resolution.targetDisplay.displayIdentifier;
    auto closeBindingRow = [&](WorkspaceRestoreProgress::BindingPhase phase) {
        if (!desktop->binding) {
            return;
        }
        session->progress->finishBinding(desktop->binding->id, phase, makeBindingResult(*desktop, layoutDisplay));
    };
    auto rowPhase = [&] {
        return desktop->membersRestored ? WorkspaceRestoreProgress::BindingPhase::finished
                                        : WorkspaceRestoreProgress::BindingPhase::warning;
    };

    if (desktop->target.isFullScreen) {
        desktop->didApplyLayout = true;
        desktop->didSkipUnchangedLayout = !desktop->requiresLayoutRestore;
        closeBindingRow(rowPhase());
        co_return;
    }
    bool hasWindows = desktop->binding && !desktop->binding->windows.empty();
    if (!hasWindows && !desktop->didClean) {
        co_return;
    }
    auto& result = desktop->result;
    bool materialized = std::any_of(result.plans.begin(), result.plans.end(), [](const WorkspaceRestorePlan& plan) {
        return plan.action == rawValue(WorkspaceRestoreAction::materializeMissingWindow);
    });
    if (materialized) {
        // New windows take a moment before the companion sees them.
        co_await Concurrency::sleep(materializationPollDelay_);
        Concurrency::checkCancellation();
    }
    result.layoutSnapshot = desktop->binding ? desktop->binding->layoutSnapshot : std::nullopt;

    WorkspaceRestoreResult layoutResult = result;
    layoutResult.plans.clear();
    layoutResult.restoredWindowIDs.clear();
    std::map<CGWindowID, bool> floatingStates;
    std::vector<AXLiveWindowSnapshot> layoutWindows;
    for (const auto& plan : result.plans) {
        if (plan.isMinimized || plan.isFullScreen || plan.appHidden) {
            continue;
        }
        layoutResult.plans.push_back(plan);
        layoutResult.restoredWindowIDs.push_back(plan.liveWindowID);
        floatingStates.insert_or_assign(plan.liveWindowID, plan.isFloating);
        if (auto executed = session->executedWindows.find(plan.liveWindowID);
            executed != session->executedWindows.end()) {
            layoutWindows.push_back(executed->second);
        }
    }
    std::set<CGWindowID> layoutWindowIDs(layoutResult.restoredWindowIDs.begin(), layoutResult.restoredWindowIDs.end());

    if (desktop->membersRestored && !desktop->requiresLayoutRestore) {
        desktop->didApplyLayout = true;
        desktop->didSkipUnchangedLayout = true;
        closeBindingRow(WorkspaceRestoreProgress::BindingPhase::finished);
        co_return;
    }
    session->needsWindowStateRefresh = true;
    Concurrency::checkCancellation();

    for (int attempt = 1;; ++attempt) {
        auto validating = validateRestoreTopology(display);
        co_await std::move(validating);
        auto asking = provider()->isRestoredLayoutReady(space, layoutDisplay);
        if (co_await std::move(asking)) {
            break;
        }
        if (attempt == layoutReadinessQueries) {
            CoreSupport::Logger::warning("Workspace restore layout readiness timed out", "restoreID:",
                                         text(currentRestoreID()), "display:",
                                         display->target.display.displayIdentifier, "desktopID:",
                                         text(desktop->target.id), "targetSpaceUUID:", space);
            throw WorkspaceRestoreError(WorkspaceRestoreError::LayoutFailed{space, ""});
        }
        co_await Concurrency::sleep(layoutReadinessInterval);
        Concurrency::checkCancellation();
    }

    RestoreStageContext context;
    context.display = display->target.display.displayIdentifier;
    context.desktopID = desktop->target.id;
    context.spaceUUID = space;
    auto self = shared_from_this();
    auto accepting = runRestoreStage(
        "acceptLayoutWindows", context,
        [self, space, layoutDisplay, layoutWindows]() -> Concurrency::Task<std::vector<AXLiveWindowSnapshot>> {
            auto handing = self->provider()->acceptRestoredWindowLayout(space, layoutDisplay, layoutWindows);
            co_await std::move(handing);
            co_return layoutWindows;
        });
    auto handedOver = co_await std::move(accepting);
    std::vector<AXLiveWindowSnapshot> accepted;
    std::copy_if(handedOver.begin(), handedOver.end(), std::back_inserter(accepted),
                 [&](const AXLiveWindowSnapshot& window) { return layoutWindowIDs.contains(window.windowID); });
    Concurrency::checkCancellation();

    if (!layoutWindowIDs.empty()) {
        // The companion must lay out the very windows the restore placed: same process, same launch.
        auto reading = runtime_->restoreWindowSnapshots(layoutWindowIDs);
        auto current = co_await std::move(reading);
        for (auto windowID : layoutResult.restoredWindowIDs) {
            const auto* acceptedWindow = firstLayoutWindow(accepted, windowID);
            auto executed = session->executedWindows.find(windowID);
            const AXLiveWindowSnapshot* expected =
                executed == session->executedWindows.end() ? nullptr : &executed->second;
            const auto* currentWindow = firstLayoutWindow(current, windowID);
            bool same = acceptedWindow && expected && currentWindow &&
                        expected->snapshot.appInfo.pid == acceptedWindow->snapshot.appInfo.pid &&
                        currentWindow->snapshot.appInfo.pid == acceptedWindow->snapshot.appInfo.pid &&
                        currentWindow->processLaunchDate == expected->processLaunchDate;
            if (same) {
                continue;
            }
            CoreSupport::Logger::warning("Workspace restore layout member identity changed", "restoreID:",
                                         text(currentRestoreID()), "windowID:", windowID, "desktopID:",
                                         text(desktop->target.id), "expected:", layoutWindowText(expected),
                                         "accepted:", layoutWindowText(acceptedWindow), "current:",
                                         layoutWindowText(currentWindow));
            throw WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{windowID, ""});
        }
    }

    auto applying = runRestoreStage("applyBindingLayout", context,
                                    [self, &layoutResult, accepted, space]() -> Concurrency::Task<void> {
                                        auto binding = self->provider()->applyRestoredBindingLayout(layoutResult,
                                                                                                     accepted, space);
                                        co_await std::move(binding);
                                    });
    co_await std::move(applying);
    Concurrency::checkCancellation();
    if (!floatingStates.empty()) {
        auto floating = runRestoreStage("applyFloatingStates", context,
                                        [self, floatingStates, accepted, space]() -> Concurrency::Task<void> {
                                            auto states = self->provider()->applyRestoredWindowFloatingStates(
                                                floatingStates, accepted, space);
                                            co_await std::move(states);
                                        });
        co_await std::move(floating);
        Concurrency::checkCancellation();
    }

    auto before = validateRestoreTopology(display);
    co_await std::move(before);
    auto committing = runRestoreStage("commitLayout", context, [self, space]() -> Concurrency::Task<void> {
        auto commit = self->provider()->commitWindowLayout(space);
        co_await std::move(commit);
    });
    co_await std::move(committing);
    Concurrency::checkCancellation();
    auto after = validateRestoreTopology(display);
    co_await std::move(after);

    desktop->didApplyLayout = true;
    closeBindingRow(rowPhase());
}

} // namespace Workspace
