/*
 * Passes application events on to the bootstrap and words the outcome of a single-instance claim
 * that was not granted. The delegate holds no state but its two shared pointers, so its behaviour
 * rests on the order of the calls it makes. The two static functions at the end need only a
 * coordinator: one builds the message, the other logs it and picks the exit status.
 */
#include "Deskloom/App/DeskloomAppDelegate.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Deskloom/App/DeskloomLeftoverFiles.hpp"
#include "Deskloom/DeskloomUnsavedChangesReporter.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cerrno>
#include <cstring>

namespace Deskloom {

DeskloomAppDelegate::DeskloomAppDelegate(std::shared_ptr<Utils::SingleInstanceCoordinator> singleInstanceCoordinator,
                                         std::shared_ptr<DeskloomBootstrap> bootstrap)
    : singleInstanceCoordinator_(std::move(singleInstanceCoordinator)), bootstrap_(std::move(bootstrap)) {}

void DeskloomAppDelegate::listenForSecondaryLaunches() {
    // `weak_from_this()` is empty until a `shared_ptr` owns the delegate, so this cannot move into
    // the constructor: the handler would then find nothing to lock.
    std::weak_ptr<DeskloomAppDelegate> weak = weak_from_this();
    singleInstanceCoordinator_->startListening([weak] {
        Foundation::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) {
                self->bootstrap_->openProfileManagerIfReady();
            }
        });
    });
}

void DeskloomAppDelegate::applicationDidFinishLaunching(const Foundation::Notification&) {
    // The claim is this instance's: nothing else writes in its folders now.
    DeskloomLeftoverFiles::removeAtLaunch();
    // Comes after the clean-up, so that temporary files of saves begun by start-up are not taken
    // for leftovers.
    bootstrap_->start();
}

bool DeskloomAppDelegate::applicationShouldTerminateAfterLastWindowClosed(NSApplication&) { return false; }

bool DeskloomAppDelegate::applicationShouldHandleReopen(NSApplication&, bool) {
    bootstrap_->openProfileManagerIfReady();
    return true;
}

void DeskloomAppDelegate::applicationWillTerminate(const Foundation::Notification&) {
    // First, because `runStartup()` checks for cancellation after each wait; a start-up still
    // waiting would otherwise go on to start the services during shutdown.
    bootstrap_->cancelStartupTask();
    // This accessor and the next make their object on first use, hence no check for a missing one.
    bootstrap_->menuBarController()->uninstall();
    bootstrap_->workspaceController()->stop();
    // Saves land a moment after a change; the process ends right after this, so write them now, before the
    // next launch may take the lock and read them. What still cannot be written is lost, and said.
    bootstrap_->unsavedChangesReporter()->reportLostChangesAtTermination();
    singleInstanceCoordinator_->stop();
}

std::string DeskloomAppDelegate::lostClaimMessage(const Utils::SingleInstanceCoordinator& coordinator) {
    using Outcome = Utils::SingleInstanceCoordinator::ClaimOutcome;
    const auto folder = coordinator.baseDirectoryURL().path();
    switch (coordinator.lastClaimOutcome()) {
    case Outcome::forwarded:
        return "Deskloom is already running.";
    case Outcome::stateFolderUnavailable:
        return "Deskloom cannot start: its state folder cannot be made. folder: " + folder;
    case Outcome::lockUnavailable:
        // With EACCES the text reads "its data folder cannot be written (Permission denied)";
        // without an error number the sentence below leaves the cause out.
        if (auto number = coordinator.lockError()) {
            // Said as the person can act on it: what is wrong with the folder, not with a lock.
            bool unwritable = *number == EROFS || *number == EACCES || *number == EPERM || *number == ENOSPC ||
                              *number == EDQUOT;
            return std::string(unwritable ? "Deskloom cannot start: its data folder cannot be written ("
                                          : "Deskloom cannot start: its single-instance lock cannot be opened (") +
                   std::strerror(*number) + "). folder: " + folder;
        }
        return "Deskloom cannot start: its single-instance lock cannot be opened. folder: " + folder;
    case Outcome::forwardRefused:
        return "Deskloom cannot start: another instance holds the lock but refused the launch. folder: " + folder;
    // Neither is a refusal, so both get the general sentence below. They are listed instead of a
    // `default` so that the compiler can warn about an outcome added later.
    case Outcome::notClaimed:
    case Outcome::primary:
        break;
    }
    return "Deskloom cannot start: the single-instance claim failed. folder: " + folder;
}

int DeskloomAppDelegate::exitStatusForLostClaim(const Utils::SingleInstanceCoordinator& coordinator) {
    // Handing the launch over counts as success, so whoever started this process sees no failure.
    // Every other outcome gives 1, even `primary`, so call this after a claim that was not
    // granted.
    if (coordinator.lastClaimOutcome() == Utils::SingleInstanceCoordinator::ClaimOutcome::forwarded) {
        CoreSupport::Logger::info(lostClaimMessage(coordinator));
        return 0;
    }
    CoreSupport::Logger::error(lostClaimMessage(coordinator));
    return 1;
}

} // namespace Deskloom
