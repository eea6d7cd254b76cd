/*
 * Turns a saved workspace profile into a plan that says which open window stands for which saved
 * window. planRestoreSession checks the profile and builds display and desktop tasks inside a
 * session; buildRestoreExecutionPlan then claims windows for that session, compares the desktops
 * of each usable display with what was expected, lists the windows left over and freezes the plan.
 * The claims in the session are the shared state: matching fills them, while cleanup and the
 * choice of focus read them. An error on one display blocks that display and gives its claims
 * back, whereas cancellation ends the whole run.
 */
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Workspace {

using RestoreLogText::errorText;
using RestoreLogText::text;

// Compares the spaces the runtime reports now with those the display task expects, and throws on
// any difference. buildRestoreExecutionPlan catches that error and blocks this one display. The
// task is taken by value so that the coroutine keeps it alive while suspended, since
// displayIdentifier refers into it.
Concurrency::Task<void> WorkspaceRestorer::validateRestoreTopology(std::shared_ptr<WorkspaceRestoreDisplayTask> display) {
    const auto& displayIdentifier = display->target.display.displayIdentifier;
    auto reading = runtime_->readRestoreDesktopTopology(displayIdentifier);
    auto actual = co_await std::move(reading);
    // Checked before the comparison, so that a restore cancelled during the read ends as cancelled
    // and not as a changed topology.
    Concurrency::checkCancellation();
    if (actual == display->expectedSpaceUUIDs) {
        co_return;
    }
    CoreSupport::Logger::warning("Workspace restore topology changed", "restoreID:", text(currentRestoreID()),
                                 "display:", displayIdentifier, "expectedSpaceUUIDs:",
                                 text(display->expectedSpaceUUIDs), "actualSpaceUUIDs:", text(actual));
    throw WorkspaceRestoreError(WorkspaceRestoreError::DesktopTopologyChanged{displayIdentifier, ""});
}

// Normalizes before wrapping, because std::make_exception_ptr copies by static type: given the
// plain std::exception reference it would keep just the base part and lose the details of the
// error.
void WorkspaceRestorer::blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception& error) {
    blockRestoreDisplay(display, std::make_exception_ptr(WorkspaceRestoreError::normalized(error)));
}

// Marks the display as blocked and puts one issue on each of its desktops. It leaves window claims
// alone, so a caller that has already claimed windows must also call rollbackRestoreDisplayClaims,
// as buildRestoreExecutionPlan does.
void WorkspaceRestorer::blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception_ptr& error) {
    const auto& snapshot = display.target.display;
    auto normalized = WorkspaceRestoreError::normalized(error, std::nullopt, std::nullopt, snapshot);
    const auto& activity = currentRestore();
    // Stays empty when no restore is active, so the log line below works in that case too.
    std::optional<WorkspaceRestoreProgress::Phase> phase;
    if (activity) {
        phase = activity->progress->phase();
    }
    CoreSupport::Logger::warning("Workspace restore display blocked", "restoreID:", text(currentRestoreID()),
                                 "display:", snapshot.displayIdentifier, "displayName:", snapshot.displayName(),
                                 "phase:", text(phase), "expectedSpaceUUIDs:", text(display.expectedSpaceUUIDs),
                                 "error:", normalized.description());
    display.isBlocked = true;

    // An absent or unreadable display does not fail the restore, but what it leaves out is told: the person sees
    // the display's name and how much of the workspace stayed behind.
    bool unreadable = normalized.as<WorkspaceRestoreError::DisplaySpacesUnavailable>() != nullptr;
    // These three errors mean the display cannot be reached at all. They give a warning with the
    // outcome failed; any other error, such as a changed topology, gives an error with the outcome
    // blocked and keeps the plain description as its detail.
    bool displayAbsent = unreadable || normalized.as<WorkspaceRestoreError::MissingTargetDisplay>() ||
                         normalized.as<WorkspaceRestoreError::TargetScreenNotFound>();
    auto detail = normalized.description();
    if (displayAbsent) {
        // Counted as long long to fit the %lld placeholders. A layout counts even when it holds no
        // windows: three desktops, with bindings of 2 and 0 windows and one without a binding,
        // give 2 layouts and 2 windows.
        long long layouts = 0;
        long long windows = 0;
        for (const auto& desktop : display.desktops) {
            if (desktop->binding) {
                ++layouts;
                windows += static_cast<long long>(desktop->binding->windows.size());
            }
        }
        detail = WorkspaceResourceBundle::localizedFormat(
            unreadable ? "The desktops of %@ could not be read. Left out: %lld layouts, %lld windows."
                       : "%@ is not connected. Left out: %lld layouts, %lld windows.",
            {snapshot.displayName(), layouts, windows});
    }
    WorkspaceRestoreIssue issue(
        displayAbsent ? WorkspaceRestoreIssueSeverity::warning : WorkspaceRestoreIssueSeverity::error,
        normalized.issueCode(),
        displayAbsent ? WorkspaceRestoreIssueOutcome::failed : WorkspaceRestoreIssueOutcome::blocked, std::nullopt,
        std::nullopt, std::nullopt, snapshot.displayIdentifier,
        snapshot.displayName(), detail);
    for (const auto& desktop : display.desktops) {
        auto& issues = desktop->bindingResult.issues;
        // Blocking the display again with an equal issue adds nothing, so the same message does
        // not pile up on a desktop.
        if (std::find(issues.begin(), issues.end(), issue) == issues.end()) {
            issues.push_back(issue);
        }
    }
}

