#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

std::string restoreBoolText(bool value) { return value ? "true" : "false"; }

std::string restorePolicyText(WorkspaceRestorePolicy policy) {
    return policy == WorkspaceRestorePolicy::completeWorkspace ? "completeWorkspace" : "displayConnection";
}

} // namespace

Concurrency::Task<void> WorkspaceRestorer::endLayoutSession(std::shared_ptr<WorkspaceEnvironmentProvider> provider) {
    auto ending = Concurrency::spawn(Concurrency::MainActor::shared(), [provider] { return provider->endLayoutRestore(); });
    co_await ending.value();
}

// MARK: - Entry

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::restore(Foundation::UUID profileID,
                                                                     WorkspaceRestorePolicy policy) {
    std::optional<WorkspaceProfile> profile;
    if (auto owner = store()) {
        const auto& profiles = owner->profiles();
        auto found = std::find_if(profiles.begin(), profiles.end(),
                                  [&](const WorkspaceProfile& candidate) { return candidate.id == profileID; });
        if (found != profiles.end()) {
            profile = *found;
        }
    }
    auto running = restore(profileID, std::move(profile), policy);
    co_return co_await std::move(running);
}

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::restore(Foundation::UUID profileID,
                                                                     std::optional<WorkspaceProfile> profile,
                                                                     WorkspaceRestorePolicy policy) {
    if (isRestoring()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::RestoreInProgress{});
    }
    if (!profile) {
        WorkspaceRestoreError error = store() ? WorkspaceRestoreError(WorkspaceRestoreError::ProfileNotFound{profileID})
                                              : WorkspaceRestoreError(WorkspaceRestoreError::StoreUnavailable{});
        CoreSupport::Logger::warning("Workspace restore rejected", "profileID:", text(profileID), "reason:",
                                     error.description());
        auto reporting = provider()->restoreDidFinish(WorkspaceRestoreOutcome::failure(error), {});
        co_await std::move(reporting);
        throw error;
    }

    // No await between the busy test and this: two entries started back to back cannot both pass.
    setIsRestoring(true);
    Foundation::NotificationCenter::defaultCenter().post(std::string(willBeginNotification), this);
    WorkspaceRestoreActivity activity;
    activity.profile = *profile;
    auto progress = activity.progress;
    std::set<Foundation::UUID> relatedBindingIDs;
    for (const auto& relationship : profile->validRelationships()) {
        relatedBindingIDs.insert(relationship.bindingID);
    }
    std::vector<WorkspaceBinding> bindings;
    std::copy_if(profile->bindings.begin(), profile->bindings.end(), std::back_inserter(bindings),
                 [&](const WorkspaceBinding& binding) { return relatedBindingIDs.contains(binding.id); });
    progress->seedRows(*profile, bindings);
    progress->setShouldPresentStatus(false);
    setCurrentRestore(activity);
    CoreSupport::Logger::debug("Workspace restore started", "restoreID:", text(activity.id), "profileID:",
                               text(profile->id), "profile:", profile->name, "policy:", restorePolicyText(policy));

    std::shared_ptr<WorkspaceRestoreSession> session;
    std::optional<WorkspaceRestoreResult> result;
    std::exception_ptr failure;
    try {
        auto owner = store();
        if (!owner) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::StoreUnavailable{});
        }
        Concurrency::checkCancellation();
        auto self = shared_from_this();
        auto planning = runRestoreStage("planProfile", RestoreStageContext{},
                                        [self, profile = *profile, owner, policy, progress] {
                                            return self->planRestoreSession(profile, owner, policy, progress);
                                        });
        session = co_await std::move(planning);
        auto performing = performRestore(session);
        result = co_await std::move(performing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto failing = failRestore(failure, activity, session);
        co_await std::move(failing);
        // Not reached: the failure path rethrows.
    }

    auto finalizing = finalizeWindowClaims(session);
    co_await std::move(finalizing);
    std::vector<AXLiveWindowSnapshot> windows;
    try {
        std::set<CGWindowID> restored(result->restoredWindowIDs.begin(), result->restoredWindowIDs.end());
        auto reading = runtime_->restoreWindowSnapshots(restored);
        windows = co_await std::move(reading);
    } catch (...) {
        windows.clear();
    }
    auto reporting = provider()->didFinishRestore(
        WorkspaceRestoreOutcome::success(std::make_shared<const WorkspaceRestoreResult>(*result)), windows);
    co_await std::move(reporting);
    if (!Concurrency::isCancelled() && session->finalFocusWindow) {
        auto focusing = focusRestoredWindow(*session->finalFocusWindow);
        co_await std::move(focusing);
    }
    finishRestore(activity, *profile, *progress);
    co_return *result;
}

