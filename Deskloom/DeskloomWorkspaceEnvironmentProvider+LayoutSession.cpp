/*
 * Runs the optional layout session with the Vantrel companion so that a restore can finish with or
 * without it. beginLayoutRestore settles the mode, a Vantrel session with an ID or a standalone
 * one, and the later restore steps read it through remoteRestoreSessionID and skip the remote work
 * when standalone. Failed requests go to handleOptionalLayoutFailure, which either rethrows or
 * closes the link and downgrades. The mode, the captured layout state and the targets per desktop
 * are shared by these methods, so a caller begins, registers desktops, applies layouts and then
 * ends.
 */
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/IsCancellationError.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutCapture.hpp"
#include "VantrelIPC/Support/LogTexts.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include <algorithm>

namespace Deskloom {

using Concurrency::Task;
using VantrelIPC::VantrelIPCError;
using VantrelIPC::LogTexts::errorText;
namespace Log = CoreSupport::Logger;

namespace {

// The failures that say the companion is absent or the session is gone: the restore goes on without it.
bool isLayoutFallbackError(VantrelIPCError::Case value) {
    switch (value) {
    case VantrelIPCError::Case::unavailable:
    case VantrelIPCError::Case::disconnected:
    case VantrelIPCError::Case::timedOut:
    case VantrelIPCError::Case::incompatibleVersion:
    case VantrelIPCError::Case::invalidSession:
        return true;
    // Cases such as windowIdentityChanged, invalidMessage and restoreInProgress land here, and
    // within a Vantrel session they abort the step instead of downgrading it.
    default:
        return false;
    }
}

std::optional<VantrelIPCError::Case> linkErrorCase(const std::exception_ptr& error) {
    // An exception_ptr can only be examined by rethrowing it. The pointer must not be null, and an
    // exception of another type yields nullopt, which the policy below counts as no fallback.
    try {
        std::rethrow_exception(error);
    } catch (const VantrelIPCError& link) {
        return link.value();
    } catch (...) {
        return std::nullopt;
    }
}

std::string sessionText(const std::optional<DeskloomWorkspaceEnvironmentProvider::RestoreSession>& session) {
    return session ? session->description() : std::string("none");
}

} // namespace

// MARK: - Failure policy

void DeskloomWorkspaceEnvironmentProvider::handleOptionalLayoutFailure(const std::exception_ptr& error) {
    // Cancellation is checked before the error is classified, because a request cut short by it
    // could surface as a link error and be mistaken for an absent companion.
    if (Concurrency::isCancelled()) {
        throw Concurrency::CancellationError();
    }
    // The error can also be a cancellation while this task is not flagged as cancelled. It passes
    // through with the session and the link untouched.
    if (Concurrency::isCancellationError(error)) {
        std::rethrow_exception(error);
    }
    const auto link = linkErrorCase(error);
    const bool fallback = link && isLayoutFallbackError(*link);
    // Inside a Vantrel session only the fallback cases are absorbed. For example, timedOut
    // downgrades and returns, while windowIdentityChanged is rethrown with the session and targets
    // kept, so endLayoutRestore can still end it remotely.
    if (restoreSession_ && restoreSession_->isVantrel()) {
        if (!fallback) {
            Log::warning("Vantrel restore layout operation rejected", "session:", sessionText(restoreSession_),
                         "error:", errorText(error));
            std::rethrow_exception(error);
        }
        // The session becomes standalone rather than empty: later steps then skip their remote
        // work, whereas an empty session would make remoteRestoreSessionID throw.
        restoreSession_ = RestoreSession::standalone();
        targets_.clear();
    }
    // With no session, or a standalone one, every failure other than a cancellation ends up here,
    // even a case that is not a fallback. Returning normally tells the caller to carry on without
    // the companion.
    client_->close();
    layoutState_ = VantrelIPC::VantrelLayoutState::empty();
    // An empty link equals neither case, so an exception of a foreign type is logged as a warning.
    // The two plain signs of absence are logged at debug level only.
    if (link == VantrelIPCError::Case::unavailable || link == VantrelIPCError::Case::disconnected) {
        Log::debug("Vantrel layout integration continuing standalone", "reason:", errorText(error));
    } else {
        Log::warning("Vantrel layout integration unavailable", errorText(error));
    }
}

void DeskloomWorkspaceEnvironmentProvider::resetLayoutSession() {
    // Unlike the downgrade to standalone, this leaves no session at all, so the next
    // beginLayoutRestore is not refused.
    client_->close();
    layoutState_ = VantrelIPC::VantrelLayoutState::empty();
    restoreSession_.reset();
    targets_.clear();
}

std::optional<Foundation::UUID> DeskloomWorkspaceEnvironmentProvider::remoteRestoreSessionID() const {
    // There are three answers: an exception when no restore was begun, nullopt for a standalone
    // restore, and the ID for a Vantrel one. Callers take nullopt as the signal to skip the
    // request.
    if (!restoreSession_) {
        Log::warning("Vantrel restore layout session missing");
        throw VantrelIPCError::invalidSession();
    }
    if (!restoreSession_->isVantrel()) {
        return std::nullopt;
    }
    return restoreSession_->sessionID;
}

Task<void> DeskloomWorkspaceEnvironmentProvider::performOptionalLayoutRequest(Task<void> request) {
    // A normal return means that the request succeeded or that its failure was absorbed, and the
    // caller cannot tell which. This method takes no shared_ptr of its own; its callers hold one
    // across the await.
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        handleOptionalLayoutFailure(failure);
    }
}

