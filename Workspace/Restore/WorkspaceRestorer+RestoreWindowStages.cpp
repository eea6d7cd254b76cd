/*
 * Brings one saved window back to its recorded display, Space, frame and state, then reports
 * whether its display had to be given up. The saved window comes either with a live window already
 * assigned or with an order to open one; both paths meet in a claim check that fills `live`, and
 * one of three routes (full screen, minimised or hidden, plain) then corrects it. Members share
 * the session's claims, launched applications and executed windows, so these are looked at again
 * after a suspension before they are relied on. A failure in any step is first reinterpreted, then
 * recorded as a warning, turned into a blocked display, or thrown out of the member.
 */
#include "Platform/Accessibility/AXTrust.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace Workspace {

using RestoreLogText::text;

namespace {

// The same window instance: same process, same process launch (two unknown dates agree, one does not).
bool isSameRestoreWindowInstance(const AXLiveWindowSnapshot& window, const AXLiveWindowSnapshot& reference) {
    // The process ID alone is not enough, because the system can hand it to a new process after
    // the old one ends; the launch date tells the two apart. The window ID is not compared, so
    // callers must have picked both snapshots by the same ID.
    return window.snapshot.appInfo.pid == reference.snapshot.appInfo.pid &&
           window.processLaunchDate == reference.processLaunchDate;
}

// Strictly under 2 pt on each edge value; exactly 2 is a mismatch.
bool restoreFrameMatches(const CGRect& frame, const CGRect& target) {
    // Origin and size are judged separately, so errors can add up at the far edge: x off by 1.5
    // and width off by 1.5 still match although the right edge is 3 pt away. With a target x of
    // 100, 101.5 matches while 98 and 102 do not.
    return std::abs(frame.origin.x - target.origin.x) < 2 && std::abs(frame.origin.y - target.origin.y) < 2 &&
           std::abs(frame.size.width - target.size.width) < 2 && std::abs(frame.size.height - target.size.height) < 2;
}

bool isOutOfRestorePlace(const AXLiveWindowSnapshot& window, const WorkspaceRestorePlan& plan,
                         const std::string& targetSpace) {
    // An unknown Space counts as out of place, so the window is moved rather than assumed right;
    // testing it first also guards the dereference. The display is compared as well because a
    // window can be on the right Space and still be recorded on another display.
    return !window.spaceUUID || *window.spaceUUID != targetSpace ||
           window.snapshot.display.displayIdentifier != plan.targetDisplayIdentifier;
}

std::string restoreFrameText(const std::optional<CGRect>& frame) {
    return frame ? text(*frame) : std::string("nil");
}

std::string restoreWindowText(const std::optional<AXLiveWindowSnapshot>& window) {
    return window ? restoreLogDescription(*window) : std::string("nil");
}

AppTemplateOperation restoreNewWindowOperation(const WLOpenNewWindow::Command& command) {
    if (command.kind == WLOpenNewWindow::Command::Kind::commandN) {
        return AppTemplateOperation::commandN();
    }
    // Every script kind other than shell is run as AppleScript, so a new kind needs its own case
    // here.
    return command.script.kind == WLLaunchApplication::Kind::shell ? AppTemplateOperation::shell(command.script.script)
                                                                   : AppTemplateOperation::appleScript(command.script.script);
}

// One saved window on its way through the stages: what it works on and what it has learnt so far.
struct RestoreMemberRun {
    // The run holds shared ownership of these four objects, which keeps them alive while a stage
    // is suspended.
    std::shared_ptr<WorkspaceRestorer> restorer;
    std::shared_ptr<WorkspaceRestoreDesktopTask> desktop;
    std::shared_ptr<WorkspaceRestoreDisplayTask> display;
    std::shared_ptr<WorkspaceRestoreSession> session;
    WorkspaceBinding binding;
    WorkspaceRestoreSpaceResolution resolution;
    Foundation::UUID snapshotUUID;
    // Failure handling depends on this: a launched window is not asked whether its application
    // answers, and some of its failures leave the member instead of becoming a warning.
    bool isLaunch = false;
    // True when the member waited in its application's queue. The live window may have changed
    // meanwhile, so the snapshot from planning is no longer relied on and the plain route does not
    // take its early exit.
    bool didWait = false;
    // Set by the claim of an existing member, or by the claim of a launched one.
    WorkspaceRestorePlan plan;
    // The process identity the window is held to for the whole run; later reads are compared with
    // it, so it must be set before validateClaim.
    AXLiveWindowSnapshot reference;
    // The reading that validateClaim judges, filled by launch, by readExisting or from the
    // snapshots handed to the member.
    std::vector<AXLiveWindowSnapshot> windows;
    // The latest accepted state of the window. It has no meaning before validateClaim succeeds,
    // and the routes decide their next step from it, so each step that needs fresh values must
    // replace it.
    AXLiveWindowSnapshot live;
    // More than log text: explainFailure compares this with four stage names to tell whether the
    // window was being acted on. Renaming a stage means changing that comparison too.
    std::string stage = "validateTopology";

    // A launch member normally has no claim until its window has been opened and accepted, so an
    // empty result is expected at its start.
    std::optional<CGWindowID> claimedWindowID() const {
        auto claim = session->windowClaims.find(snapshotUUID);
        return claim == session->windowClaims.end() ? std::nullopt : std::optional(claim->second.claim.windowID);
    }
    std::optional<Foundation::UUID> restoreID() const {
        const auto& activity = restorer->currentRestore();
        return activity ? std::optional(activity->id) : std::nullopt;
    }
    const std::string& targetSpace() const { return resolution.targetSpaceUUID; }

