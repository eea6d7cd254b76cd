#include "Platform/AppKit/NSScreen.hpp"
#include "Workspace/Capture/AXUIWindowOperator.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestorePlanner.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

namespace Workspace {

using RestoreLogText::text;

namespace {

void requireOpenRestorePlan(const WorkspaceRestoreSession& session) {
    if (session.planFrozen) {
        throw std::logic_error("Windows are claimed only before the restore plan freezes.");
    }
}

// The saved windows whose claims hold the window, for log lines.
std::vector<std::string> reservingSnapshotIDs(const WorkspaceRestoreSession& session,
                                              std::optional<CGWindowID> windowID) {
    std::vector<std::string> snapshotIDs;
    if (!windowID) {
        return snapshotIDs;
    }
    for (const auto& [snapshotUUID, windowClaim] : session.windowClaims) {
        if (windowClaim.claim.windowID == *windowID) {
            snapshotIDs.push_back(text(snapshotUUID));
        }
    }
    return snapshotIDs;
}

const AXLiveWindowSnapshot* planningWindow(const WorkspaceRestoreSession& session, CGWindowID windowID) {
    for (const auto& window : session.planningWindows) {
        if (window.windowID == windowID) {
            return &window;
        }
    }
    return nullptr;
}

// A windowed saved window never takes a full-screen live window; the other way round is allowed.
bool isFullScreenCompatible(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& live) {
    return saved.isFullScreen || !live.snapshot.isFullScreen;
}

std::optional<std::string> describedWindow(const AXLiveWindowSnapshot* window) {
    return window ? std::optional(restoreLogDescription(*window)) : std::nullopt;
}

bool hasTitle(const std::optional<std::string>& title) { return title && !title->empty(); }

// Whether the live window shows the title the saved window was recorded with; one recorded without a title is shown
// by any window.
bool showsSavedTitle(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& live) {
    return !hasTitle(saved.title) || live.title == saved.title;
}

// A window showing another title stands for a saved window only where the application gives it no window of its
// own anyway: its template reuses the windows there, or it has no template to open one with.
bool takesWindowOfAnotherTitle(const AXWindowSnapshot& saved) {
    return saved.openNewWindowOperation().kind == WLOpenNewWindow::Kind::reuseExisting;
}

// A place in global screen coordinates (y up), as the nearest rule measures: the centre of `frame`, relative to the
// top-left of `display`'s visible area.
CGPoint restorePlace(const CGRect& frame, const WorkspaceDisplaySnapshot& display) {
    const CGRect& visible = display.visibleFrame;
    return CGPointMake(CGRectGetMinX(visible) + CGRectGetMidX(frame), CGRectGetMaxY(visible) - CGRectGetMidY(frame));
}

double squaredDistance(const CGPoint& a, const CGPoint& b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Where the saved windows of the application stand that no window showing their own title answers and that a window
// of another title may stand for: such a window goes to the one whose place it stands nearest. Saved windows of
// displays taking part in the run stand at their target places, the others (`leftOut`) where they were recorded.
// `exceptSnapshotUUIDs`: saved windows that have their window already or ask for none here.
std::vector<CGPoint> restorePlacesLookingForAWindow(const std::string& bundleIdentifier,
                                                     const WorkspaceRestoreSession& session, bool leftOut,
                                                     const std::set<Foundation::UUID>& exceptSnapshotUUIDs) {
    std::set<std::string> shownTitles;
    std::string derived;
    for (const auto& live : session.planningWindows) {
        if (hasTitle(live.title) && live.snapshot.bundleIdentifier(derived) == bundleIdentifier &&
            !session.windowClaims.holds(live.windowID) && !session.reservedWindowIDs.contains(live.windowID)) {
            shownTitles.insert(*live.title);
        }
    }
    std::vector<CGPoint> places;
    for (const auto& display : session.displays) {
        bool usable = display->isUsable();
        if (!usable && !leftOut) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (!desktop->binding || (usable && !desktop->resolution)) {
                continue;
            }
            for (const auto& window : desktop->binding->windows) {
                if (window.bundleIdentifier(derived) != bundleIdentifier || session.windowClaims.contains(window.uuid) ||
                    exceptSnapshotUUIDs.contains(window.uuid)) {
                    continue;
                }
                if (hasTitle(window.title) && (shownTitles.contains(*window.title) || !takesWindowOfAnotherTitle(window))) {
                    continue;
                }
                places.push_back(usable ? restorePlace(WorkspaceRestorePlanner::targetFrame(
                                                           window, desktop->binding->displaySnapshot,
                                                           desktop->resolution->targetDisplay),
                                                       desktop->resolution->targetDisplay)
                                        : restorePlace(window.frame, window.display));
            }
        }
    }
    return places;
}

// The candidates standing no nearer any of `places` than `own`: the ones a window of another title may give.
std::vector<AXLiveWindowSnapshot> nearestToOwnPlace(const std::vector<AXLiveWindowSnapshot>& candidates,
                                                    const CGPoint& own, const std::vector<CGPoint>& places) {
    std::vector<AXLiveWindowSnapshot> nearest;
    for (const auto& candidate : candidates) {
        auto at = restorePlace(candidate.snapshot.frame, candidate.snapshot.display);
        double distance = squaredDistance(at, own);
        bool nearerElsewhere = std::any_of(places.begin(), places.end(), [&](const CGPoint& place) {
            return squaredDistance(at, place) < distance;
        });
        if (!nearerElsewhere) {
            nearest.push_back(candidate);
        }
    }
    return nearest;
}

// The titles the application's other saved windows that have no window in this run yet were recorded with, less the
// saved window's own, on any display: a live window showing one of them is theirs, not a stand-in for this one.
std::set<std::string> titlesOfOtherSavedWindows(const AXWindowSnapshot& saved, const std::string& bundleIdentifier,
                                                const WorkspaceRestoreSession& session) {
    std::set<std::string> titles;
    std::string derived;
    for (const auto& display : session.displays) {
        for (const auto& desktop : display->desktops) {
            if (!desktop->binding) {
                continue;
            }
            for (const auto& window : desktop->binding->windows) {
                if (hasTitle(window.title) && window.title != saved.title &&
                    window.bundleIdentifier(derived) == bundleIdentifier && !session.windowClaims.contains(window.uuid)) {
                    titles.insert(*window.title);
                }
            }
        }
    }
    return titles;
}

} // namespace

CGWindowID WorkspaceRestorer::matchRecordedWindow(const AXWindowSnapshot& snapshot,
                                                  const WorkspaceRestoreSession& session) const {
    requireOpenRestorePlan(session);
    auto mapped = windowIDRegistry_->windowID(session.profile.id, snapshot.uuid);
    const AXLiveWindowSnapshot* live = nullptr;
    if (mapped) {
        live = planningWindow(session, *mapped);
        std::string saved;
        std::string derived;
        const auto& bundleIdentifier = snapshot.bundleIdentifier(saved);
        bool available = live && !session.windowClaims.holds(*mapped) &&
                         (bundleIdentifier.empty() || bundleIdentifier == live->snapshot.bundleIdentifier(derived)) &&
                         isFullScreenCompatible(snapshot, *live);
        if (available) {
            return *mapped;
        }
    }
    std::optional<std::int64_t> mappedText;
    if (mapped) {
        mappedText = *mapped;
    }
    CoreSupport::Logger::debug("Workspace restore recorded window unavailable", "restoreID:",
                               text(currentRestoreID()), "snapshotID:", text(snapshot.uuid), "bundleID:",
                               snapshot.bundleIdentifier(), "mappedWindowID:", mappedText, "reservedBySnapshotIDs:",
                               text(reservingSnapshotIDs(session, mapped)), "window:", describedWindow(live));
    throw WorkspaceRestoreError(WorkspaceRestoreError::MissingWindowMapping{snapshot.uuid, ""});
}

Concurrency::Task<CGWindowID> WorkspaceRestorer::resolveAdapterWindow(AXWindowSnapshot snapshot,
                                                                      std::shared_ptr<WorkspaceRestoreContext> context) {
    const auto& session = *context->session;
    requireOpenRestorePlan(session);
    auto bundleIdentifier = snapshot.bundleIdentifier();
    auto siblingTitles = titlesOfOtherSavedWindows(snapshot, bundleIdentifier, session);

    std::vector<const AXLiveWindowSnapshot*> applicationWindows;
    std::vector<AXLiveWindowSnapshot> candidates;
    std::vector<CGWindowID> applicationWindowIDs;
    std::vector<CGWindowID> candidateWindowIDs;
    std::string derived;
    for (const auto& window : session.planningWindows) {
        if (window.snapshot.bundleIdentifier(derived) != bundleIdentifier) {
            continue;
        }
        applicationWindows.push_back(&window);
        applicationWindowIDs.push_back(window.windowID);
        bool sibling = hasTitle(window.title) && siblingTitles.contains(*window.title);
        if (isRestoreCandidate(snapshot, window) && !session.windowClaims.holds(window.windowID) &&
            !session.reservedWindowIDs.contains(window.windowID) && !sibling) {
            candidates.push_back(window);
            candidateWindowIDs.push_back(window.windowID);
        }
    }
    CoreSupport::Logger::debug("Workspace restore application candidates", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(snapshot.uuid), "bundleID:", bundleIdentifier,
                               "applicationWindowIDs:", text(applicationWindowIDs), "candidateWindowIDs:",
                               text(candidateWindowIDs));
    for (const auto* window : applicationWindows) {
        CoreSupport::Logger::verbose("Workspace restore candidate state", "restoreID:", text(currentRestoreID()),
                                     "snapshotID:", text(snapshot.uuid), "reservedBySnapshotIDs:",
                                     text(reservingSnapshotIDs(session, window->windowID)),
                                     restoreLogDescription(*window));
    }

    const auto& target = context->resolvedSpace.targetDisplay;
    auto frame = WorkspaceRestorePlanner::targetFrame(snapshot, context->binding.displaySnapshot, target);
    const CGRect& visible = target.visibleFrame;

    auto appTemplate = snapshot.appTemplate();
    if (appTemplate && snapshot.openNewWindowOperation().kind != WLOpenNewWindow::Kind::reuseExisting) {
        auto screens = NSScreen::screens();
        double primaryHeight = screens.empty() ? 0 : screens.front()->frame().size.height;
        auto globalFrame = CGRectOffset(frame, CGRectGetMinX(visible), primaryHeight - CGRectGetMaxY(visible));
        AppTemplate::DocumentURLLoader loader = [](const AXLiveWindowSnapshot& live) {
            return AXUIWindowOperator::shared()->loadDocumentURL(live);
        };
        auto resolving = appTemplate->resolveWindowFor(snapshot, candidates, globalFrame, std::move(loader));
        auto chosen = co_await std::move(resolving);
        // The template answers nothing when cancelled; that is the restore's cancellation, not a missing window.
        Concurrency::checkCancellation();
        if (chosen) {
            CoreSupport::Logger::debug("Workspace restore template matched window", "restoreID:",
                                       text(currentRestoreID()), "snapshotID:", text(snapshot.uuid), "template:",
                                       appTemplate->templateName, "windowID:", *chosen);
            co_return static_cast<CGWindowID>(*chosen);
        }
        // A template that opens windows but resolves none (the usual case) still takes a window showing the saved
        // title: the saved window standing there is not opened again beside itself.
    }

    // A window showing the saved title first, whatever the template: it is the saved window, found again.
    std::vector<AXLiveWindowSnapshot> ownTitle;
    std::vector<AXLiveWindowSnapshot> otherTitle;
    for (const auto& candidate : candidates) {
        (showsSavedTitle(snapshot, candidate) ? ownTitle : otherTitle).push_back(candidate);
    }
    const auto& targetSpaceUUID = context->resolvedSpace.targetSpaceUUID;
    const auto* best = nearestRestoreCandidate(snapshot, ownTitle, frame, target, targetSpaceUUID);
    // Another document stands in only where the application would give no window of its own, and only for the saved
    // window whose place it stands nearest: a sibling planned later keeps its own window, whatever it shows now.
    std::vector<AXLiveWindowSnapshot> standIns;
    if (!best && !otherTitle.empty() && takesWindowOfAnotherTitle(snapshot)) {
        auto places = restorePlacesLookingForAWindow(bundleIdentifier, session, false, {snapshot.uuid});
        standIns = nearestToOwnPlace(otherTitle, restorePlace(frame, target), places);
        best = nearestRestoreCandidate(snapshot, standIns, frame, target, targetSpaceUUID);
    }
    if (!best) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::BundleWindowNotFound{bundleIdentifier, "", ""});
    }
    CoreSupport::Logger::debug("Workspace restore reuse selected window", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(snapshot.uuid), "windowID:", best->windowID);
    co_return best->windowID;
}