// MARK: - Session planning

namespace {

// Builds a desktop task whose two results both start as warning, so a desktop that is not worked
// on further does not read as a success. The index is the position among the regular desktops, or
// -1 for a full-screen one.
std::shared_ptr<WorkspaceRestoreDesktopTask> makePlannedDesktopTask(const TargetDesktop& desktop, std::int64_t index,
                                                                    std::optional<WorkspaceBinding> binding,
                                                                    const Foundation::UUID& profileID) {
    // Has to be read before the binding is moved into the task on the next line. A desktop without
    // a binding reports under its own id, so the result still has a key.
    auto bindingID = binding ? binding->id : desktop.id;
    auto task = std::make_shared<WorkspaceRestoreDesktopTask>(desktop, index, std::move(binding));
    task->result.profileID = profileID;
    task->result.status = WorkspaceRestoreResultStatus::warning;
    task->bindingResult.bindingID = bindingID;
    task->bindingResult.displayIdentifier = desktop.display.displayIdentifier;
    task->bindingResult.status = WorkspaceRestoreResultStatus::warning;
    return task;
}

} // namespace

// Checks the profile, builds the tasks and records which space each display shows at this moment.
// No windows are matched here; that is left to buildRestoreExecutionPlan. The arguments are taken
// by value because the coroutine may suspend before it uses them.
Concurrency::Task<std::shared_ptr<WorkspaceRestoreSession>>
WorkspaceRestorer::planRestoreSession(WorkspaceProfile profile, std::shared_ptr<WorkspaceStore> store,
                                      WorkspaceRestorePolicy policy, std::shared_ptr<WorkspaceRestoreProgress> progress) {
    Concurrency::checkCancellation();
    // Must come before the tasks are built: makeRestoreDisplayTasks puts bindings and
    // relationships into maps and relies on their keys being unique.
    profile.validateDesktopConfiguration();
    // This extra check applies to restores started under the display connection policy, and is
    // skipped when there is no store to ask.
    if (policy == WorkspaceRestorePolicy::displayConnection && store) {
        store->validateDisplayAutoRestore(profile);
    }

    auto displays = makeRestoreDisplayTasks(profile);
    // Nothing to restore asks for no permission.
    if (!displays.empty()) {
        auto validating = runtime_->validateRestorePreconditions();
        co_await std::move(validating);
    }

    std::map<std::string, std::string> visibleSpacesBeforeRestore;
    // Read after the wait above, so the record shows the spaces visible once the preconditions are
    // met and not those from before it.
    auto visibleSpaceUUIDs = runtime_->currentDesktopSpaceUUIDs();
    auto locations = locateDesktops(visibleSpaceUUIDs);
    for (std::size_t index = 0; index < visibleSpaceUUIDs.size(); ++index) {
        // The two lists are walked in step, so locateDesktops must return one entry per space in
        // the same order. A space that could not be located is left out of the map.
        if (const auto& location = locations[index]) {
            visibleSpacesBeforeRestore[location->display.displayIdentifier] = visibleSpaceUUIDs[index];
        }
    }
    co_return std::make_shared<WorkspaceRestoreSession>(std::move(store), std::move(profile), std::move(progress),
                                                        std::move(displays), std::move(visibleSpacesBeforeRestore),
                                                        std::vector<CGWindowID>{});
}