    // The single-window read every stage uses; the first window, none when it is gone.
    Concurrency::Task<std::optional<AXLiveWindowSnapshot>> readBack(CGWindowID windowID) {
        std::set<CGWindowID> only{windowID};
        auto reading = restorer->runtime()->restoreWindowSnapshots(only);
        auto found = co_await std::move(reading);
        co_return found.empty() ? std::nullopt : std::optional(found.front());
    }

    // Called before the correction itself, so the flags stand even if the correction fails
    // halfway. Raising requiresFrameStability also makes later members on the same desktop read
    // their existing window again instead of using the snapshot from planning.
    void raiseCorrectionFlags() {
        plan.requiresWindowMove = true;
        desktop->requiresLayoutRestore = true;
        desktop->requiresFrameStability = true;
    }

    // MARK: Launch and claim

    // The launch of the saved window's application by this run opened windows besides the one it gave (an
    // application reopens its windows when launched): the nearest of them not yet taken stands for this saved
    // window, which then waits for no new window. None when the run launched no such application or none is left.
    Concurrency::Task<std::optional<WorkspaceLaunchedWindow>> windowOfLaunchedApplication(const AXWindowSnapshot& saved) {
        auto launch = session->launchedApplications.find(saved.bundleIdentifier());
        if (launch == session->launchedApplications.end()) {
            co_return std::nullopt;
        }
        auto process = launch->second;
        auto reading = restorer->runtime()->launchedProcessWindowSnapshots(process);
        auto windows = co_await std::move(reading);
        Concurrency::checkCancellation();
        // Collected after the read, not before it, so claims that other members made during the
        // suspension are excluded too.
        std::set<CGWindowID> claimed;
        for (const auto& [uuid, windowClaim] : session->windowClaims) {
            claimed.insert(windowClaim.claim.windowID);
        }
        std::vector<AXLiveWindowSnapshot> candidates;
        for (const auto& window : windows) {
            // A newer process of the same application is refused here, since the remembered launch
            // stands for one process and not for the bundle identifier in general.
            if (window.snapshot.appInfo.pid == process.pid && window.processLaunchDate == process.processLaunchDate &&
                !claimed.contains(window.windowID) && WorkspaceRestorer::isRestoreCandidate(saved, window)) {
                candidates.push_back(window);
            }
        }
        // Candidates are ranked against the frame the window shall have on the target display, not
        // against the frame it was saved with on its old one.
        auto frame = WorkspaceRestorePlanner::targetFrame(saved, binding.displaySnapshot, resolution.targetDisplay);
        const auto* chosen =
            WorkspaceRestorer::nearestRestoreCandidate(saved, candidates, frame, resolution.targetDisplay);
        CoreSupport::Logger::debug("Workspace restore launched application windows read", "restoreID:",
                                   text(restoreID()), "snapshotID:", text(saved.uuid), "bundleID:",
                                   saved.bundleIdentifier(), "pid:", process.pid, "candidates:", candidates.size(),
                                   "windowID:", chosen ? std::to_string(chosen->windowID) : std::string("nil"));
        if (!chosen) {
            co_return std::nullopt;
        }
        co_return WorkspaceLaunchedWindow{chosen->windowID, process.pid, process.processLaunchDate,
                                          WorkspaceLaunchedWindow::Source::inventoryDifference};
    }

    // The application was launched for `saved` and gave `launched`: it is remembered for the further saved windows,
    // and when the launch reopened several windows at once, the nearest of them stands for `saved` (the wait took
    // the newest, whichever saved window that was).
    Concurrency::Task<WorkspaceLaunchedWindow> launchedApplicationOpened(const AXWindowSnapshot& saved,
                                                                          WorkspaceLaunchedWindow launched) {
        // This must come before the search below, which looks the process up in this map and would
        // otherwise find nothing or an earlier process. A later launch of the same bundle replaces
        // the entry.
        session->launchedApplications.insert_or_assign(saved.bundleIdentifier(), launched);
        auto matching = windowOfLaunchedApplication(saved);
        auto nearest = co_await std::move(matching);
        // For example, a launch reopens windows A, B and C and the wait reports C. If A lies
        // nearest to this saved window, A is returned and C stays free for a further saved window.
        // With no suitable candidate the reported window is kept.
        co_return nearest.value_or(launched);
    }

    // Whether the process that gave `launched` had a window open when the run was planned.
    bool wasOpenWhenPlanned(const WorkspaceLaunchedWindow& launched) const {
        // Compares processes, not window IDs: the window just opened cannot be among the planning
        // windows even when its application was running all along.
        return std::any_of(session->planningWindows.begin(), session->planningWindows.end(), [&](const auto& window) {
            return window.snapshot.appInfo.pid == launched.pid && window.processLaunchDate == launched.processLaunchDate;
        });
    }