Concurrency::Task<void> WorkspaceRestorer::failRestore(std::exception_ptr error, WorkspaceRestoreActivity activity,
                                                       std::shared_ptr<WorkspaceRestoreSession> session) {
    auto& progress = *activity.progress;
    auto normalized = WorkspaceRestoreError::normalized(error);
    bool cancelled = normalized.as<WorkspaceRestoreError::Cancelled>() != nullptr;
    CoreSupport::Logger::debug("Workspace restore interrupted", "restoreID:", text(activity.id), "phase:",
                               text(progress.phase()), "cancelled:", restoreBoolText(cancelled), "error:",
                               normalized.description());
    if (session) {
        bool screenUnchanged =
            progress.phase() == WorkspaceRestoreProgress::Phase::preparing &&
            std::none_of(session->displays.begin(), session->displays.end(), [](const auto& display) {
                return display->createdDesktopCount > 0 || display->deletedDesktopCount > 0;
            });
        if (!screenUnchanged) {
            progress.setResult(makeRestoreResult(*session, cancelled));
        }
    }
    auto finalError = WorkspaceRestoreError::normalized(std::make_exception_ptr(normalized), progress.result());
    progress.setError(finalError);
    progress.markPendingAsWarning(finalError.description());
    if (!cancelled && (!session || !session->planFrozen)) {
        progress.setShouldPresentStatus(true);
    }
    progress.setPhase(cancelled ? WorkspaceRestoreProgress::Phase::cancelled : WorkspaceRestoreProgress::Phase::failed);
    if (session) {
        auto finalizing = finalizeWindowClaims(session);
        co_await std::move(finalizing);
    }
    // Only this run's capture: before the plan froze the runtime still answers from an earlier restore.
    std::vector<AXLiveWindowSnapshot> windows;
    if (session && session->planFrozen) {
        try {
            auto reading = runtime_->restoreWindowSnapshots(std::nullopt);
            windows = co_await std::move(reading);
        } catch (...) {
            windows.clear();
        }
    }
    auto reporting = provider()->didFinishRestore(WorkspaceRestoreOutcome::failure(finalError), windows);
    co_await std::move(reporting);
    finishRestore(activity, activity.profile, progress);
    throw finalError;
}

void WorkspaceRestorer::finishRestore(const WorkspaceRestoreActivity& activity, const WorkspaceProfile& profile,
                                      WorkspaceRestoreProgress& progress) {
    using CoreSupport::Logger::debug;
    const auto& result = progress.result();
    debug("Workspace restore finished", "restoreID:", text(activity.id), "profileID:", text(profile.id), "profile:",
          profile.name, "phase:", text(progress.phase()), "status:",
          result ? text(result->status) : std::string("nil"));
    if (result) {
        auto issues = result->issues();
        std::vector<std::string> restored;
        for (auto windowID : result->restoredWindowIDs) {
            restored.push_back(std::to_string(windowID));
        }
        debug("Workspace restore summary", "restoreID:", text(activity.id), "displayCount:", result->displays.size(),
              "desktopCount:", result->desktops.size(), "restoredWindowIDs:", text(restored), "successCount:",
              result->successIssues().size(), "warningCount:", result->warningIssues().size(), "errorCount:",
              result->errorIssues().size());
        for (const auto& display : result->displays) {
            debug("Workspace restore display result", "restoreID:", text(activity.id), nlohmann::json(display).dump());
        }
        for (const auto& desktop : result->desktops) {
            debug("Workspace restore desktop result", "restoreID:", text(activity.id), nlohmann::json(desktop).dump());
        }
        for (const auto& binding : result->bindings) {
            debug("Workspace restore binding result", "restoreID:", text(activity.id), nlohmann::json(binding).dump());
        }
        for (const auto& issue : issues) {
            std::string table = "restoreID: " + text(activity.id) + " severity: " + text(issue.severity) +
                                " outcome: " + text(issue.outcome) + " code: " + text(issue.code) +
                                " snapshotID: " + text(issue.snapshotUUID) + " windowID: " +
                                (issue.liveWindowID ? std::to_string(*issue.liveWindowID) : std::string("nil")) +
                                " reason: " + issue.message();
            switch (issue.severity) {
            case WorkspaceRestoreIssueSeverity::success:
                debug("Workspace restore accepted outcome", table);
                break;
            case WorkspaceRestoreIssueSeverity::warning:
                debug("Workspace restore warning", table);
                break;
            case WorkspaceRestoreIssueSeverity::error:
                CoreSupport::Logger::warning("Workspace restore error", table);
                break;
            }
        }
    }
    for (const auto& binding : progress.bindings()) {
        for (const auto& window : binding.windows) {
            debug("Workspace restore window result", "restoreID:", text(activity.id), "bindingID:", text(binding.id),
                  "snapshotID:", text(window.id), "bundleID:", window.bundleIdentifier, "app:", window.appName,
                  "phase:", text(window.phase), "warning:", text(window.warningDescription));
        }
    }
    if (const auto& error = progress.error()) {
        CoreSupport::Logger::warning("Workspace restore terminal error", "restoreID:", text(activity.id), "reason:",
                                     error->description());
    }
    notifyRestoreDidFinish();
}

