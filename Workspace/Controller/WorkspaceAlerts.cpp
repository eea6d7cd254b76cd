/*
 * Builds the workspace alerts and turns the pressed button into a decision. Each public question
 * describes its buttons in order, has `makeWorkspaceAlert` build the alert, and then awaits it as
 * a sheet through `askWorkspaceSheet` or as a modal alert through `askWorkspaceAlert`. Messages
 * that need no answer go through `presentWithoutWaiting`, which returns to the caller at once.
 * Answers come back as button positions, so the order of a button list and the constant it is
 * compared with must change together.
 */
#include "Workspace/Controller/WorkspaceAlerts.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

namespace Workspace {

namespace {

using WorkspaceResourceBundle::localizedFormat;
using WorkspaceResourceBundle::localizedString;

// The escape character; as a key equivalent it makes the Escape key press the button.
constexpr const char* escapeKeyEquivalent = "\x1b";

// One button of an alert. The title is a localisation key rather than display text:
// `makeWorkspaceAlert` looks it up, while the message and informative text must reach it already
// localised.
struct WorkspaceAlertButton {
    const char* title;
    bool escape = false;
    bool destructive = false;
    bool enabled = true;
};

std::shared_ptr<NSAlert> makeWorkspaceAlert(NSAlertStyle style, std::string message, std::string informative,
                                            std::initializer_list<WorkspaceAlertButton> buttons) {
    auto alert = NSAlert::make();
    alert->setAlertStyle(style);
    alert->setMessageText(std::move(message));
    alert->setInformativeText(std::move(informative));
    // Position in the list decides the response: the first button added answers
    // `NSAlertFirstButtonReturn`, the second `NSAlertSecondButtonReturn`, and so on.
    for (const auto& spec : buttons) {
        auto button = alert->addButtonWithTitle(localizedString(spec.title));
        // Without the flag the button keeps the key equivalent the alert gave it, so this only
        // ever replaces a key and never clears one.
        if (spec.escape) {
            button->setKeyEquivalent(escapeKeyEquivalent);
        }
        button->setHasDestructiveAction(spec.destructive);
        button->setEnabled(spec.enabled);
    }
    return alert;
}

// Asks a modal alert, activating the application first where the alert needs the user's attention at once.
Concurrency::Task<NSModalResponse> askWorkspaceAlert(std::shared_ptr<NSAlert> alert, bool activating) {
    // AppKit may only be used on the main thread, and the caller may be running elsewhere.
    co_await Concurrency::MainActor::hop();
    if (activating) {
        NSApplication::shared().activate();
    }
    auto answering = alert->runModal();
    co_return co_await std::move(answering);
}

// A sheet of `window`; nothing when the window shows a sheet already (a second one could not be seen).
Concurrency::Task<std::optional<NSModalResponse>> askWorkspaceSheet(std::shared_ptr<NSAlert> alert,
                                                                    std::shared_ptr<NSWindow> window) {
    // The hop comes before the check, so that the window's sheet state is read on the main actor.
    // A null window skips the check and is passed on as it is.
    co_await Concurrency::MainActor::hop();
    if (window && window->attachedSheet()) {
        co_return std::nullopt;
    }
    auto answering = alert->beginSheetModalForWindow(window);
    co_return co_await std::move(answering);
}

// Unstructured: the alert outlives the caller's task, and the caller's cancellation must not close it.
void presentWithoutWaiting(std::shared_ptr<NSAlert> alert) {
    // The task holds its own reference to the alert, which keeps it alive after this function has
    // returned. The response is dropped.
    Concurrency::spawn(Concurrency::MainActor::shared(), [alert]() -> Concurrency::Task<void> {
        auto answering = alert->runModal();
        co_await std::move(answering);
    });
}

// Puts ", " between the names in the given order: "Left" and "Right" give "Left, Right", and an
// empty list gives an empty string.
std::string joinedDisplayNames(const std::vector<std::string>& displayNames) {
    std::string names;
    for (const auto& name : displayNames) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

} // namespace

// The buttons are Save, Cancel and Discard, so Save is the first response and Discard the third.
// Everything else ends as `cancel`, including the empty response when the window already has a
// sheet, so work is only lost on an explicit Discard.
Concurrency::Task<UnsavedChangesDecision> promptSaveChanges(std::string name, bool canSave,
                                                            std::shared_ptr<NSWindow> window) {
    auto alert =
        makeWorkspaceAlert(NSAlertStyle::warning, localizedFormat("Save changes to \"%@\"?", {name}),
                           localizedString("Your changes will be lost if you don't save them."),
                           {{"Save", false, false, canSave}, {"Cancel", true}, {"Discard", false, true}});
    auto asking = askWorkspaceSheet(alert, std::move(window));
    auto response = co_await std::move(asking);
    if (response == NSAlertFirstButtonReturn) {
        co_return UnsavedChangesDecision::save;
    }
    if (response == NSAlertThirdButtonReturn) {
        co_return UnsavedChangesDecision::discard;
    }
    co_return UnsavedChangesDecision::cancel;
}

// Cancel comes first here, so agreement is the second response, unlike the modal questions below,
// where it is the first. An empty response compares unequal and gives false.
Concurrency::Task<bool> confirmDiscardChanges(std::string name, std::shared_ptr<NSWindow> window) {
    auto alert =
        makeWorkspaceAlert(NSAlertStyle::warning, localizedFormat("Discard changes to \"%@\"?", {name}),
                           localizedString("Your unsaved changes will be discarded."),
                           {{"Cancel", true}, {"Discard", false, true}});
    auto asking = askWorkspaceSheet(alert, std::move(window));
    auto response = co_await std::move(asking);
    co_return response == NSAlertSecondButtonReturn;
}

// An empty response and a pressed button are treated alike, so the caller cannot tell whether the
// message was shown.
Concurrency::Task<void> informWorkspaceSheet(std::string message, std::shared_ptr<NSWindow> window) {
    auto alert = makeWorkspaceAlert(NSAlertStyle::warning, std::move(message), {}, {{"OK"}});
    auto asking = askWorkspaceSheet(alert, std::move(window));
    co_await std::move(asking);
}

void showWorkspaceAlert(const std::string& message) {
    presentWithoutWaiting(makeWorkspaceAlert(NSAlertStyle::warning, message, {}, {{"OK"}}));
}

void useWorkspaceAlertsForMessages() {
    // The presenter receives two strings, and only the first is displayed.
    WorkspaceEnvironment::setAlertPresenter(
        [](const std::string& message, const std::string&) { showWorkspaceAlert(message); });
}

// The profile is taken by reference and its name is read when the body builds the alert, so it
// must stay alive until then. This question does not activate the application, unlike the stash
// questions.
Concurrency::Task<bool> confirmDeleteWorkspace(const WorkspaceProfile& profile) {
    auto alert = makeWorkspaceAlert(NSAlertStyle::warning, localizedFormat("Delete \"%@\"?", {profile.name}),
                                    localizedString("This cannot be undone."), {{"Delete"}, {"Cancel"}});
    auto asking = askWorkspaceAlert(alert, false);
    // `co_await` binds more tightly than `==`, so the comparison is made on the answer and not on
    // the task.
    co_return co_await std::move(asking) == NSAlertFirstButtonReturn;
}

Concurrency::Task<bool> confirmResumeStash() {
    auto alert = makeWorkspaceAlert(NSAlertStyle::informational, localizedString("Resume Stashed Workspace?"),
                                    {}, {{"Resume"}, {"Cancel", true}});
    auto asking = askWorkspaceAlert(alert, true);
    co_return co_await std::move(asking) == NSAlertFirstButtonReturn;
}

// Only asks: the stash is untouched whatever the answer. `hasNote` selects the longer text, so
// that the user learns of losing the note before agreeing.
Concurrency::Task<bool> confirmPromoteStash(std::string workspaceName, bool hasNote) {
    auto informative =
        hasNote ? localizedFormat(
                      "This will create a workspace named \"%@\" and clear the current stash. The note "
                      "will be discarded.",
                      {workspaceName})
                : localizedFormat("This will create a workspace named \"%@\" and clear the current stash.",
                                  {workspaceName});
    auto alert = makeWorkspaceAlert(NSAlertStyle::informational, localizedString("Save as Workspace?"),
                                    std::move(informative), {{"Save as Workspace"}, {"Cancel", true}});
    auto asking = askWorkspaceAlert(alert, true);
    co_return co_await std::move(asking) == NSAlertFirstButtonReturn;
}

// The destructive mark changes only how the button is presented; Clear Stash is still the first
// button and therefore the first response.
Concurrency::Task<bool> confirmClearStash() {
    auto alert =
        makeWorkspaceAlert(NSAlertStyle::warning, localizedString("Clear Stash?"),
                           localizedString("The stashed workspace snapshot and note will be permanently "
                                           "removed."),
                           {{"Clear Stash", false, true}, {"Cancel", true}});
    auto asking = askWorkspaceAlert(alert, true);
    co_return co_await std::move(asking) == NSAlertFirstButtonReturn;
}

void informStashKeptForDisplays(std::vector<std::string> displayNames) {
    presentWithoutWaiting(makeWorkspaceAlert(
        NSAlertStyle::informational, localizedString("Stash Kept"),
        localizedFormat("The windows of display(s) (%@) were not restored and are still in the stash. Resume the "
                        "stash again to bring them back.",
                        {joinedDisplayNames(displayNames)}),
        {{"OK"}}));
}

// Returns the user's permission only; merging the desktops is left to the caller. One question
// covers all the names together, so the displays cannot be accepted separately.
Concurrency::Task<bool> confirmMergeOfflineDisplays(std::vector<std::string> displayNames) {
    auto names = joinedDisplayNames(displayNames);
    auto alert = makeWorkspaceAlert(
        NSAlertStyle::informational, localizedString("Offline Display Detected"),
        localizedFormat(
            "The stashed workspace includes disconnected display(s) (%@). Merge their desktops into the "
            "current main display?",
            {names}),
        {{"Merge to Main Display"}, {"Cancel", true}});
    auto asking = askWorkspaceAlert(alert, true);
    co_return co_await std::move(asking) == NSAlertFirstButtonReturn;
}

} // namespace Workspace