void WorkspaceRestorer::reserveWindowsOfLeftOutDisplays(WorkspaceRestoreSession& session) const {
    requireOpenRestorePlan(session);
    std::string saved;
    std::string derived;
    std::set<Foundation::UUID> keptFor;
    for (const auto& display : session.displays) {
        if (display->isUsable()) {
            continue;
        }
        for (const auto& desktop : display->desktops) {
            if (!desktop->binding) {
                continue;
            }
            for (const auto& window : desktop->binding->windows) {
                const auto& bundleIdentifier = window.bundleIdentifier(saved);
                auto available = [&](const AXLiveWindowSnapshot& live) {
                    return live.snapshot.bundleIdentifier(derived) == bundleIdentifier &&
                           !session.windowClaims.holds(live.windowID) &&
                           !session.reservedWindowIDs.contains(live.windowID);
                };
                std::optional<CGWindowID> kept;
                if (auto mapped = windowIDRegistry_->windowID(session.profile.id, window.uuid)) {
                    const auto* live = planningWindow(session, *mapped);
                    if (live && available(*live)) {
                        kept = live->windowID;
                    }
                }
                if (!kept) {
                    // Its own title first; another document only as a matching restore would take one for it.
                    auto siblingTitles = titlesOfOtherSavedWindows(window, bundleIdentifier, session);
                    std::vector<AXLiveWindowSnapshot> ownTitle;
                    std::vector<AXLiveWindowSnapshot> otherTitle;
                    for (const auto& live : session.planningWindows) {
                        if (!available(live) || !isRestoreCandidate(window, live)) {
                            continue;
                        }
                        if (hasTitle(window.title) && live.title == window.title) {
                            ownTitle.push_back(live);
                        } else if (!(hasTitle(live.title) && siblingTitles.contains(*live.title))) {
                            otherTitle.push_back(live);
                        }
                    }
                    const auto* nearest = nearestRestoreCandidate(window, ownTitle, window.frame, window.display);
                    std::vector<AXLiveWindowSnapshot> standIns;
                    if (!nearest && (!hasTitle(window.title) || takesWindowOfAnotherTitle(window))) {
                        auto except = keptFor;
                        except.insert(window.uuid);
                        auto places = restorePlacesLookingForAWindow(bundleIdentifier, session, true, except);
                        standIns = nearestToOwnPlace(otherTitle, restorePlace(window.frame, window.display), places);
                        nearest = nearestRestoreCandidate(window, standIns, window.frame, window.display);
                    }
                    if (nearest) {
                        kept = nearest->windowID;
                    }
                }
                if (!kept) {
                    continue;
                }
                keptFor.insert(window.uuid);
                session.reservedWindowIDs.insert(*kept);
                CoreSupport::Logger::debug("Workspace restore window kept for its display", "restoreID:",
                                           text(currentRestoreID()), "snapshotID:", text(window.uuid), "display:",
                                           display->target.display.displayIdentifier, "windowID:", *kept);
            }
        }
    }
}