// Joins the bindings to their desktops through two lookup tables and builds one task per display.
// Displays on which nothing is to be restored come back as null and are dropped, so an empty
// result means the profile asks for no work.
std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>>
WorkspaceRestorer::makeRestoreDisplayTasks(const WorkspaceProfile& profile) {
    // The configuration check made both keys unique.
    std::map<Foundation::UUID, WorkspaceBinding> bindingByID;
    for (const auto& binding : profile.bindings) {
        bindingByID.emplace(binding.id, binding);
    }
    std::map<Foundation::UUID, Foundation::UUID> bindingIDByDesktopID;
    for (const auto& relationship : profile.bindingRelationships) {
        bindingIDByDesktopID.emplace(relationship.desktopID, relationship.bindingID);
    }
    std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays;
    for (const auto& display : profile.displays) {
        if (auto task = makeRestoreDisplayTask(display, bindingIDByDesktopID, bindingByID, profile)) {
            displays.push_back(std::move(task));
        }
    }
    return displays;
}

// Picks the desktops of one display that take part. In full mode that is every regular desktop,
// even one without a binding; otherwise a regular desktop needs at least one saved window.
// Full-screen desktops need a saved window in both modes. Returns null when none is picked.
std::shared_ptr<WorkspaceRestoreDisplayTask>
WorkspaceRestorer::makeRestoreDisplayTask(const TargetDisplay& display,
                                          const std::map<Foundation::UUID, Foundation::UUID>& bindingIDByDesktopID,
                                          const std::map<Foundation::UUID, WorkspaceBinding>& bindingByID,
                                          const WorkspaceProfile& profile) {
    // Returns a copy of the binding. A desktop without a relationship and a relationship whose
    // binding does not exist are treated alike: both give no binding.
    auto bindingOf = [&](const TargetDesktop& desktop) -> std::optional<WorkspaceBinding> {
        auto relationship = bindingIDByDesktopID.find(desktop.id);
        if (relationship == bindingIDByDesktopID.end()) {
            return std::nullopt;
        }
        auto binding = bindingByID.find(relationship->second);
        return binding == bindingByID.end() ? std::nullopt : std::optional(binding->second);
    };
    bool full = profile.restoreMode == WorkspaceRestoreMode::full;

    std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops;
    auto regular = display.regularDesktops();
    std::int64_t highestIndex = -1;
    for (std::size_t position = 0; position < regular.size(); ++position) {
        auto binding = bindingOf(regular[position]);
        if (full || (binding && !binding->windows.empty())) {
            // Counts all regular desktops, including the skipped ones, so the index keeps the
            // desktop's real place in the row.
            auto index = static_cast<std::int64_t>(position);
            desktops.push_back(makePlannedDesktopTask(regular[position], index, std::move(binding), profile.id));
            highestIndex = index;
        }
    }
    // Full-screen desktops get index -1 and do not touch highestIndex, so they add nothing to the
    // required number of regular desktops.
    for (const auto& desktop : display.fullScreenDesktops()) {
        auto binding = bindingOf(desktop);
        if (binding && !binding->windows.empty()) {
            desktops.push_back(makePlannedDesktopTask(desktop, -1, std::move(binding), profile.id));
        }
    }
    if (desktops.empty()) {
        return nullptr;
    }
    // With four regular desktops and saved windows on positions 0 and 2, full mode requires 4,
    // while the other mode requires 2 + 1 = 3, because position 1 must exist for position 2 to be
    // reached. If just full-screen desktops were picked, highestIndex is -1 and the maximum lifts
    // 0 to 1.
    std::int64_t requiredCount = full ? std::max<std::int64_t>(1, static_cast<std::int64_t>(regular.size()))
                                      : std::max<std::int64_t>(1, highestIndex + 1);
    return std::make_shared<WorkspaceRestoreDisplayTask>(display, requiredCount, std::move(desktops));
}

