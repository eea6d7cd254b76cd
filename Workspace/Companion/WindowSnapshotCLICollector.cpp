/*
 * Turns replies of the companion's command line into live window snapshots. A public read runs one
 * command, asks the window server which of the returned windows are ordered in, and only then maps
 * the windows and updates the cache, with no suspension between those last steps. A full capture
 * and an application read also replace the remembered identities and session. A refresh depends on
 * them: it throws when the session differs and drops a window whose process, start time or
 * reference no longer matches. A launched window can be registered in between, so that a later
 * refresh accepts it.
 */
#include "Workspace/Companion/WindowSnapshotCLICollector.hpp"

#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"

#include <exception>
#include <utility>

namespace Workspace {

using Concurrency::Task;
using VantrelCLI::CLIError;
using VantrelCLI::CLIRect;
using VantrelCLI::CLIState;
using VantrelCLI::CLIWindow;

namespace {

// Only copies the numbers, so the result is still in the companion's coordinates; flipping or
// offsetting is up to the caller.
CGRect cgRectFromCompanion(const CLIRect& rect) {
    return CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// About the primary height: (x, y, w, h) becomes (x, P − maxY, w, h).
CGRect flippedAboutPrimaryHeight(const CLIRect& rect, double primaryHeight) {
    auto flipped = cgRectFromCompanion(rect);
    // With a primary height of 1000, a rect at y 100 and 200 high has its maxY at 300 and lands at
    // y 700; x and the size stay.
    flipped.origin.y = primaryHeight - CGRectGetMaxY(flipped);
    return flipped;
}

// Both rects must be in the companion's coordinates, so nothing is flipped: a window at x 1500 on
// a work area starting at x 1440 gets x 60. The setter's setFrame adds the same origin back.
CGRect offsetByWorkArea(const CLIRect& rect, const CLIRect& workArea) {
    auto relative = cgRectFromCompanion(rect);
    relative.origin.x -= workArea.origin.x;
    relative.origin.y -= workArea.origin.y;
    return relative;
}

// The height that display rects are flipped about. Without a display marked primary the first one
// stands in; without displays it is 0, which goes unused because no window then finds a display to
// flip.
double primaryDisplayHeightOf(const CLIState& state) {
    for (const auto& display : state.displays) {
        if (display.primary) {
            return display.frame.size.height;
        }
    }
    return state.displays.empty() ? 0 : state.displays.front().frame.size.height;
}

// A missing start time stays empty instead of becoming 1970, so it cannot equal a real date. Two
// missing ones do compare equal where identities are checked.
std::optional<Foundation::Date> launchDateOf(const CLIWindow& window) {
    if (!window.processStartedAtUnixTime) {
        return std::nullopt;
    }
    return Foundation::Date::fromTimeIntervalSince1970(*window.processStartedAtUnixTime);
}

// Companion reference by window number; the first window of a number wins.
std::map<CGWindowID, std::string> companionReferences(const std::vector<CLIWindow>& windows) {
    std::map<CGWindowID, std::string> references;
    for (const auto& window : windows) {
        references.emplace(window.nativeWindowId, window.id);
    }
    return references;
}

// The mapping dereferences the window's frame without another check, so a window must pass here
// first.
bool passesCompanionWindowFilter(const CLIWindow& window) {
    return window.nativeWindowId != 0 && window.pid > 0 && window.frame.has_value();
}

CLIError noWindowSnapshotReply(const char* message) { return CLIError("invalid_response", message); }

} // namespace

WindowSnapshotCLICollector::WindowSnapshotCLICollector(Execute execute, OrderedInProvider windowIsOrderedInProvider)
    : execute_(std::move(execute)), windowIsOrderedInProvider_(std::move(windowIsOrderedInProvider)) {}

// The mapping reads only the windows, desktops and displays of a state, so the other fields get
// fixed values. With no desktop or display to find, these windows keep their frames in the
// companion's coordinates.
CLIState WindowSnapshotCLICollector::standaloneState(std::vector<CLIWindow> windows) {
    CLIState state;
    state.observedAt = Foundation::Date::fromTimeIntervalSince1970(0);
    state.mode = VantrelCLI::CLIMode::off;
    state.windowCount = 0;
    state.windows = std::move(windows);
    return state;
}

// Cancellation is checked again after the command, so a cancelled caller gets no state even if the
// reply arrived.
Task<CLIState> WindowSnapshotCLICollector::fetchState() {
    Concurrency::checkCancellation();
    auto running = execute_({"state"});
    auto reply = co_await std::move(running);
    Concurrency::checkCancellation();
    // Looked at before the protocol version, so the companion's own error reaches the caller even
    // from a version that is not supported.
    if (reply.error) {
        throw *reply.error;
    }
    if (VantrelCLI::CLIProtocol::isSupported(reply.protocolVersion) && reply.state) {
        co_return std::move(*reply.state);
    }
    throw noWindowSnapshotReply("Vantrel CLI did not return a window snapshot.");
}

// The reply carries a bare window list, without displays, desktops or a session. The identifier is
// taken by value, so it lives in the coroutine's frame for as long as the task does.
Task<std::vector<CLIWindow>> WindowSnapshotCLICollector::fetchAppWindows(std::string bundleIdentifier) {
    Concurrency::checkCancellation();
    auto running = execute_({"windows", "--app", bundleIdentifier});
    auto reply = co_await std::move(running);
    Concurrency::checkCancellation();
    if (reply.error) {
        throw *reply.error;
    }
    if (VantrelCLI::CLIProtocol::isSupported(reply.protocolVersion) && reply.windows) {
        co_return std::move(*reply.windows);
    }
    throw noWindowSnapshotReply("Vantrel CLI did not return a window inventory.");
}

// Takes the windows by reference, so the caller must keep the vector alive and unmoved until the
// task has been awaited. A window missing from the result counts as unanswered.
Task<WindowSnapshotCLICollector::OrderedInAnswers>
WindowSnapshotCLICollector::orderedInAnswers(const std::vector<CLIWindow>& windows) {
    std::vector<CGWindowID> asked;
    for (const auto& window : windows) {
        // Minimized windows and those of hidden applications are kept without an answer.
        if (passesCompanionWindowFilter(window) && !window.minimized && !window.appHidden) {
            asked.push_back(window.nativeWindowId);
        }
    }
    OrderedInAnswers answers;
    // Without a provider the result is empty too, and liveSnapshot then rejects every window that
    // is neither minimized nor in a hidden application.
    if (asked.empty() || !windowIsOrderedInProvider_) {
        co_return answers;
    }
    try {
        // The provider and the numbers are copied into the body: after a time-out the body may
        // still be running on the queue when this coroutine has already gone on or ended.
        auto reading = WorkspaceWindowServer::read(
            "companion ordered-in flags", [provider = windowIsOrderedInProvider_, asked]() {
                OrderedInAnswers read;
                for (auto windowID : asked) {
                    read[windowID] = provider(windowID);
                }
                return read;
            });
        answers = co_await std::move(reading);
    } catch (const Concurrency::CancellationError&) {
        // Has to come before the catch-all, which would turn a cancellation into an empty answer.
        // Other errors, the 5 s time-out among them, do end there, and the capture goes on with
        // the minimized and hidden windows.
        throw;
    } catch (...) {
        // No answer for any window.
        answers.clear();
    }
    Concurrency::checkCancellation();
    co_return answers;
}

// Maps one window of a reply, or gives nothing when it is refused. It reads the cache but does not
// change it; the one thing it writes is the caller's set of seen numbers, which must be shared by
// all windows of the same reply.
std::optional<AXLiveWindowSnapshot>
WindowSnapshotCLICollector::liveSnapshot(const CLIWindow& window, const CLIState& state, double primaryDisplayHeight,
                                         std::set<CGWindowID>& seenWindowIDs, const OrderedInAnswers& orderedIn,
                                         const RejectionLog& rejectionLog) const {
    // Without a log no text is built. A window numbered 42 of process 300 that has no frame logs
    // "id=42 pid=300 hasFrame=false rejected=cliSnapshotFilter".
    auto reject = [&](const char* reason) -> std::optional<AXLiveWindowSnapshot> {
        if (rejectionLog) {
            std::string line = "id=" + std::to_string(window.nativeWindowId) + " pid=" + std::to_string(window.pid);
            if (std::string_view(reason) == "cliSnapshotFilter") {
                line += std::string(" hasFrame=") + (window.frame ? "true" : "false");
            }
            rejectionLog(line + " rejected=" + reason);
        }
        return std::nullopt;
    };
    // The number is marked as seen only if the window passes the filter, since || stops early. An
    // entry 42 without a frame therefore does not use up the number for a later entry 42 with one,
    // while a second usable 42 is refused.
    if (!passesCompanionWindowFilter(window) || !seenWindowIDs.insert(window.nativeWindowId).second) {
        return reject("cliSnapshotFilter");
    }

    const VantrelCLI::CLIDesktop* desktop = nullptr;
    const VantrelCLI::CLIDisplay* display = nullptr;
    // The last listed desktop decides: for "d1", "d3" it is d3, and its display is the window's
    // display. If either lookup finds nothing, the window is mapped without a display instead of
    // being refused.
    if (!window.desktopIds.empty()) {
        for (const auto& candidate : state.desktops) {
            if (candidate.id == window.desktopIds.back()) {
                desktop = &candidate;
                break;
            }
        }
        if (desktop != nullptr) {
            for (const auto& candidate : state.displays) {
                if (candidate.id == desktop->displayId) {
                    display = &candidate;
                    break;
                }
            }
        }
    }

    try {
        AXWindowSnapshot saved;
        if (display != nullptr) {
            saved.display.displayIdentifier = display->nativeId;
            saved.display.name = display->name;
            saved.display.frame = flippedAboutPrimaryHeight(display->frame, primaryDisplayHeight);
            saved.display.visibleFrame = flippedAboutPrimaryHeight(display->workArea, primaryDisplayHeight);
            saved.display.backingScaleFactor = display->scale;
            // Taken from the unflipped work area, unlike the display rects above: window and work
            // area share the companion's coordinates, and their difference is what gets saved.
            saved.frame = offsetByWorkArea(*window.frame, display->workArea);
            if (window.layoutFrame) {
                saved.logicalFrame = Finite<CGRect>(offsetByWorkArea(*window.layoutFrame, display->workArea));
            }
        } else {
            saved.display = WorkspaceDisplaySnapshot::empty();
            saved.frame = cgRectFromCompanion(*window.frame);
        }

        // The application's process may differ from the one owning the window. It supplies the
        // bundle and executable URLs and the fallback for the root process, while the application
        // info is made with the window's own pid.
        auto applicationPid = window.appPid.value_or(window.pid);
        auto launchDate = launchDateOf(window);
        auto running = NSRunningApplication::runningApplicationWithProcessIdentifier(applicationPid);
        saved.appInfo = WindowTools::ApplicationInfo::make(
            window.pid, window.bundleId, window.appName,
            running ? running->bundleURL() : std::nullopt, running ? running->executableURL() : std::nullopt);
        if (saved.appInfo.pid > 0) {
            if (auto owner = NSRunningApplication::runningApplicationWithProcessIdentifier(saved.appInfo.pid)) {
                // When the system knows the process, its record replaces the whole info put
                // together from the reply, name and bundle identifier included.
                saved.appInfo = WindowTools::ApplicationInfo::fromRunningApplication(*owner);
            }
        }
        saved.rootPid = window.rootPid.value_or(applicationPid);

        const CGRect& frame = saved.frame;
        const CGRect& visible = saved.display.visibleFrame;
        // A fraction of the visible area: a frame at (360, 90) of 720 by 450 in a visible area of
        // 1440 by 900 becomes (0.25, 0.1, 0.5, 0.5). Without the check an empty area would divide
        // by zero.
        if (visible.size.width > 0 && visible.size.height > 0) {
            saved.normalizedFrame =
                CGRectMake(frame.origin.x / visible.size.width, frame.origin.y / visible.size.height,
                           frame.size.width / visible.size.width, frame.size.height / visible.size.height);
        } else {
            saved.normalizedFrame = CGRectZero;
        }
        saved.isMinimized = window.minimized;
        saved.isFullScreen = window.nativeFullscreen || (desktop != nullptr && desktop->fullscreen);
        saved.isFilledScreen = window.fillScreen;
        saved.appHidden = window.appHidden;
        saved.isFloating = window.placement == VantrelCLI::CLIPlacement::floating;
        saved.openArgs = AppOpenNewWindowArgs{};

        // The uuid carries over only if number, process and start time all match, because window
        // numbers and process ids are both reused by the system. The cache must still hold the
        // previous reply here.
        auto cached = snapshotsByID_.find(window.nativeWindowId);
        if (cached != snapshotsByID_.end() && cached->second.snapshot.appInfo.pid == window.pid &&
            cached->second.processLaunchDate == launchDate) {
            saved.uuid = cached->second.snapshot.uuid;
        }

        AXLiveWindowSnapshot live;
        live.windowID = window.nativeWindowId;
        live.frame = cgRectFromCompanion(*window.frame);
        live.title = window.title;
        live.snapshot = std::move(saved);
        if (desktop != nullptr) {
            live.spaceUUID = desktop->nativeId;
        }
        if (!window.spaceIds.empty()) {
            live.spaceID = window.spaceIds.back();
        }
        live.processLaunchDate = launchDate;

        // Only an explicit true counts: no entry, an entry without an answer and false are all
        // treated as not ordered in. Minimized windows and those of hidden applications were not
        // asked about, so they are exempt.
        auto answer = orderedIn.find(window.nativeWindowId);
        bool orderedInNow = answer != orderedIn.end() && answer->second.value_or(false);
        if (!orderedInNow && !window.minimized && !window.appHidden) {
            return reject("notOrderedIn");
        }
        return live;
    } catch (const NonFiniteValueError&) {
        // Geometry that does not fit a record (overflowing offsets) is no window to work with.
        return reject("cliSnapshotFilter");
    }
}

// Maps the windows in the order of the reply and stores them in the cache. When the cache is not
// replaced, the found windows are merged into it and the other entries stay.
std::vector<AXLiveWindowSnapshot> WindowSnapshotCLICollector::snapshots(const CLIState& state, bool replacingCache,
                                                                        const OrderedInAnswers& orderedIn,
                                                                        const RejectionLog& rejectionLog) {
    auto primaryHeight = primaryDisplayHeightOf(state);
    std::set<CGWindowID> seen;
    std::vector<AXLiveWindowSnapshot> collected;
    for (const auto& window : state.windows) {
        if (auto live = liveSnapshot(window, state, primaryHeight, seen, orderedIn, rejectionLog)) {
            collected.push_back(std::move(*live));
        }
    }
    // Cleared only after the loop, since liveSnapshot takes each window's uuid from the old
    // entries.
    if (replacingCache) {
        snapshotsByID_.clear();
    }
    for (const auto& live : collected) {
        snapshotsByID_.insert_or_assign(live.windowID, live);
    }
    return collected;
}

// Replaces everything remembered, windows added by registerLaunchedWindow included. With an empty
// session a refresh that has candidates throws until a full capture records one.
void WindowSnapshotCLICollector::recordIdentities(const std::vector<AXLiveWindowSnapshot>& snapshots,
                                                  const std::vector<CLIWindow>& windows,
                                                  std::optional<std::string> sessionID) {
    sessionID_ = std::move(sessionID);
    auto references = companionReferences(windows);
    identities_.clear();
    for (const auto& live : snapshots) {
        Identity identity{live.snapshot.appInfo.pid, live.processLaunchDate, std::nullopt};
        if (auto reference = references.find(live.windowID); reference != references.end()) {
            identity.reference = reference->second;
        }
        identities_[live.windowID] = std::move(identity);
    }
}

// Gives the focused windows first, then the others, each group in the order of the reply. This is
// the read that records a session, which refreshSnapshots needs.
Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotCLICollector::captureSnapshots() {
    auto fetching = fetchState();
    auto state = co_await std::move(fetching);
    auto answering = orderedInAnswers(state.windows);
    auto orderedIn = co_await std::move(answering);

    auto mapped = snapshots(state, true, orderedIn);
    recordIdentities(mapped, state.windows, state.sessionId);
    std::map<CGWindowID, bool> focused;
    for (const auto& window : state.windows) {
        focused.emplace(window.nativeWindowId, window.focused);
    }
    std::vector<AXLiveWindowSnapshot> ordered;
    ordered.reserve(mapped.size());
    // The second pass reads the windowID of records already moved out by the first. That works
    // because the number is a plain integer that a move leaves in place, so no record is added
    // twice.
    for (bool focusedGroup : {true, false}) {
        for (auto& live : mapped) {
            if (focused[live.windowID] == focusedGroup) {
                ordered.push_back(std::move(live));
            }
        }
    }
    co_return ordered;
}

// Cache and identities hold only this application's windows afterwards.
Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotCLICollector::applicationSnapshots(std::string bundleIdentifier) {
    auto fetching = fetchAppWindows(std::move(bundleIdentifier));
    auto windows = co_await std::move(fetching);
    auto answering = orderedInAnswers(windows);
    auto orderedIn = co_await std::move(answering);

    // The list may be moved only now: the ordered-in read above worked on it by reference.
    auto state = standaloneState(std::move(windows));
    auto mapped = snapshots(state, true, orderedIn);
    recordIdentities(mapped, state.windows, std::nullopt);
    co_return mapped;
}

// Looks at one window without disturbing a capture in progress: the cache is merged, not replaced,
// and identities and session stay as they were.
Task<std::optional<AXLiveWindowSnapshot>> WindowSnapshotCLICollector::windowSnapshot(CGWindowID windowID,
                                                                                    std::string bundleIdentifier) {
    auto fetching = fetchAppWindows(std::move(bundleIdentifier));
    auto windows = co_await std::move(fetching);
    std::vector<CLIWindow> matching;
    for (auto& window : windows) {
        if (window.nativeWindowId == windowID) {
            matching.push_back(std::move(window));
        }
    }
    auto answering = orderedInAnswers(matching);
    auto orderedIn = co_await std::move(answering);

    auto mapped = snapshots(standaloneState(std::move(matching)), false, orderedIn);
    // The mapping refuses repeated numbers, so at most one record is here even if several windows
    // matched.
    if (mapped.empty()) {
        co_return std::nullopt;
    }
    co_return std::move(mapped.front());
}

// Replaces the cache but leaves identities and session alone, so a preview between a capture and
// its refresh does not affect what the refresh accepts. Minimized and hidden windows are left out
// of the result yet stay in the cache.
Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotCLICollector::previewSnapshots() {
    auto fetching = fetchState();
    auto state = co_await std::move(fetching);
    auto answering = orderedInAnswers(state.windows);
    auto orderedIn = co_await std::move(answering);

    auto mapped = snapshots(state, true, orderedIn);
    std::vector<AXLiveWindowSnapshot> visible;
    for (auto& live : mapped) {
        if (!live.snapshot.isMinimized && !live.snapshot.appHidden) {
            visible.push_back(std::move(live));
        }
    }
    co_return visible;
}

Task<std::vector<AXLiveWindowSnapshot>>
WindowSnapshotCLICollector::refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) {
    // No set means every remembered window. The choice is fixed before the first suspension, so a
    // window registered during the reads waits for the next refresh.
    std::set<CGWindowID> candidates;
    for (const auto& [windowID, identity] : identities_) {
        if (!windowIDs || windowIDs->contains(windowID)) {
            candidates.insert(windowID);
        }
    }
    // Nothing to look for, so no command is run and the session is not checked.
    if (candidates.empty()) {
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    auto fetching = fetchState();
    auto state = co_await std::move(fetching);
    if (!sessionID_ || *sessionID_ != state.sessionId) {
        throw CLIError("stale_reference", "Vantrel restarted during workspace restoration.");
    }
    auto answering = orderedInAnswers(state.windows);
    auto orderedIn = co_await std::move(answering);
    // The session may have been replaced while the flags were read.
    if (!sessionID_ || *sessionID_ != state.sessionId) {
        throw CLIError("stale_reference", "Vantrel restarted during workspace restoration.");
    }

    auto references = companionReferences(state.windows);
    // The whole reply is mapped, not just the candidates, because it replaces the cache.
    auto mapped = snapshots(state, true, orderedIn);
    std::vector<AXLiveWindowSnapshot> kept;
    for (auto& live : mapped) {
        if (!candidates.contains(live.windowID)) {
            continue;
        }
        // Looked up again instead of being kept from above, since the identities may have changed
        // while the task was suspended.
        auto identity = identities_.find(live.windowID);
        if (identity == identities_.end() || identity->second.pid != live.snapshot.appInfo.pid ||
            identity->second.launchDate != live.processLaunchDate) {
            continue;
        }
        auto reference = references.find(live.windowID);
        std::optional<std::string> current =
            reference == references.end() ? std::nullopt : std::optional(reference->second);
        // A remembered reference must still be there and be the same; a window that now has none
        // is dropped as well.
        if (identity->second.reference && identity->second.reference != current) {
            continue;
        }
        // A launched window is registered without a reference and takes the first one seen. If
        // that is "w7", a later refresh that finds "w9" under the same number drops the window.
        if (!identity->second.reference) {
            identity->second.reference = current;
        }
        kept.push_back(std::move(live));
    }
    co_return kept;
}

// Overwrites what was remembered for the number. The session is not touched, so a refresh still
// needs one from an earlier capture.
void WindowSnapshotCLICollector::registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                                        std::optional<Foundation::Date> processLaunchDate) {
    identities_[windowID] = Identity{pid, std::move(processLaunchDate), std::nullopt};
}

} // namespace Workspace