bool WorkspaceRestorer::isRestoreCandidate(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& window) {
    // A minimised window is another window put away, not a stand-in for a missing visible one, unless it shows the
    // saved window's title: then it is that window, minimised since.
    bool sameTitle = hasTitle(saved.title) && window.title == saved.title;
    bool minimizedAway = window.snapshot.isMinimized && !saved.isMinimized && !sameTitle;
    return window.spaceUUID && !window.snapshot.display.displayIdentifier.empty() &&
           isValidWindowFrame(window.snapshot.frame) && isFullScreenCompatible(saved, window) && !minimizedAway;
}

const AXLiveWindowSnapshot* WorkspaceRestorer::nearestRestoreCandidate(const AXWindowSnapshot& saved,
                                                                       const std::vector<AXLiveWindowSnapshot>& candidates,
                                                                       const CGRect& targetFrame,
                                                                       const WorkspaceDisplaySnapshot& targetDisplay,
                                                                       const std::optional<std::string>& targetSpaceUUID) {
    auto target = restorePlace(targetFrame, targetDisplay);
    const AXLiveWindowSnapshot* best = nullptr;
    // Compared in order: the title, the full-screen rank, the desktop, then the distance and the window number.
    std::tuple<bool, int, bool> bestKey;
    double bestDistance = 0;
    for (const auto& candidate : candidates) {
        double distance = squaredDistance(restorePlace(candidate.snapshot.frame, candidate.snapshot.display), target);
        int rank = 0;
        if (saved.isFullScreen) {
            rank = !candidate.snapshot.isFullScreen                                              ? 2
                   : candidate.snapshot.display.displayIdentifier == targetDisplay.displayIdentifier ? 0
                                                                                                     : 1;
        }
        bool otherTitle = hasTitle(saved.title) && candidate.title != saved.title;
        bool otherDesktop = targetSpaceUUID && candidate.spaceUUID != targetSpaceUUID;
        std::tuple<bool, int, bool> key{otherTitle, rank, otherDesktop};
        bool better = !best || key < bestKey ||
                      (key == bestKey && (distance < bestDistance ||
                                          (distance == bestDistance && candidate.windowID < best->windowID)));
        if (better) {
            best = &candidate;
            bestKey = key;
            bestDistance = distance;
        }
    }
    return best;
}