    // Finds a window in three steps, cheapest first: one left over from an application this run
    // already launched, one opened by the template's command, or one opened through the general
    // call for the snapshot. Whatever comes back is only a candidate until the second half has
    // read it and claimed it; on success `plan`, `reference` and `windows` are set for
    // validateClaim.
    Concurrency::Task<void> launch(const WorkspacePlannedWindowAction::Launch& action) {
        const auto& saved = action.snapshot;
        stage = "launchMissingWindow";
        WorkspaceLaunchedWindow launched;
        auto matching = windowOfLaunchedApplication(saved);
        // Without this attempt, two saved windows of one application would each open a window
        // although the first launch may already have reopened both.
        if (auto opened = co_await std::move(matching)) {
            launched = *opened;
        } else if (action.method.kind == WorkspaceWindowLaunchMethod::Kind::openNewWindow && action.method.command) {
            auto opening = restorer->runtime()->openWindowInRunningApplication(
                saved, restoreNewWindowOperation(*action.method.command));
            launched = co_await std::move(opening);
            // The template's command launches the application when none of its windows was open; only then did
            // the launch reopen windows that its further saved windows may stand on.
            if (!wasOpenWhenPlanned(launched)) {
                auto choosing = launchedApplicationOpened(saved, launched);
                launched = co_await std::move(choosing);
            }
        } else {
            // Unlike the command branch, this one remembers the process without looking at the
            // planning windows.
            auto opening = restorer->runtime()->openWindowForSnapshot(saved);
            auto choosing = launchedApplicationOpened(saved, co_await std::move(opening));
            launched = co_await std::move(choosing);
        }
        Concurrency::checkCancellation();

        stage = "claimLaunchedWindow";
        std::set<CGWindowID> only{launched.windowID};
        auto reading = restorer->runtime()->restoreWindowSnapshots(only);
        windows = co_await std::move(reading);
        // From here to the recorded claim nothing suspends: no other member can claim in between.
        restorer->windowIDRegistry()->reconcile(windows, only);
        auto candidate = std::find_if(windows.begin(), windows.end(),
                                      [&](const auto& window) { return window.windowID == launched.windowID; });
        // Checked again although the search above skipped claimed windows: the read just awaited
        // gave other members time to claim this one.
        bool reserved = std::any_of(session->windowClaims.begin(), session->windowClaims.end(), [&](const auto& entry) {
            return entry.second.claim.windowID == launched.windowID;
        });
        // The test against end() must stay ahead of the comparisons that dereference the
        // candidate. Bundle, process and launch date must all agree, so a window ID that now
        // belongs to another process is refused.
        bool accepted = !reserved && candidate != windows.end() &&
                        candidate->snapshot.bundleIdentifier() == saved.bundleIdentifier() &&
                        candidate->snapshot.appInfo.pid == launched.pid &&
                        candidate->processLaunchDate == launched.processLaunchDate;
        std::optional<WorkspaceWindowIDRegistry::Claim> claim;
        if (accepted) {
            // The registry may still give no claim for a window that passed every check; that ends
            // in the same rejection as a failed check.
            claim = restorer->windowIDRegistry()->claim(launched.windowID, session->profile.id, saved.uuid,
                                                        WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
        }
        if (!claim) {
            std::optional<AXLiveWindowSnapshot> actual;
            if (candidate != windows.end()) {
                actual = *candidate;
            }
            CoreSupport::Logger::warning(
                "Workspace restore launched window claim rejected", "restoreID:", text(restoreID()), "snapshotID:",
                text(saved.uuid), "windowID:", launched.windowID, "source:",
                WorkspaceLaunchedWindow::rawValue(launched.source), "expectedPID:", launched.pid,
                "expectedLaunchDate:",
                launched.processLaunchDate ? std::to_string(launched.processLaunchDate->timeIntervalSinceReferenceDate)
                                           : std::string("nil"),
                "reserved:", reserved, "actual:", restoreWindowText(actual));
            // The launched window stays open: it may be another saved window's or another process's.
            if (!actual) {
                // A window that has vanished is thrown as a launch failure, which
                // handleStageFailure passes straight out of the member. A window that exists but
                // was refused throws the plain error below and goes through the ordinary handling
                // instead.
                throw LaunchedWindowRestoreFailure(WorkspaceRestoreError(
                    WorkspaceRestoreError::WindowIDNotFound{launched.windowID, saved.appName()}));
            }
            throw WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{launched.windowID, ""});
        }
        // The recorded action matters later: handleStageFailure uses it to recognise a window that
        // this restore opened itself.
        session->windowClaims.insert_or_assign(
            saved.uuid, WorkspaceRestoreWindowClaim{*claim, WorkspaceRestoreAction::materializeMissingWindow});
        // The window now belongs to a saved window, so it must not stay listed for cleanup. All
        // desktops of all displays are searched, because the list that names it need not be the
        // one of the target desktop.
        for (const auto& eachDisplay : session->displays) {
            for (const auto& eachDesktop : eachDisplay->desktops) {
                std::erase_if(eachDesktop->cleanupWindows,
                              [&](const auto& window) { return window.windowID == launched.windowID; });
            }
        }

        // The plan can be built only now, since it needs the ID of the window that was opened.
        plan = WorkspaceRestorePlanner::restorePlan(saved, launched.windowID, binding, resolution.targetDisplay,
                                                    WorkspaceRestoreAction::materializeMissingWindow);
        // Identity and `windows` come from the same read, so the claim check that follows compares
        // the window with itself unless the claim has changed.
        reference = *candidate;
    }

    // MARK: Claim check

    Concurrency::Task<void> readExisting() {
        stage = "readExistingWindow";
        std::set<CGWindowID> only{plan.liveWindowID};
        auto reading = restorer->runtime()->restoreWindowSnapshots(only);
        windows = co_await std::move(reading);
    }

