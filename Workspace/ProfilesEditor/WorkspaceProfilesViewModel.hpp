#pragma once

#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCUResult.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSWindow;

namespace Workspace {

// The model behind the Manage Workspaces window: which sidebar row is selected, the editing copy of the selected
// profile with its undo history, the connected displays, the error the window shows and the profile waiting for a
// delete confirmation. Only `saveEditingProfile` writes the store. Main thread; observable (the fields read through
// the accessors below are tracked and notify only when their value really changes).
class WorkspaceProfilesViewModel : public std::enable_shared_from_this<WorkspaceProfilesViewModel> {
public:
    // The host's preference pages are named by text.
    using PreferenceID = std::string;
    using UnsavedChangesPrompt = std::function<Concurrency::Task<UnsavedChangesDecision>(
        std::string profileName, bool canSave, std::shared_ptr<NSWindow> window)>;

    static constexpr std::size_t undoLimit = 100;

    // Without a window it answers `cancel`, so unsaved edits then block every leave.
    static Concurrency::Task<UnsavedChangesDecision> defaultUnsavedChangesPrompt(std::string profileName, bool canSave,
                                                                                 std::shared_ptr<NSWindow> window);

    static std::shared_ptr<WorkspaceProfilesViewModel>
    make(std::shared_ptr<WorkspaceStore> store, std::optional<Foundation::UUID> selectedProfileID = std::nullopt,
         UnsavedChangesPrompt confirmUnsavedChanges = defaultUnsavedChangesPrompt);
    WorkspaceProfilesViewModel(const WorkspaceProfilesViewModel&) = delete;
    WorkspaceProfilesViewModel& operator=(const WorkspaceProfilesViewModel&) = delete;

    const std::shared_ptr<WorkspaceStore>& store() const { return store_; }
    std::shared_ptr<NSWindow> presentingWindow() const { return presentingWindow_.lock(); }
    void setPresentingWindow(const std::shared_ptr<NSWindow>& window) { presentingWindow_ = window; }

    // MARK: Tracked state
    const std::vector<WorkspaceDisplaySnapshot>& availableDisplays() const { return availableDisplays_.get(); }
    const std::optional<Foundation::UUID>& selectedProfileID() const { return selectedProfileID_.get(); }
    bool isStashSelected() const { return isStashSelected_.get(); }
    void setStashSelected(bool selected) { assignIfChanged(isStashSelected_, selected); }
    const std::optional<PreferenceID>& selectedPreferenceID() const { return selectedPreferenceID_.get(); }
    const std::optional<PreferenceID>& lastSelectedPreferenceID() const { return lastSelectedPreferenceID_.get(); }
    const std::optional<WorkspaceProfile>& editingProfile() const { return editingProfile_.get(); }
    bool isHandlingLeave() const { return isHandlingLeave_.get(); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_.get(); }
    // The window clears the message when its alert is dismissed.
    void setErrorMessage(std::optional<std::string> message) { assignIfChanged(errorMessage_, std::move(message)); }
    const std::optional<Foundation::UUID>& pendingDeleteProfileID() const { return pendingDeleteProfileID_.get(); }
    // The window's cancel of its delete confirmation.
    void cancelPendingDelete() { assignIfChanged(pendingDeleteProfileID_, std::optional<Foundation::UUID>()); }

    // MARK: History (untracked)
    const std::vector<WorkspaceProfile>& undoStack() const { return undoStack_; }
    const std::vector<WorkspaceProfile>& redoStack() const { return redoStack_; }
    bool lastEditOnlyChangedName() const { return lastEditOnlyChangedName_; }

    // MARK: Derived
    std::optional<WorkspaceProfile> selectedProfile() const;
    std::optional<WorkspaceProfile> pendingDeleteProfile() const;
    // The editing copy when it belongs to `stored`, else `stored` itself.
    WorkspaceProfile displayedProfile(const WorkspaceProfile& stored) const;
    // The detail page's two-way binding: reads `displayedProfile`, writes through `applyEdit`.
    SwiftUI::Binding<WorkspaceProfile> profileBinding(const WorkspaceProfile& stored);
    bool hasUnsavedChanges() const;
    bool canSaveEditingProfile() const;

    // MARK: Selection
    void reconcileSelection();
    void refreshAvailableSpaces();
    void selectProfile(const Foundation::UUID& profileID);
    void selectPreference(const std::optional<PreferenceID>& identifier);
    void selectStash();
    // Appends the connected display with its current regular desktops; anything else leaves `profile` unchanged.
    void addDisplay(const std::string& displayIdentifier, WorkspaceProfile& profile);
    void handleCUResult(const WorkspaceCUResult& result);
    // The completion handed to the create/update panel; it does nothing once the model is gone.
    std::function<void(const WorkspaceCUResult&)> cuResultHandler();
    // The window saw the stored selected profile change: takes it when the copy was unedited.
    void storedProfileDidChange(const WorkspaceProfile& previousStored);