// Chooses the saved window that gets the focus: the one named by the profile, else the most
// suitable claimed window in recorded order, else the first candidate. It needs final claims and
// blocked flags, and although const it writes focusSnapshotWasDefault into the session.
std::optional<Foundation::UUID> WorkspaceRestorer::resolveRestoreFocusSnapshot(WorkspaceRestoreSession& session) const {
    std::vector<Foundation::UUID> candidates;
    for (const auto& display : session.displays) {
        if (display->isBlocked || display->preparationError) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (!desktop->binding) {
                continue;
            }
            for (const auto& window : desktop->binding->windows) {
                // A minimized window or one of a hidden application cannot take the focus without
                // being shown, so it is no candidate, even if the profile names it.
                if (!window.isMinimized && !window.appHidden) {
                    candidates.push_back(window.uuid);
                }
            }
        }
    }
    auto isCandidate = [&](const Foundation::UUID& uuid) {
        return std::find(candidates.begin(), candidates.end(), uuid) != candidates.end();
    };
    const auto& focusWindowID = session.profile.focusWindowID;
    if (focusWindowID && isCandidate(*focusWindowID)) {
        return focusWindowID;
    }
    // Set as soon as the profile's own choice is missing or no candidate, even when no window is
    // found below and the result is empty.
    session.focusSnapshotWasDefault = true;
    // The first hit in the runtime's order wins. With the order 7, 4, 9, where 7 is unclaimed, 4
    // is claimed by a minimized saved window and 9 by a candidate, the candidate of 9 is returned.
    // Claims are keyed by saved window, so finding one by window ID takes a search.
    for (CGWindowID windowID : session.recentlyActivatedWindowIDs) {
        auto claimed = std::find_if(session.windowClaims.begin(), session.windowClaims.end(),
                                    [&](const auto& entry) { return entry.second.claim.windowID == windowID; });
        if (claimed != session.windowClaims.end() && isCandidate(claimed->first)) {
            return claimed->first;
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Candidates were collected by display, then desktop, then window, so this is the first
    // showable window in the order of the plan.
    return candidates.front();
}

// MARK: - Execution plan

namespace {

bool isCancelledRestoreError(const std::exception_ptr& error) {
    return WorkspaceRestoreError::normalized(error).as<WorkspaceRestoreError::Cancelled>() != nullptr;
}

} // namespace

// Makes one context per desktop that has both a binding and a resolution. Desktops lacking either
// yield no context, so their windows take no part in the two matching passes.
std::vector<std::shared_ptr<WorkspaceRestoreContext>>
WorkspaceRestorer::makeRestoreContexts(const std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>>& displays,
                                       const std::shared_ptr<WorkspaceRestoreSession>& session) {
    std::vector<std::shared_ptr<WorkspaceRestoreContext>> contexts;
    for (const auto& display : displays) {
        for (const auto& desktop : display->desktops) {
            if (desktop->binding && desktop->resolution) {
                // The desktop's own layout, held through the desktop.
                std::shared_ptr<const WorkspaceBinding> binding(desktop, &*desktop->binding);
                contexts.push_back(
                    std::make_shared<WorkspaceRestoreContext>(session, std::move(binding), *desktop->resolution));
            }
        }
    }
    return contexts;
}

// Gives back the claims of one display, both in the session and in the registry, so that neither
// still holds a window for a display that will not be restored. Saved windows without a claim are
// passed over.
void WorkspaceRestorer::rollbackRestoreDisplayClaims(const WorkspaceRestoreDisplayTask& display,
                                                     WorkspaceRestoreSession& session) {
    for (const auto& desktop : display.desktops) {
        if (!desktop->binding) {
            continue;
        }
        for (const auto& window : desktop->binding->windows) {
            auto entry = session.windowClaims.find(window.uuid);
            if (entry == session.windowClaims.end()) {
                continue;
            }
            // Copied before the erase, which makes the iterator invalid, because the registry
            // still needs the claim afterwards.
            auto claim = entry->second.claim;
            session.windowClaims.erase(entry);
            windowIDRegistry_->rollback(claim);
        }
    }
}

// Fills the session's plan in three stages: match saved windows to open ones, check and complete
// each usable display, then freeze the plan and derive the focus and the status display from it. A
// failed match is logged and skipped, a failed display is blocked, and a cancellation leaves the
// method with the plan unfrozen.
Concurrency::Task<void> WorkspaceRestorer::buildRestoreExecutionPlan(std::shared_ptr<WorkspaceRestoreSession> session) {
    if (session->planFrozen) {
        throw std::logic_error("The execution plan of a restore session is built once.");
    }
    session->progress->setPhase(WorkspaceRestoreProgress::Phase::planning);

    auto preparing = runtime_->prepareRestore();
    session->planningWindows = co_await std::move(preparing);
    session->recentlyActivatedWindowIDs = runtime_->restoreWindowOrder();
    // The registry is brought in line with the fresh window list before any recorded window is
    // looked up, so that matching does not start from an outdated list.
    windowIDRegistry_->reconcile(session->planningWindows);

    std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> usable;
    for (const auto& display : session->displays) {
        if (display->isUsable()) {
            usable.push_back(display);
        }
    }
    auto contexts = makeRestoreContexts(usable, session);
    // The raw pointers lead into the binding of the context stored beside them. The context is
    // kept alive by its shared pointer, but the window lists must not change while these pairs are
    // in use, including across the co_await below.
    std::vector<std::pair<const AXWindowSnapshot*, std::shared_ptr<WorkspaceRestoreContext>>> pairs;
    for (const auto& context : contexts) {
        for (const auto& window : context->binding.windows) {
            pairs.emplace_back(&window, context);
        }
    }

    std::vector<CGWindowID> restorableWindowIDs;
    for (const auto& window : session->planningWindows) {
        if (window.isResolvedRegularWindow()) {
            restorableWindowIDs.push_back(window.windowID);
        }
    }
    std::sort(restorableWindowIDs.begin(), restorableWindowIDs.end());
    std::vector<std::string> snapshotIDs;
    for (const auto& [window, context] : pairs) {
        snapshotIDs.push_back(text(window->uuid));
    }
    CoreSupport::Logger::debug("Workspace restore planning inventory", "restoreID:", text(currentRestoreID()),
                               "profileID:", text(session->profile.id), "windowCount:",
                               session->planningWindows.size(), "restorableWindowIDs:", text(restorableWindowIDs),
                               "snapshotIDs:", text(snapshotIDs));

    // First the windows the registry remembers, for every application: a window left untouched keeps its own
    // saved place whatever its application's template. Then the windows of saved windows whose displays take no
    // part are kept for them. Only then what each application's own rules find, among the windows left.
    for (auto action : {WorkspaceRestoreAction::sameWindowID, WorkspaceRestoreAction::sameBundleID}) {
        if (action == WorkspaceRestoreAction::sameBundleID) {
            reserveWindowsOfLeftOutDisplays(*session);
        }
        for (const auto& [window, context] : pairs) {
            // A window claimed in the first pass is left out of the second. If the registry finds
            // A but not B, pass one claims A and logs B, and pass two asks the adapter about B
            // alone.
            if (session->windowClaims.contains(window->uuid)) {
                continue;
            }
            Concurrency::checkCancellation();
            std::exception_ptr failure;
            try {
                CGWindowID windowID = 0;
                if (action == WorkspaceRestoreAction::sameWindowID) {
                    windowID = matchRecordedWindow(*window, *session);
                } else {
                    auto resolving = resolveAdapterWindow(*window, context);
                    windowID = co_await std::move(resolving);
                }
                // Claiming sits inside the try, so a window that was found but cannot be claimed
                // counts as a failed match for this pass.
                claimRestoreWindow(windowID, *window, action, *session);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                continue;
            }
            // Cancellation must not be taken for a missing match, or the loop would carry on with
            // the next window.
            if (isCancelledRestoreError(failure)) {
                std::rethrow_exception(failure);
            }
            CoreSupport::Logger::debug("Workspace restore planning match failed", "restoreID:",
                                       text(currentRestoreID()), "snapshotID:", text(window->uuid), "bundleID:",
                                       window->bundleIdentifier(), "action:", text(action), "reservedWindowIDs:",
                                       text(session->windowClaims.windowIDs()), "error:", errorText(failure));
        }
    }

    for (const auto& display : session->displays) {
        if (!display->isUsable()) {
            continue;
        }
        std::exception_ptr failure;
        try {
            // Checked again here because resolving windows above may have suspended for a while,
            // and the desktops can change meanwhile.
            auto validating = validateRestoreTopology(display);
            co_await std::move(validating);
            for (const auto& desktop : display->desktops) {
                auto matching = matchRestoreDesktopWindows(desktop, display, session);
                co_await std::move(matching);
                // Cleanup is planned for resolved regular desktops; planRestoreCleanupWindows
                // reads the resolution without testing it.
                if (desktop->target.isFullScreen || !desktop->resolution) {
                    continue;
                }
                planRestoreCleanupWindows(*desktop, *display, *session);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            continue;
        }
        if (isCancelledRestoreError(failure)) {
            std::rethrow_exception(failure);
        }
        // The failure stays with this display: its desktops get the issue, its claims are
        // released, and the loop goes on with the next display.
        blockRestoreDisplay(*display, failure);
        rollbackRestoreDisplayClaims(*display, *session);
    }

    session->planFrozen = true;
    // Resolved after the loop, because displays blocked there must no longer supply candidates and
    // their claims must be gone.
    session->focusSnapshotUUID = resolveRestoreFocusSnapshot(*session);
    // Status is asked for when at least one usable display has to launch something; a plan without
    // launches passes false.
    bool launches = false;
    for (const auto& display : session->displays) {
        if (!display->isUsable()) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            for (const auto& group : desktop->windowActions) {
                launches = launches || std::any_of(group.begin(), group.end(), [](const auto& planned) {
                               return planned.asLaunch() != nullptr;
                           });
            }
        }
    }
    session->progress->setShouldPresentStatus(launches);
    CoreSupport::Logger::debug("Workspace restore plan frozen", "restoreID:", text(currentRestoreID()),
                               "claimedWindowIDs:", text(session->windowClaims.windowIDs()), "focusSnapshotID:",
                               text(session->focusSnapshotUUID));
}

// Lists the open windows on the desktop's target space that belong to no saved window. It must run
// after matching, since a window not yet claimed would look left over. It records them in the task
// and does not act on the windows itself.
void WorkspaceRestorer::planRestoreCleanupWindows(WorkspaceRestoreDesktopTask& desktop,
                                                  const WorkspaceRestoreDisplayTask& display,
                                                  const WorkspaceRestoreSession& session) {
    const auto& displayIdentifier = display.target.display.displayIdentifier;
    const auto& spaceUUID = desktop.resolution->targetSpaceUUID;
    // Emptied first, so that planning the same desktop again replaces the list and does not add to
    // it.
    desktop.cleanupWindows.clear();
    std::vector<CGWindowID> windowIDs;
    for (const auto& window : session.planningWindows) {
        // All conditions must hold. With 11 claimed, 12 free, 13 reserved and 14 on another space,
        // all visible regular windows, just 12 is listed.
        if (window.spaceUUID == spaceUUID && window.snapshot.display.displayIdentifier == displayIdentifier &&
            window.isVisibleResolvedRegularWindow() && !session.windowClaims.holds(window.windowID) &&
            !session.reservedWindowIDs.contains(window.windowID)) {
            desktop.cleanupWindows.push_back(window);
            windowIDs.push_back(window.windowID);
        }
    }
    // Leftover windows can switch the flag on, but a desktop that already needed a layout restore
    // keeps it when there are none.
    desktop.requiresLayoutRestore = desktop.requiresLayoutRestore || !desktop.cleanupWindows.empty();
    CoreSupport::Logger::debug("Workspace restore cleanup planned", "restoreID:", text(currentRestoreID()),
                               "display:", displayIdentifier, "desktopID:", text(desktop.target.id), "spaceUUID:",
                               spaceUUID, "windowIDs:", text(windowIDs));
}

} // namespace Workspace