    // The gate before any change to the window. It needs a session claim for this very window ID,
    // a registry that still honours the claim, and a window of the same process instance in the
    // latest reading; if one is missing it throws and nothing has been moved.
    void validateClaim() {
        stage = "validateWindowClaim";
        const auto& registry = restorer->windowIDRegistry();
        // The registry gets the latest reading before it is asked about the claim. The ID set
        // limits this to the planned window, even if the reading was handed in from outside.
        registry->reconcile(windows, std::set<CGWindowID>{plan.liveWindowID});
        auto claim = session->windowClaims.find(snapshotUUID);
        // Three answers are kept apart for the log: valid, no longer valid, and no claim at all.
        std::optional<bool> claimCurrent;
        if (claim != session->windowClaims.end()) {
            claimCurrent = registry->isClaimValid(claim->second.claim);
        }
        auto found = std::find_if(windows.begin(), windows.end(),
                                  [&](const auto& window) { return window.windowID == plan.liveWindowID; });
        // The order of the conditions is needed: claimCurrent has a value only if the claim was
        // found, and `found` may be dereferenced only after the end() test.
        bool valid = claim != session->windowClaims.end() && claim->second.claim.windowID == plan.liveWindowID &&
                     *claimCurrent && found != windows.end() && isSameRestoreWindowInstance(*found, reference);
        if (valid) {
            live = *found;
            return;
        }
        std::optional<AXLiveWindowSnapshot> actual;
        if (found != windows.end()) {
            actual = *found;
        }
        CoreSupport::Logger::warning("Workspace restore member identity validation failed", "restoreID:",
                                     text(restoreID()), "snapshotID:", text(snapshotUUID), "windowID:",
                                     plan.liveWindowID, "claimCurrent:",
                                     claimCurrent ? (*claimCurrent ? "true" : "false") : "nil", "expected:",
                                     restoreLogDescription(reference), "actual:", restoreWindowText(actual));
        // The stage is still validateWindowClaim here, so explainFailure leaves this error as it
        // is and does not ask the application.
        throw WorkspaceRestoreError(WorkspaceRestoreError::WindowIDNotFound{plan.liveWindowID, ""});
    }

    // MARK: Placement

    Concurrency::Task<void> moveWindow() {
        stage = "moveWindow";
        raiseCorrectionFlags();
        auto moving = restorer->moveRestoreMember(plan, live, targetSpace(), std::nullopt);
        // moveRestoreMember returns the snapshot it verified after the move, so the frame check
        // that follows sees the window's new position and not the old one.
        live = co_await std::move(moving);
        Concurrency::checkCancellation();
        // The move suspends, and displays can change in that time; the check made at the start of
        // the member is therefore repeated before a frame is applied.
        auto validating = restorer->validateRestoreTopology(display);
        co_await std::move(validating);
    }

    // With `rereads` the state after the change is loaded into `live`, which the stateful route
    // needs to decide whether to minimise. Without it `live` keeps the values from before the
    // frame request, and complete records those.
    Concurrency::Task<void> applyFrame(bool rereads) {
        stage = "applyFrame";
        raiseCorrectionFlags();
        CoreSupport::Logger::debug("Workspace restore frame requested", "restoreID:", text(restoreID()),
                                   "snapshotID:", text(snapshotUUID), "windowID:", plan.liveWindowID,
                                   "targetFrame:", restoreFrameText(plan.targetFrame));
        auto framing = restorer->runtime()->applyFrame(plan.targetFrame, plan.liveWindowID, plan.targetDisplayIdentifier);
        co_await std::move(framing);
        if (rereads) {
            auto reading = readBack(plan.liveWindowID);
            // A window that cannot be read here does not fail the stage; the previous state stays
            // in place and the next step works with it.
            if (auto reread = co_await std::move(reading)) {
                live = *reread;
            }
        }
    }

    // Success needs both the runtime's positive answer and a read that shows the same process
    // instance minimised; a missing window counts as failure.
    Concurrency::Task<void> minimize() {
        stage = "minimizeWindow";
        raiseCorrectionFlags();
        CoreSupport::Logger::debug("Workspace restore target minimize requested", "restoreID:", text(restoreID()),
                                   "snapshotID:", text(snapshotUUID), "windowID:", plan.liveWindowID);
        auto minimizing = restorer->runtime()->minimizeWindow(live);
        bool minimized = co_await std::move(minimizing);
        // Tested before the answer is looked at, so that a cancelled restore is not reported as a
        // failed minimise.
        Concurrency::checkCancellation();
        WorkspaceRestoreError failed(WorkspaceRestoreError::MinimizeFailed{plan.liveWindowID, live.snapshot.appName()});
        if (!minimized) {
            throw failed;
        }
        auto reading = readBack(plan.liveWindowID);
        auto reread = co_await std::move(reading);
        if (!reread || !isSameRestoreWindowInstance(*reread, reference) || !reread->snapshot.isMinimized) {
            throw failed;
        }
        live = *reread;
    }

    // Handles windows saved as minimised or hidden: move, then frame, then minimise. Minimising
    // comes last because the frame step may be needed on a window that is already minimised, and
    // its reread decides whether minimising is still due. No step here requests hiding.
    Concurrency::Task<void> statefulRoute() {
        const auto& state = live.snapshot;
        // Everything must agree, including that the window is not full screen. Returning here
        // leaves the desktop's correction flags as they were, so a window already in place causes
        // no layout work.
        bool alreadyFinal = !state.isFullScreen && state.isMinimized == plan.isMinimized &&
                            state.appHidden == plan.appHidden && !isOutOfRestorePlace(live, plan, targetSpace()) &&
                            restoreFrameMatches(state.frame, plan.targetFrame);
        if (alreadyFinal) {
            co_return;
        }
        if (isOutOfRestorePlace(live, plan, targetSpace())) {
            auto moving = moveWindow();
            co_await std::move(moving);
        }
        // Evaluated on the state after a possible move. A matching rectangle is not enough: if the
        // plan wants the window hidden but not minimised and it is minimised now, the frame is
        // applied all the same.
        bool frameRight = live.isResolvedRegularWindow() && restoreFrameMatches(live.snapshot.frame, plan.targetFrame) &&
                          (!live.snapshot.isMinimized || plan.isMinimized) && (!live.snapshot.appHidden || plan.appHidden);
        if (!frameRight) {
            auto framing = applyFrame(true);
            co_await std::move(framing);
        }
        if (plan.isMinimized && !live.snapshot.isMinimized) {
            auto minimizing = minimize();
            co_await std::move(minimizing);
        }
    }