// MARK: - Opening and closing

void DeskloomWorkspaceEnvironmentProvider::handleBeginFailure(const std::exception_ptr& error) {
    // When the policy rethrows, the half-opened session is wiped first. Otherwise the leftover
    // would make the next beginLayoutRestore throw restoreInProgress.
    try {
        handleOptionalLayoutFailure(error);
    } catch (...) {
        resetLayoutSession();
        throw;
    }
}

Task<void> DeskloomWorkspaceEnvironmentProvider::beginLayoutRestore() {
    // The coroutine frame holds only a raw this pointer, so this local reference keeps the
    // provider alive while the task is suspended. The other coroutines that take self do so for
    // the same reason.
    auto self = shared_from_this();
    // Sessions do not nest. The refusal leaves the running session as it is.
    if (restoreSession_) {
        Log::warning("Vantrel restore layout session already active", "session:", sessionText(restoreSession_));
        throw VantrelIPCError::restoreInProgress();
    }
    // Standalone is stored before the first await for two reasons: a second begin during the
    // suspension is refused, and a failed capture is judged by the lenient branch of the policy,
    // so even invalidMessage leaves a standalone restore instead of an exception.
    restoreSession_ = RestoreSession::standalone();
    layoutState_ = VantrelIPC::VantrelLayoutState::empty();

    std::exception_ptr failure;
    try {
        layoutState_ = co_await client_->captureLayoutState({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        handleBeginFailure(failure);
        co_return;
    }

    Foundation::UUID sessionID;
    // The Vantrel mode is set before the request goes out, so a failed begin meets the strict
    // branch: disconnected downgrades to standalone and drops the state just captured, while
    // invalidMessage resets everything and is thrown to the caller.
    restoreSession_ = RestoreSession::vantrel(sessionID);
    try {
        co_await client_->beginLayoutRestore(sessionID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        handleBeginFailure(failure);
    }
}

Task<void> DeskloomWorkspaceEnvironmentProvider::endLayoutRestore() {
    auto self = shared_from_this();
    // Only a Vantrel session has a remote side to end. A failed request is logged and not thrown,
    // so the local state below is cleared in either case, and a repeated call merely clears it
    // again.
    if (restoreSession_ && restoreSession_->isVantrel()) {
        // The ID is copied because restoreSession_ may change during the await, and the log below
        // still has to name this session.
        const auto sessionID = restoreSession_->sessionID;
        std::exception_ptr failure;
        try {
            co_await client_->endLayoutRestore(sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::warning("Vantrel restore layout session cleanup failed", "sessionID:", sessionID.uuidString(),
                         "error:", errorText(failure));
            // Closing the link ends the session on the companion's side.
            client_->close();
        }
    }
    restoreSession_.reset();
    targets_.clear();
    layoutState_ = VantrelIPC::VantrelLayoutState::empty();
}

// MARK: - The captured layout state

Task<void> DeskloomWorkspaceEnvironmentProvider::refreshLayoutState() {
    co_await refreshLayoutState(std::set<CGWindowID>{});
}

Task<void> DeskloomWorkspaceEnvironmentProvider::refreshLayoutState(std::set<CGWindowID> windowIDs) {
    auto self = shared_from_this();
    // The old state goes before the request is sent, so neither a failed refresh nor a reader
    // during the await can see an outdated capture.
    layoutState_ = VantrelIPC::VantrelLayoutState::empty();
    // Only a standalone session skips the capture. With no session at all it is still attempted,
    // which allows a refresh outside a restore.
    if (restoreSession_ && !restoreSession_->isVantrel()) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto state = co_await client_->captureLayoutState(std::set<std::uint32_t>(windowIDs.begin(), windowIDs.end()));
        layoutState_ = std::move(state);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        handleOptionalLayoutFailure(failure);
    }
}

Task<std::optional<std::string>> DeskloomWorkspaceEnvironmentProvider::captureWindowLayout(
    std::string spaceUUID, std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID) {
    auto self = shared_from_this();
    // As in refreshLayoutState, a missing session does not prevent the capture. The caller gets
    // nullopt both here and after an absorbed failure.
    if (restoreSession_ && !restoreSession_->isVantrel()) {
        co_return std::nullopt;
    }
    VantrelIPC::VantrelLayoutCapture capture;
    capture.spaceUUID = std::move(spaceUUID);
    capture.snapshotUUIDByWindowID.insert(snapshotUUIDByWindowID.begin(), snapshotUUIDByWindowID.end());
    std::exception_ptr failure;
    try {
        co_return co_await client_->captureLayout(std::move(capture));
    } catch (...) {
        failure = std::current_exception();
    }
    // Success has already returned from inside the try block, so failure is never null here, as
    // linkErrorCase requires.
    handleOptionalLayoutFailure(failure);
    co_return std::nullopt;
}

std::optional<VantrelIPC::VantrelWindowLayoutState>
DeskloomWorkspaceEnvironmentProvider::windowLayoutState(CGWindowID windowID, const std::string& spaceUUID) const {
    if (!client_->isConnected()) {
        return std::nullopt;
    }
    // The desktop has to match as well as the number: a window captured on one desktop is not
    // reported for another.
    auto entry = std::find_if(layoutState_.windows.begin(), layoutState_.windows.end(), [&](const auto& window) {
        return window.identity.windowID == windowID && window.spaceUUID == spaceUUID;
    });
    if (entry == layoutState_.windows.end()) {
        return std::nullopt;
    }
    // A number reused by a relaunched process, or by another process, is not the captured window.
    auto started = WindowTools::processStartDate(entry->identity.pid);
    if (!started || *started != entry->identity.processLaunchDate) {
        return std::nullopt;
    }
    // The launch date shows only that the process is the same; this shows that it still owns the
    // number. If window 40 was captured for pid 500 and now belongs to pid 612, or is gone from
    // the list, the result is nullopt.
    for (const auto& info : WindowTools::CGWindowsUtils::windowInfos(std::set<CGWindowID>{windowID})) {
        if (info.ownerPID == entry->identity.pid) {
            return *entry;
        }
    }
    return std::nullopt;
}

std::optional<CGRect> DeskloomWorkspaceEnvironmentProvider::logicalFrame(CGWindowID windowID,
                                                                         const std::string& spaceUUID) const {
    auto entry = windowLayoutState(windowID, spaceUUID);
    // The result is nullopt either when no entry passes the checks or when the entry carries no
    // frame.
    return entry ? entry->logicalFrame : std::nullopt;
}

std::optional<bool> DeskloomWorkspaceEnvironmentProvider::isFloating(CGWindowID windowID,
                                                                    const std::string& spaceUUID) const {
    auto entry = windowLayoutState(windowID, spaceUUID);
    // Here nullopt means unknown and must not be read as false.
    return entry ? entry->isFloating : std::nullopt;
}

std::optional<CGSize> DeskloomWorkspaceEnvironmentProvider::filledScreenSize(const std::string& displayIdentifier) const {
    if (!client_->isConnected()) {
        return std::nullopt;
    }
    auto found = layoutState_.filledScreenSizes.find(displayIdentifier);
    if (found == layoutState_.filledScreenSizes.end()) {
        return std::nullopt;
    }
    return found->second;
}

// MARK: - Desktops and their windows

VantrelIPC::VantrelRestoreTarget DeskloomWorkspaceEnvironmentProvider::registerTarget(const Foundation::UUID& sessionID,
                                                                                     const std::string& spaceUUID,
                                                                                     const std::string& displayIdentifier) {
    VantrelIPC::VantrelRestoreTarget target{sessionID, spaceUUID, displayIdentifier};
    // Targets are keyed by desktop, so registering one again replaces the earlier entry.
    // requireTarget reads this map later and throws for a desktop that was never registered.
    targets_[spaceUUID] = target;
    return target;
}

Task<bool> DeskloomWorkspaceEnvironmentProvider::isRestoredLayoutReady(std::string spaceUUID,
                                                                       std::string displayIdentifier) {
    auto self = shared_from_this();
    auto sessionID = remoteRestoreSessionID();
    if (!sessionID) {
        // A standalone restore has no companion to wait for, so the layout counts as ready.
        co_return true;
    }
    auto target = registerTarget(*sessionID, spaceUUID, displayIdentifier);
    std::exception_ptr failure;
    try {
        co_return co_await client_->isLayoutReady(std::move(target));
    } catch (...) {
        failure = std::current_exception();
    }
    handleOptionalLayoutFailure(failure);
    // After a downgrade the answer is true, so that a caller waiting for readiness does not go on
    // waiting for a companion that has dropped out.
    co_return true;
}

Task<void> DeskloomWorkspaceEnvironmentProvider::registerRestoredWindows(std::string spaceUUID,
                                                                         std::string displayIdentifier,
                                                                         std::set<CGWindowID> windowIDs) {
    auto self = shared_from_this();
    auto sessionID = remoteRestoreSessionID();
    if (!sessionID) {
        co_return;
    }
    // The target is stored before the windows are identified, so it stays registered even if that
    // step throws.
    auto target = registerTarget(*sessionID, spaceUUID, displayIdentifier);
    // Its failure is the caller's: a window that cannot be named is no sign of an absent companion.
    auto identities = co_await restoreWindowIdentities(std::move(windowIDs));
    co_await performOptionalLayoutRequest(client_->acceptLayoutWindows(std::move(target), std::move(identities)));
}

Task<void> DeskloomWorkspaceEnvironmentProvider::acceptRestoredWindowLayout(
    std::string spaceUUID, std::string displayIdentifier, std::vector<Workspace::AXLiveWindowSnapshot> windows) {
    auto self = shared_from_this();
    auto sessionID = remoteRestoreSessionID();
    if (!sessionID) {
        co_return;
    }
    auto target = registerTarget(*sessionID, spaceUUID, displayIdentifier);
    std::vector<VantrelIPC::VantrelWindowIdentity> identities;
    identities.reserve(windows.size());
    for (const auto& window : windows) {
        // The identities come from the given snapshots, with no lookup or retry. One window
        // without a launch date throws before anything is sent, so the companion gets the whole
        // list or nothing.
        if (!window.processLaunchDate) {
            Log::warning("Vantrel restore window launch date missing", "stage:", "acceptLayoutWindows",
                         "sessionID:", sessionID->uuidString(), "spaceUUID:", spaceUUID, "display:",
                         displayIdentifier, "windowID:", window.windowID, "pid:", window.snapshot.pid());
            throw VantrelIPCError::windowIdentityChanged();
        }
        identities.push_back({window.windowID, window.snapshot.pid(), *window.processLaunchDate});
    }
    co_await performOptionalLayoutRequest(client_->acceptLayoutWindows(std::move(target), std::move(identities)));
}

} // namespace Deskloom