WorkspaceRestoreWindowClaim WorkspaceRestorer::claimRestoreWindow(CGWindowID windowID, const AXWindowSnapshot& snapshot,
                                                                  WorkspaceRestoreAction action,
                                                                  WorkspaceRestoreSession& session) {
    requireOpenRestorePlan(session);
    Concurrency::checkCancellation();
    const CGRect& savedFrame = snapshot.frame;
    if (!isValidWindowFrame(savedFrame)) {
        CoreSupport::Logger::warning("Workspace restore claim rejected invalid frame", "restoreID:",
                                     text(currentRestoreID()), "snapshotID:", text(snapshot.uuid), "windowID:",
                                     windowID, "frame:", text(savedFrame));
        throw WorkspaceRestoreError(WorkspaceRestoreError::InvalidSnapshotFrame{snapshot.uuid, ""});
    }
    const auto* live = planningWindow(session, windowID);
    if (!live || !isFullScreenCompatible(snapshot, *live)) {
        CoreSupport::Logger::warning("Workspace restore claim rejected window state", "restoreID:",
                                     text(currentRestoreID()), "snapshotID:", text(snapshot.uuid), "windowID:",
                                     windowID, "actual:", describedWindow(live));
        throw WorkspaceRestoreError(WorkspaceRestoreError::LiveWindowNotRestorable{windowID, ""});
    }
    std::optional<WorkspaceWindowIDRegistry::Claim> claim;
    if (!session.windowClaims.holds(windowID)) {
        claim = windowIDRegistry_->claim(windowID, session.profile.id, snapshot.uuid,
                                         WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
    }
    if (!claim) {
        CoreSupport::Logger::warning("Workspace restore claim rejected duplicate window", "restoreID:",
                                     text(currentRestoreID()), "snapshotID:", text(snapshot.uuid), "windowID:",
                                     windowID, "reservedBySnapshotIDs:",
                                     text(reservingSnapshotIDs(session, windowID)));
        throw WorkspaceRestoreError(WorkspaceRestoreError::DuplicateLiveWindow{windowID, ""});
    }
    WorkspaceRestoreWindowClaim windowClaim{*claim, action};
    session.windowClaims.insert_or_assign(snapshot.uuid, windowClaim);
    CoreSupport::Logger::debug("Workspace restore window claimed", "restoreID:", text(currentRestoreID()),
                               "snapshotID:", text(snapshot.uuid), "action:", text(action),
                               restoreLogDescription(*live));
    return windowClaim;
}

} // namespace Workspace