    // MARK: Editing
    void applyEdit(const WorkspaceProfile& edited, const WorkspaceProfile& stored);
    void recordEdit(WorkspaceProfile edited);
    void undo();
    void redo();
    bool saveEditingProfile();
    Concurrency::Task<void> resetEditingProfile();
    Concurrency::Task<bool> resolveUnsavedChanges(std::function<void()> action);
    Concurrency::Task<void> requestSelectProfile(std::optional<Foundation::UUID> profileID);
    Concurrency::Task<void> requestSelectPreference(std::optional<PreferenceID> identifier);
    Concurrency::Task<void> requestSelectStash();
    // Marks the profile for the window's delete confirmation. False when the window is asking something else (a
    // leave prompt or another delete) and the request was not taken; an unknown profile is taken and ignored.
    [[nodiscard]] bool requestDelete(const Foundation::UUID& profileID);
    void confirmPendingDelete(const Foundation::UUID& profileID);

    // One user action that reaches the copy in several writes (a sheet adds layouts, then the row places them):
    // while a group is open, the first write that changes the copy is one undo step and later ones replace the
    // copy without another. Groups nest; the step ends with the outermost.
    class EditGroup {
    public:
        explicit EditGroup(std::shared_ptr<WorkspaceProfilesViewModel> model);
        ~EditGroup();
        EditGroup(EditGroup&& other) noexcept;
        EditGroup(const EditGroup&) = delete;
        EditGroup& operator=(const EditGroup&) = delete;
        EditGroup& operator=(EditGroup&&) = delete;

    private:
        std::weak_ptr<WorkspaceProfilesViewModel> model_;
    };
    EditGroup beginEditGroup();
    // `beginEditGroup` as the canvas asks for it, holding the model weakly: the group comes back type-erased (null
    // once the model is gone).
    std::function<std::shared_ptr<void>()> editGroupOpener();

    // MARK: Closing
    // The panel's close: settles unsaved edits first, then runs `close`. With the model gone the caller closes at
    // once.
    Concurrency::Task<bool> requestClose(std::function<void()> close);

private:
    WorkspaceProfilesViewModel(std::shared_ptr<WorkspaceStore> store, std::optional<Foundation::UUID> selectedProfileID,
                               UnsavedChangesPrompt confirmUnsavedChanges);

    template <class T> void assignIfChanged(Observation::Observed<T>& field, T value) {
        if (!(field.get() == value)) {
            field.set(std::move(value));
        }
    }
    // Replaces the copy from the store and starts a fresh history. Unsaved edits dropped here leave window
    // mappings of layouts the store never saw, which are pruned.
    void loadEditingProfile(std::optional<WorkspaceProfile> profile);
    void clearHistory();
    void pruneUnsavedWindowMappings(const WorkspaceProfile& dropped);
    bool endTextEditing();
    std::optional<WorkspaceProfile> storedProfile(const std::optional<Foundation::UUID>& profileID) const;
    void stepHistory(std::vector<WorkspaceProfile>& source, std::vector<WorkspaceProfile>& target);

    std::shared_ptr<WorkspaceStore> store_;
    std::weak_ptr<NSWindow> presentingWindow_;
    UnsavedChangesPrompt confirmUnsavedChanges_;
    mutable Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::vector<WorkspaceDisplaySnapshot>> availableDisplays_{registrar_, {}};
    Observation::Observed<std::optional<Foundation::UUID>> selectedProfileID_{registrar_, std::nullopt};
    Observation::Observed<bool> isStashSelected_{registrar_, false};
    Observation::Observed<std::optional<PreferenceID>> selectedPreferenceID_{registrar_, std::nullopt};
    Observation::Observed<std::optional<PreferenceID>> lastSelectedPreferenceID_{registrar_, std::nullopt};
    Observation::Observed<std::optional<WorkspaceProfile>> editingProfile_{registrar_, std::nullopt};
    Observation::Observed<bool> isHandlingLeave_{registrar_, false};
    Observation::Observed<std::optional<std::string>> errorMessage_{registrar_, std::nullopt};
    Observation::Observed<std::optional<Foundation::UUID>> pendingDeleteProfileID_{registrar_, std::nullopt};
    std::vector<WorkspaceProfile> undoStack_;
    std::vector<WorkspaceProfile> redoStack_;
    bool lastEditOnlyChangedName_ = false;
    int editGroupDepth_ = 0;
    bool editGroupRecordedStep_ = false;
};

} // namespace Workspace
