/*
 * Carries out the user's stash commands: resuming the stash, editing its note, turning it into a
 * workspace and clearing it. Resuming is split in two: `resumeStash` checks and marks the
 * operation as running, then `resumeStashedWorkspace` asks, checks again and restores in a task.
 * The flag and the expected profile identifier link the two halves and are reset together at the
 * end. The questions suspend, so state read before one may be out of date after it.
 */
#include "Workspace/Controller/WorkspaceController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Controller/WorkspaceRestoreFailures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

namespace Logger = CoreSupport::Logger;

void WorkspaceController::resumeStash() {
    auto store = store_.lock();
    // A second request is ignored while one is running, including while its question is still
    // open.
    if (!store || isResumingStashedWorkspace_) {
        return;
    }
    auto stash = store->stashedWorkspace();
    if (!stash) {
        showMessage(WorkspaceStashError(WorkspaceStashError::Case::noStashedWorkspace).errorDescription());
        return;
    }
    // Both members are set before the task is spawned: the flag so that a request arriving before
    // the task starts is refused, the identifier so that the task can recognise the stash the user
    // meant.
    resumeExpectedProfileID_ = stash->profile.id;
    isResumingStashedWorkspace_ = true;
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [self = shared_from_this(), store]() -> Concurrency::Task<void> {
                           auto resuming = self->resumeStashedWorkspace();
                           co_await std::move(resuming);
                       });
}

Concurrency::Task<void> WorkspaceController::resumeStashedWorkspace() {
    // Has to run on every way out; a flag left set would make `resumeStash` ignore all later
    // requests.
    auto finish = [this] {
        isResumingStashedWorkspace_ = false;
        resumeExpectedProfileID_.reset();
    };
    auto store = store_.lock();
    if (!store || store->restorer()->isRestoring()) {
        finish();
        co_return;
    }
    auto asking = confirmResumeStash();
    if (!co_await std::move(asking)) {
        finish();
        co_return;
    }
    // The stash may have been cleared or replaced while the alert was open.
    auto stash = store->stashedWorkspace();
    // Compares identifiers, so a stash replaced while the question was open is not resumed on an
    // answer given for the old one. Without an expected identifier only a missing stash stops the
    // resume.
    if (!stash || (resumeExpectedProfileID_ && stash->profile.id != *resumeExpectedProfileID_)) {
        finish();
        co_return;
    }
    // The exception is stored so that the state is reset before anything is reported; a new
    // request is possible while the message is still up.
    std::exception_ptr failure;
    try {
        auto resuming = store->stasher()->resumeStash();
        (void)co_await std::move(resuming);
    } catch (...) {
        failure = std::current_exception();
    }
    finish();
    if (!failure) {
        co_return;
    }
    try {
        // Thrown again only to sort it by type.
        std::rethrow_exception(failure);
    } catch (const WorkspaceStashError& error) {
        // A cancelled resume, or one refused because another operation is running, ends without a
        // message.
        if (error.value() != WorkspaceStashError::Case::operationInProgress &&
            error.value() != WorkspaceStashError::Case::cancelled) {
            showMessage(error.errorDescription());
        }
    } catch (...) {
        // Failures of other types are not shown to the user here, and only those classified as
        // `other` are logged.
        if (classifyRestoreFailure(failure) == RestoreFailureKind::other) {
            Logger::error("Resuming the stashed workspace failed:", RestoreLogText::errorText(failure));
        }
    }
}

// Does nothing without a stash, as there would be no note to edit.
void WorkspaceController::editStashNote() {
    auto store = store_.lock();
    if (store && store->stashedWorkspace()) {
        WorkspaceUIHooks::showStashNoteEditor(store);
    }
}

// Closes the stash confirmation as well as the note editor.
void WorkspaceController::closeStashNoteEditor() {
    WorkspaceUIHooks::closeStashConfirmation();
    WorkspaceUIHooks::closeStashNoteEditor();
}

void WorkspaceController::showStashConfirmation() {
    if (auto store = store_.lock()) {
        WorkspaceUIHooks::showStashConfirmation(store);
    }
}

// Decides only whether the stash may become a workspace; the saving is done by
// `saveStashAsWorkspace`. False when there is no store or no stash, in which case no question is
// asked.
Concurrency::Task<bool> WorkspaceController::promoteStash() {
    auto store = store_.lock();
    if (!store) {
        co_return false;
    }
    auto stash = store->stashedWorkspace();
    if (!stash) {
        co_return false;
    }
    auto name = stash->suggestedProfileName();
    // A handler that is set answers in place of the alert and receives only the suggested name,
    // not whether there is a note.
    if (confirmPromoteStashHandler_) {
        co_return confirmPromoteStashHandler_(name);
    }
    auto asking = confirmPromoteStash(name, !stash->trimmedNote().empty());
    co_return co_await std::move(asking);
}

// Gives nothing when the user declines, when the store has gone or when saving throws; only the
// last of these shows a message.
Concurrency::Task<std::optional<WorkspaceProfile>> WorkspaceController::saveStashAsWorkspace(bool reveal) {
    auto asking = promoteStash();
    if (!co_await std::move(asking)) {
        co_return std::nullopt;
    }
    auto store = store_.lock();
    if (!store) {
        co_return std::nullopt;
    }
    std::optional<WorkspaceProfile> profile;
    try {
        profile = store->saveStashAsProfile();
    } catch (const std::exception& error) {
        showMessage(error.what());
        co_return std::nullopt;
    }
    // Opens the profile only when one was actually returned and the caller asked for it.
    if (profile && reveal) {
        WorkspaceUIHooks::showProfile(profile->id);
    }
    co_return profile;
}

// True only when the user agreed and the store cleared the stash without throwing. With no stash
// it gives false without asking.
Concurrency::Task<bool> WorkspaceController::clearStash() {
    auto store = store_.lock();
    if (!store || !store->stashedWorkspace()) {
        co_return false;
    }
    auto asking = confirmClearStash();
    if (!co_await std::move(asking)) {
        co_return false;
    }
    // The store may have gone while the alert was open.
    store = store_.lock();
    if (!store) {
        co_return false;
    }
    try {
        store->clearStash();
    } catch (const std::exception& error) {
        showMessage(error.what());
        co_return false;
    }
    co_return true;
}

} // namespace Workspace