// MARK: - Pipeline

Concurrency::Task<WorkspaceRestoreResult> WorkspaceRestorer::performRestore(std::shared_ptr<WorkspaceRestoreSession> session) {
    if (session->displays.empty()) {
        WorkspaceRestoreResult result;
        result.profileID = session->profile.id;
        result.status = WorkspaceRestoreResultStatus::emptyProfile;
        session->progress->setResult(result);
        session->progress->setPhase(WorkspaceRestoreProgress::Phase::finished);
        co_return result;
    }
    // The provider that opens the layout session closes it.
    auto sessionProvider = provider();
    auto beginning = runRestoreStage("beginLayoutRestore", RestoreStageContext{},
                                     [sessionProvider] { return sessionProvider->beginLayoutRestore(); });
    co_await std::move(beginning);

    std::optional<WorkspaceRestoreResult> result;
    std::exception_ptr failure;
    try {
        auto performing = performPreparedRestore(session);
        result = co_await std::move(performing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (result) {
        const auto& progress = session->progress;
        progress->setResult(*result);
        for (const auto& binding : result->bindings) {
            progress->finishBinding(binding.bindingID,
                                    binding.status == WorkspaceRestoreResultStatus::completed
                                        ? WorkspaceRestoreProgress::BindingPhase::finished
                                        : WorkspaceRestoreProgress::BindingPhase::warning,
                                    binding);
        }
        // The outcome is shown also when nothing had to be launched: a run that left windows out of their places
        // must not pass unseen.
        progress->setShouldPresentStatus(true);
        progress->setPhase(WorkspaceRestoreProgress::Phase::finished);
    }
    auto ending = runRestoreStage("endLayoutRestore", RestoreStageContext{},
                                  [sessionProvider] { return endLayoutSession(sessionProvider); });
    co_await std::move(ending);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *result;
}

Concurrency::Task<WorkspaceRestoreResult>
WorkspaceRestorer::performPreparedRestore(std::shared_ptr<WorkspaceRestoreSession> session) {
    Concurrency::checkCancellation();
    auto self = shared_from_this();
    auto preparing = runRestoreStage("prepareDesktops", RestoreStageContext{},
                                     [self, session] { return self->prepareRestoreDesktops(session); });
    co_await std::move(preparing);
    auto planning = runRestoreStage("buildExecutionPlan", RestoreStageContext{},
                                    [self, session] { return self->buildRestoreExecutionPlan(session); });
    co_await std::move(planning);
    session->progress->setResult(makeRestoreResult(*session, false));
    session->progress->setPhase(WorkspaceRestoreProgress::Phase::restoring);

    auto restoring = runRestoreStage("restoreMembers", RestoreStageContext{},
                                     [self, session] { return self->restoreSessionMembers(session); });
    co_await std::move(restoring);
    session->progress->setResult(makeRestoreResult(*session, false));
    session->progress->clearDisplayPhases();
    session->progress->setPhase(WorkspaceRestoreProgress::Phase::focusing);

    auto completing = runRestoreStage("completeRestore", RestoreStageContext{},
                                      [self, session] { return self->completeRestore(session); });
    co_return co_await std::move(completing);
}

} // namespace Workspace