    Concurrency::Task<void> plainRoute() {
        // The plan's verdict is accepted without further checks when it asks for no move, the
        // session needs no refresh of window states and the member did not wait. If one of these
        // fails, place and frame are compared again with the live state.
        if (!plan.requiresWindowMove && !session->needsWindowStateRefresh && !didWait) {
            co_return;
        }
        if (isOutOfRestorePlace(live, plan, targetSpace())) {
            auto moving = moveWindow();
            co_await std::move(moving);
        }
        // Minimised or hidden is wrong here in any case, as the plan for this route wants neither;
        // such a window gets the frame request even if its rectangle already matches.
        bool frameRight = live.isResolvedRegularWindow() && !live.snapshot.isMinimized && !live.snapshot.appHidden &&
                          restoreFrameMatches(live.snapshot.frame, plan.targetFrame);
        if (!frameRight) {
            auto framing = applyFrame(false);
            co_await std::move(framing);
        }
    }

    // MARK: Full screen

    bool isFinalFullScreen(const AXLiveWindowSnapshot& window) const {
        // The Space is left out of the comparison on purpose: macOS gives a full-screen window a
        // Space of its own, so it would not equal the target desktop's.
        return window.snapshot.isFullScreen && !window.snapshot.isMinimized && !window.snapshot.appHidden &&
               window.snapshot.display.displayIdentifier == plan.targetDisplayIdentifier;
    }

    // Steps build on each other: leave full screen, switch to the target desktop, move, bring a
    // minimised or hidden window back, enter full screen, verify. All of it works on the copy
    // `working`, so `live` is replaced only when the final state has been confirmed.
    Concurrency::Task<AXLiveWindowSnapshot> restoreFullScreenWindow() {
        auto working = live;
        auto failed = [&] {
            return WorkspaceRestoreError(
                WorkspaceRestoreError::FullScreenFailed{plan.liveWindowID, working.snapshot.appName()});
        };
        auto runtime = restorer->runtime();
        // A window that is already full screen arrives here when it is on another display,
        // minimised or hidden. It has to leave first, since the move below deals with an ordinary
        // window on an ordinary Space.
        if (working.snapshot.isFullScreen) {
            auto leaving = runtime->setFullScreen(false, working);
            bool left = co_await std::move(leaving);
            Concurrency::checkCancellation();
            if (!left) {
                throw failed();
            }
            auto reading = readBack(plan.liveWindowID);
            auto reread = co_await std::move(reading);
            if (!reread) {
                throw failed();
            }
            // Leaving full screen changes the window's Space and frame, and both are used below
            // for the staging size and for the decision to move.
            working = *reread;
        }
        auto switching = restorer->switchToRestoreDesktop(desktop, display);
        co_await std::move(switching);

        auto stagingFrame = WorkspaceRestorer::restoreStagingFrame(working, resolution.targetDisplay);
        bool onTargetDisplay = working.snapshot.display.displayIdentifier == plan.targetDisplayIdentifier;
        // The staging frame goes along only when the display changes. On the same display no frame
        // is passed, and moveRestoreMember adds none for a full-screen plan, so the window changes
        // Space without a requested size.
        if (!working.spaceUUID || *working.spaceUUID != targetSpace() || !onTargetDisplay) {
            auto moving = restorer->moveRestoreMember(plan, working, targetSpace(),
                                                      onTargetDisplay ? std::nullopt : std::optional(stagingFrame));
            working = co_await std::move(moving);
            Concurrency::checkCancellation();
            auto validating = restorer->validateRestoreTopology(display);
            co_await std::move(validating);
        }
        // Full screen is requested for a window that is on show, so a minimised or hidden one gets
        // the staging frame first and is read again; setFullScreen below then receives the newer
        // state.
        if (working.snapshot.isMinimized || working.snapshot.appHidden) {
            auto framing = runtime->applyFrame(stagingFrame, plan.liveWindowID, plan.targetDisplayIdentifier);
            co_await std::move(framing);
            auto reading = readBack(plan.liveWindowID);
            if (auto reread = co_await std::move(reading)) {
                working = *reread;
            }
        }
        CoreSupport::Logger::debug("Workspace restore full-screen requested", "restoreID:", text(restoreID()),
                                   "snapshotID:", text(snapshotUUID), "windowID:", plan.liveWindowID,
                                   "targetDisplay:", plan.targetDisplayIdentifier);
        auto entering = runtime->setFullScreen(true, working);
        bool entered = co_await std::move(entering);
        // Cancellation first: a cancelled request also answers false.
        Concurrency::checkCancellation();
        if (!entered) {
            throw failed();
        }
        auto reading = readBack(plan.liveWindowID);
        auto reread = co_await std::move(reading);
        // The runtime's positive answer is not the last word: the window must still exist, belong
        // to the same process instance and be full screen on the target display.
        if (!reread || !isSameRestoreWindowInstance(*reread, reference) || !isFinalFullScreen(*reread)) {
            throw failed();
        }
        co_return *reread;
    }

