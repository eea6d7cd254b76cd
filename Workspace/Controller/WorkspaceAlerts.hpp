#pragma once

#include "Platform/Concurrency/Task.hpp"

#include <memory>
#include <string>
#include <vector>

class NSWindow;

namespace Workspace {

struct WorkspaceProfile;

// The workspace engine's alerts: other parts call these rather than building alerts of their own. Each is an
// `NSAlert` handed to the process's modal presenter; nothing runs a nested event loop. Main thread.

// What the user chose for an edited profile that is about to be left.
enum class UnsavedChangesDecision { save, discard, cancel };

// Sheet on `window`: "Save", "Cancel" (Escape), "Discard" (destructive). Save is disabled when `canSave` is
// false. A window that already shows a sheet gets no alert and `cancel` at once.
Concurrency::Task<UnsavedChangesDecision> promptSaveChanges(std::string name, bool canSave,
                                                            std::shared_ptr<NSWindow> window);
// Sheet on `window`: "Cancel" (Escape), "Discard" (destructive); true only for Discard. A window that already
// shows a sheet gets no alert and false at once.
Concurrency::Task<bool> confirmDiscardChanges(std::string name, std::shared_ptr<NSWindow> window);

// Sheet on `window` (a modal alert without one) with the message, already localised, and one "OK" button;
// ends when the alert is closed. A window that already shows a sheet gets no alert and it ends at once.
Concurrency::Task<void> informWorkspaceSheet(std::string message, std::shared_ptr<NSWindow> window);

// A modal alert with the message, already localised, and one "OK" button. Shown without waiting for the
// answer, so a caller that only informs the user is never held up by it.
void showWorkspaceAlert(const std::string& message);

// Makes the standalone environment provider show its messages with `showWorkspaceAlert`, so that every
// message of the engine goes through the one modal presenter. Called once at start-up.
void useWorkspaceAlertsForMessages();

// "Delete "<name>"?": true only for "Delete".
Concurrency::Task<bool> confirmDeleteWorkspace(const WorkspaceProfile& profile);
// "Resume Stashed Workspace?": true only for "Resume".
Concurrency::Task<bool> confirmResumeStash();
// "Save as Workspace?" for the workspace the stash would become; `hasNote` adds that the note is discarded.
Concurrency::Task<bool> confirmPromoteStash(std::string workspaceName, bool hasNote);
// "Clear Stash?": true only for "Clear Stash".
Concurrency::Task<bool> confirmClearStash();

// "Stash Kept": the windows of the named displays were not restored and are still in the stash. Shown without
// waiting for the answer.
void informStashKeptForDisplays(std::vector<std::string> displayNames);

// "Offline Display Detected": whether the desktops of the named disconnected displays may move onto the main
// display. True only for "Merge to Main Display"; "Cancel" (Escape) gives false.
Concurrency::Task<bool> confirmMergeOfflineDisplays(std::vector<std::string> displayNames);

} // namespace Workspace