    Concurrency::Task<void> fullScreenRoute() {
        // Leaves before the queue is touched, so a window that is already right neither waits for
        // others nor raises the correction flags.
        if (isFinalFullScreen(live)) {
            co_return;
        }
        raiseCorrectionFlags();
        stage = "restoreFullScreen";
        const auto& key = display->target.display.displayIdentifier;
        // Switching desktops and entering full screen affect the whole display, so windows bound
        // for the same display take turns. The display identifier is the key, and the release
        // below must use the same one.
        auto acquiring = session->fullScreenQueue->acquire(key);
        co_await std::move(acquiring);
        std::exception_ptr failure;
        try {
            // Inside the try block on purpose: a cancellation that came while waiting for the turn
            // must still reach the release below.
            Concurrency::checkCancellation();
            auto restoring = restoreFullScreenWindow();
            live = co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        // Runs once for success and failure alike, before the error is passed on. Rethrowing first
        // would leave the display's turn taken for the windows behind this one.
        session->fullScreenQueue->release(key);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    // MARK: Completion

    void complete(bool plainRoute) {
        // A difference in floating or filled state is not corrected on the window itself; it marks
        // the desktop for a layout restore. The other two routes pass false and skip this
        // comparison.
        if (plainRoute && (live.snapshot.isFloating != plan.isFloating || live.snapshot.isFilledScreen != plan.isFilledScreen)) {
            desktop->requiresLayoutRestore = true;
        }
        session->executedWindows.insert_or_assign(plan.liveWindowID, live);
        desktop->result.plans.push_back(plan);
        desktop->result.restoredWindowIDs.push_back(plan.liveWindowID);
        session->progress->updateWindowPhase(plan.snapshotUUID, binding.id,
                                             WorkspaceRestoreProgress::WindowPhase::finished);
        CoreSupport::Logger::debug("Workspace restore member completed", "restoreID:", text(restoreID()),
                                   "snapshotID:", text(plan.snapshotUUID), "windowID:", plan.liveWindowID, "action:",
                                   plan.action, "targetDisplay:", plan.targetDisplayIdentifier, "targetSpaceUUID:",
                                   targetSpace());
        // Comes after the bookkeeping, so a restore cancelled at this moment still lists the
        // finished window in its results, while the member itself ends with the cancellation.
        Concurrency::checkCancellation();
    }

    // MARK: Failures

    // A failure whose cause lies outside the window, as that cause: Accessibility turned off meanwhile ends the
    // restore with the permission's error (every later call would fail alike); a window whose application does not
    // answer fails as not responding, not as missing.
    Concurrency::Task<std::exception_ptr> explainFailure(std::exception_ptr error) {
        auto normalized = WorkspaceRestoreError::normalized(error);
        if (normalized.as<WorkspaceRestoreError::Cancelled>() || Concurrency::isCancelled()) {
            // The original error is returned here and below, not the normalized one, because
            // handleStageFailure still has to recognise a LaunchedWindowRestoreFailure by its
            // type. Cancellation is tested first so that it is not renamed to a permission or
            // response problem.
            co_return error;
        }
        // Asks the system for the current state of the permission, whatever the failed call
        // reported, and takes precedence over every window error.
        if (!AXIsProcessTrusted()) {
            CoreSupport::Logger::warning("Workspace restore stopped: the Accessibility permission was turned off",
                                         "restoreID:", text(restoreID()), "snapshotID:", text(snapshotUUID),
                                         "stage:", stage);
            co_return std::make_exception_ptr(
                WorkspaceRestoreError(WorkspaceRestoreError::AccessibilityPermissionMissing{}));
        }
        bool windowFailure = normalized.as<WorkspaceRestoreError::WindowIDNotFound>() ||
                             normalized.as<WorkspaceRestoreError::LiveWindowNotRestorable>() ||
                             normalized.as<WorkspaceRestoreError::MoveFailed>() ||
                             normalized.as<WorkspaceRestoreError::FrameFailed>() ||
                             normalized.as<WorkspaceRestoreError::MinimizeFailed>() ||
                             normalized.as<WorkspaceRestoreError::FullScreenFailed>() ||
                             normalized.as<WorkspaceRestoreError::AppHideFailed>();
        // Only where the window was acted on: a claim or identity that no longer holds is no question of answering.
        bool acting = stage == "moveWindow" || stage == "applyFrame" || stage == "minimizeWindow" ||
                      stage == "restoreFullScreen";
        auto pid = reference.identity().pid;
        // Example: FrameFailed during applyFrame on an existing window leads to the question
        // below, and with no answer it becomes ApplicationNotResponding. WindowIDNotFound during
        // validateWindowClaim is returned unchanged. A process ID below 1 names no process that
        // could be asked.
        if (isLaunch || !windowFailure || !acting || pid < 1) {
            co_return error;
        }
        auto asking = restorer->runtime()->applicationAnswers(pid);
        if (co_await std::move(asking)) {
            co_return error;
        }
        CoreSupport::Logger::warning("Workspace restore member's application does not respond", "restoreID:",
                                     text(restoreID()), "snapshotID:", text(snapshotUUID), "pid:", pid,
                                     "error:", normalized.description());
        co_return std::make_exception_ptr(WorkspaceRestoreError(
            WorkspaceRestoreError::ApplicationNotResponding{plan.liveWindowID, reference.snapshot.appName()}));
    }

    // True when the display was blocked. Throws what must leave the member.
    bool handleStageFailure(const std::exception_ptr& error) {
        // Rethrowing is how the type behind the exception pointer is found. A launch failure
        // continues out of the member from here; any other type is caught and handled below.
        try {
            std::rethrow_exception(error);
        } catch (const LaunchedWindowRestoreFailure&) {
            throw;
        } catch (...) {
        }
        // The saved window is looked up so that the error can be described with it; if the binding
        // does not contain it, the description is made without.
        std::optional<AXWindowSnapshot> saved;
        auto found = std::find_if(binding.windows.begin(), binding.windows.end(),
                                  [&](const AXWindowSnapshot& window) { return window.uuid == snapshotUUID; });
        if (found != binding.windows.end()) {
            saved = *found;
        }
        auto normalized = WorkspaceRestoreError::normalized(error, std::nullopt, saved, display->target.display);
        // These two concern the whole restore and not this window, so they are thrown onward and
        // no window warning is recorded.
        if (normalized.as<WorkspaceRestoreError::Cancelled>() ||
            normalized.as<WorkspaceRestoreError::AccessibilityPermissionMissing>()) {
            throw normalized;
        }
        auto claimed = claimedWindowID();
        CoreSupport::Logger::warning("Workspace restore member operation failed", "restoreID:", text(restoreID()),
                                     "stage:", stage, "snapshotID:", text(snapshotUUID), "windowID:",
                                     claimed ? std::to_string(*claimed) : std::string("nil"), "display:",
                                     display->target.display.displayIdentifier, "targetSpaceUUID:", targetSpace(),
                                     "error:", normalized.description());
        auto claim = session->windowClaims.find(snapshotUUID);
        bool launchedByRestore = isLaunch && claim != session->windowClaims.end() &&
                                 claim->second.action == WorkspaceRestoreAction::materializeMissingWindow;
        // Once a window opened by this restore has been claimed, failing to move it or losing it
        // counts as a launch failure and leaves the member. Other errors, such as a failed frame,
        // remain a warning although the window was launched.
        if (launchedByRestore && (normalized.as<WorkspaceRestoreError::MoveFailed>() ||
                                  normalized.as<WorkspaceRestoreError::WindowIDNotFound>())) {
            throw LaunchedWindowRestoreFailure(normalized);
        }
        restorer->recordRestoreWindowWarning(normalized, snapshotUUID, *desktop, *session);
        // A changed topology makes the display's remaining targets unreliable, so besides the
        // warning the whole display is blocked and the caller is told so.
        if (normalized.as<WorkspaceRestoreError::DesktopTopologyChanged>()) {
            restorer->blockRestoreDisplay(*display, std::make_exception_ptr(normalized));
            return true;
        }
        // False means that the display can go on, not that this window succeeded; the warning
        // recorded above is what tells the difference.
        return false;
    }
};

} // namespace

// MARK: - Member pipeline

Concurrency::Task<bool> WorkspaceRestorer::runRestoreMember(
    WorkspacePlannedWindowAction action, std::vector<AXLiveWindowSnapshot> existingWindows,
    bool didWaitInApplicationQueue, std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
    std::shared_ptr<WorkspaceRestoreDisplayTask> display, WorkspaceBinding binding,
    WorkspaceRestoreSpaceResolution resolution, std::shared_ptr<WorkspaceRestoreSession> session) {
    Concurrency::checkCancellation();
    // Another member may have blocked the display before this one got its turn; nothing has been
    // started yet, so there is no progress or claim to undo.
    if (display->isBlocked) {
        co_return true;
    }
    RestoreMemberRun run;
    run.restorer = shared_from_this();
    run.desktop = desktop;
    run.display = display;
    run.session = session;
    // Both arguments are moved from here on; code below must use the copies inside `run`.
    run.binding = std::move(binding);
    run.resolution = std::move(resolution);
    run.didWait = didWaitInApplicationQueue;
    const auto* existing = action.asExisting();
    const auto* launch = action.asLaunch();
    run.isLaunch = launch != nullptr;
    // Relies on the action being one of the two kinds: if it is not an existing window, `launch`
    // is dereferenced without a further test.
    run.snapshotUUID = existing ? existing->plan.snapshotUUID : launch->snapshot.uuid;
    session->progress->markWindowStarted(run.snapshotUUID, run.binding.id);
    auto planned = run.claimedWindowID();
    CoreSupport::Logger::debug("Workspace restore member started", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(run.snapshotUUID), "plannedWindowID:",
                               planned ? std::to_string(*planned) : std::string("nil"), "display:",
                               display->target.display.displayIdentifier, "desktopID:", text(desktop->target.id),
                               "targetSpaceUUID:", run.targetSpace(), "waitedForAppQueue:", didWaitInApplicationQueue);

    // The error is carried out of the catch block because explaining it needs co_await, which C++
    // does not allow inside a handler.
    std::exception_ptr failure;
    try {
        auto validating = validateRestoreTopology(display);
        co_await std::move(validating);
        if (launch) {
            // Set before the launch begins, so it holds for the desktop even if opening the window
            // fails.
            desktop->requiresFrameStability = true;
            CoreSupport::Logger::debug("Workspace restore executing launch assignment", "restoreID:",
                                       text(currentRestoreID()), "snapshotID:", text(run.snapshotUUID), "bundleID:",
                                       launch->snapshot.bundleIdentifier(), "method:", launch->method.description());
            auto launching = run.launch(*launch);
            co_await std::move(launching);
        } else {
            run.plan = existing->plan;
            run.reference = existing->liveWindow;
            CoreSupport::Logger::debug("Workspace restore executing existing assignment", "restoreID:",
                                       text(currentRestoreID()), "snapshotID:", text(run.snapshotUUID),
                                       "targetFrame:", restoreFrameText(run.plan.targetFrame), "expected:",
                                       restoreLogDescription(existing->liveWindow));
            // The snapshots handed in are used only while they can still be current. After a wait,
            // or once a member on this desktop has corrected or launched a window, the window is
            // read anew.
            if (desktop->requiresFrameStability || didWaitInApplicationQueue) {
                auto reading = run.readExisting();
                co_await std::move(reading);
            } else {
                run.windows = std::move(existingWindows);
            }
        }
        run.validateClaim();

        // Full screen takes precedence: a plan that is full screen and also minimised or hidden
        // goes through the full-screen route alone.
        if (run.plan.isFullScreen) {
            auto placing = run.fullScreenRoute();
            co_await std::move(placing);
            run.complete(false);
        } else if (run.plan.isMinimized || run.plan.appHidden) {
            auto placing = run.statefulRoute();
            co_await std::move(placing);
            run.complete(false);
        } else {
            auto placing = run.plainRoute();
            co_await std::move(placing);
            run.complete(true);
        }
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    auto explaining = run.explainFailure(failure);
    failure = co_await std::move(explaining);
    co_return run.handleStageFailure(failure);
}

// MARK: - Moving

Concurrency::Task<AXLiveWindowSnapshot> WorkspaceRestorer::moveRestoreMember(WorkspaceRestorePlan plan,
                                                                             AXLiveWindowSnapshot from, std::string to,
                                                                             std::optional<CGRect> preferAXFrame) {
    // Returns a snapshot only if a fresh read confirms the same process instance on the wanted
    // Space and display; otherwise it throws MoveFailed. The arguments are taken by value, so they
    // stay valid while the coroutine is suspended.
    Concurrency::checkCancellation();
    std::optional<CGRect> moveFrame = preferAXFrame;
    // A frame given by the caller wins. Without one the plan's target frame is used, except for a
    // full-screen plan, where the move is requested with no frame.
    if (!moveFrame && !plan.isFullScreen) {
        moveFrame = plan.targetFrame;
    }
    WorkspaceRestoreError moveFailed(WorkspaceRestoreError::MoveFailed{plan.liveWindowID, to, ""});
    // A window already on the Space but recorded on another display is only read again.
    if (!from.spaceUUID || *from.spaceUUID != to) {
        CoreSupport::Logger::debug("Workspace restore move requested", "restoreID:", text(currentRestoreID()),
                                   "snapshotID:", text(plan.snapshotUUID), "targetSpaceUUID:", to, "targetFrame:",
                                   restoreFrameText(moveFrame), "source:", restoreLogDescription(from));
        auto moving = runtime_->moveWindowToSpaceWithFrame(plan.liveWindowID, to, moveFrame);
        bool moved = co_await std::move(moving);
        // The runtime answers a cancelled move with false: a cancellation is no failed move.
        Concurrency::checkCancellation();
        if (!moved) {
            CoreSupport::Logger::warning("Workspace restore move request failed", "restoreID:",
                                         text(currentRestoreID()), "snapshotID:", text(plan.snapshotUUID),
                                         "windowID:", plan.liveWindowID, "targetSpaceUUID:", to);
            throw moveFailed;
        }
    }
    Concurrency::checkCancellation();
    std::set<CGWindowID> only{plan.liveWindowID};
    auto reading = runtime_->restoreWindowSnapshots(only);
    auto reread = co_await std::move(reading);
    // Reached with and without a move request. A window on the right Space but still recorded on
    // another display therefore fails here, as does a move the runtime called successful but the
    // read does not bear out.
    if (!reread.empty()) {
        const auto& window = reread.front();
        if (isSameRestoreWindowInstance(window, from) && window.spaceUUID && *window.spaceUUID == to &&
            window.snapshot.display.displayIdentifier == plan.targetDisplayIdentifier) {
            co_return window;
        }
    }
    CoreSupport::Logger::warning("Workspace restore move verification failed", "restoreID:", text(currentRestoreID()),
                                 "snapshotID:", text(plan.snapshotUUID), "windowID:", plan.liveWindowID,
                                 "targetDisplay:", plan.targetDisplayIdentifier, "targetSpaceUUID:", to, "actual:",
                                 reread.empty() ? std::string("nil") : restoreLogDescription(reread.front()));
    throw moveFailed;
}

// Gives a temporary size that fits the target display; the origin is plainly 0, 0 and says nothing
// about where that display lies.
CGRect WorkspaceRestorer::restoreStagingFrame(const AXLiveWindowSnapshot& window,
                                              const WorkspaceDisplaySnapshot& targetDisplay) {
    const CGRect& frame = window.snapshot.frame;
    const CGRect& visible = targetDisplay.visibleFrame;
    auto side = [](double visibleSide, double windowSide) {
        // Both values are raised to at least 100 before the smaller is taken, so the result is
        // never below 100 even for an empty frame. A 2000 by 80 window on a visible area of 1440
        // by 875 gives 1440 by 100.
        return std::min(std::max(visibleSide, 100.0), std::max(windowSide, 100.0));
    };
    // CGRectIntegral rounds outward to whole points, so a width of 800.5 becomes 801.
    return CGRectIntegral(CGRectMake(0, 0, side(visible.size.width, frame.size.width),
                                     side(visible.size.height, frame.size.height)));
}

} // namespace Workspace
