#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include "Platform/AppKit/NSWindow.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

Concurrency::Task<UnsavedChangesDecision>
WorkspaceProfilesViewModel::defaultUnsavedChangesPrompt(std::string profileName, bool canSave,
                                                        std::shared_ptr<NSWindow> window) {
    if (!window) {
        co_return UnsavedChangesDecision::cancel;
    }
    co_return co_await promptSaveChanges(std::move(profileName), canSave, std::move(window));
}

std::shared_ptr<WorkspaceProfilesViewModel>
WorkspaceProfilesViewModel::make(std::shared_ptr<WorkspaceStore> store, std::optional<Foundation::UUID> selectedProfileID,
                                 UnsavedChangesPrompt confirmUnsavedChanges) {
    std::shared_ptr<WorkspaceProfilesViewModel> model(
        new WorkspaceProfilesViewModel(std::move(store), selectedProfileID, std::move(confirmUnsavedChanges)));
    model->reconcileSelection();
    return model;
}

WorkspaceProfilesViewModel::WorkspaceProfilesViewModel(std::shared_ptr<WorkspaceStore> store,
                                                       std::optional<Foundation::UUID> selectedProfileID,
                                                       UnsavedChangesPrompt confirmUnsavedChanges)
    : store_(std::move(store)),
      confirmUnsavedChanges_(confirmUnsavedChanges ? std::move(confirmUnsavedChanges) : defaultUnsavedChangesPrompt) {
    selectedProfileID_.set(selectedProfileID);
}

// MARK: Derived

std::optional<WorkspaceProfile>
WorkspaceProfilesViewModel::storedProfile(const std::optional<Foundation::UUID>& profileID) const {
    if (!profileID) {
        return std::nullopt;
    }
    const auto& profiles = store_->profiles();
    auto found = std::find_if(profiles.begin(), profiles.end(),
                              [&](const WorkspaceProfile& profile) { return profile.id == *profileID; });
    return found == profiles.end() ? std::nullopt : std::optional(*found);
}

std::optional<WorkspaceProfile> WorkspaceProfilesViewModel::selectedProfile() const {
    return storedProfile(selectedProfileID());
}

std::optional<WorkspaceProfile> WorkspaceProfilesViewModel::pendingDeleteProfile() const {
    return storedProfile(pendingDeleteProfileID());
}

WorkspaceProfile WorkspaceProfilesViewModel::displayedProfile(const WorkspaceProfile& stored) const {
    const auto& editing = editingProfile();
    return editing && editing->id == stored.id ? *editing : stored;
}

SwiftUI::Binding<WorkspaceProfile> WorkspaceProfilesViewModel::profileBinding(const WorkspaceProfile& stored) {
    std::weak_ptr<WorkspaceProfilesViewModel> weakModel = weak_from_this();
    return SwiftUI::Binding<WorkspaceProfile>(
        [weakModel, stored] {
            auto model = weakModel.lock();
            return model ? model->displayedProfile(stored) : stored;
        },
        [weakModel, stored](WorkspaceProfile edited) {
            if (auto model = weakModel.lock()) {
                model->applyEdit(edited, stored);
            }
        });
}

bool WorkspaceProfilesViewModel::hasUnsavedChanges() const {
    const auto& editing = editingProfile();
    return editing && !(std::optional(*editing) == selectedProfile());
}

namespace {

std::string trimmedProfileText(const std::string& text) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

} // namespace

bool WorkspaceProfilesViewModel::canSaveEditingProfile() const {
    const auto& editing = editingProfile();
    return editing && !trimmedProfileText(editing->name).empty() && storedProfile(editing->id).has_value();
}

// MARK: Selection

void WorkspaceProfilesViewModel::clearHistory() {
    undoStack_.clear();
    redoStack_.clear();
    lastEditOnlyChangedName_ = false;
}

void WorkspaceProfilesViewModel::pruneUnsavedWindowMappings(const WorkspaceProfile& dropped) {
    auto stored = storedProfile(dropped.id);
    if (!stored || dropped == *stored || !store_->windowIDRegistry()) {
        return;
    }
    std::set<Foundation::UUID> keeping;
    for (const auto& window : stored->allWindows()) {
        keeping.insert(window.uuid);
    }
    store_->windowIDRegistry()->pruneAssignments(dropped.id, keeping);
}

void WorkspaceProfilesViewModel::loadEditingProfile(std::optional<WorkspaceProfile> profile) {
    if (const auto& previous = editingProfile()) {
        pruneUnsavedWindowMappings(*previous);
    }
    assignIfChanged(editingProfile_, std::move(profile));
    clearHistory();
}

void WorkspaceProfilesViewModel::reconcileSelection() {
    refreshAvailableSpaces();
    if (isStashSelected()) {
        if (store_->stashedWorkspace()) {
            return;
        }
        assignIfChanged(isStashSelected_, false);
    }
    if (!selectedProfile()) {
        if (hasUnsavedChanges()) {
            return;
        }
        const auto& profiles = store_->profiles();
        assignIfChanged(selectedProfileID_,
                        profiles.empty() ? std::optional<Foundation::UUID>() : std::optional(profiles.front().id));
        loadEditingProfile(selectedProfile());
        return;
    }
    if (!editingProfile()) {
        loadEditingProfile(selectedProfile());
    }
}

void WorkspaceProfilesViewModel::refreshAvailableSpaces() {
    assignIfChanged(availableDisplays_, WorkspaceDisplaySnapshot::currentDisplays());
}

void WorkspaceProfilesViewModel::selectProfile(const Foundation::UUID& profileID) {
    assignIfChanged(isStashSelected_, false);
    assignIfChanged(selectedPreferenceID_, std::optional<PreferenceID>());
    assignIfChanged(selectedProfileID_, std::optional(profileID));
    loadEditingProfile(selectedProfile());
    reconcileSelection();
}

void WorkspaceProfilesViewModel::selectPreference(const std::optional<PreferenceID>& identifier) {
    if (isHandlingLeave() || pendingDeleteProfileID()) {
        return;
    }
    if (!endTextEditing()) {
        return;
    }
    assignIfChanged(selectedPreferenceID_, identifier);
    if (identifier) {
        assignIfChanged(isStashSelected_, false);
        assignIfChanged(lastSelectedPreferenceID_, identifier);
    }
}

void WorkspaceProfilesViewModel::selectStash() {
    if (!store_->stashedWorkspace()) {
        return;
    }
    assignIfChanged(selectedPreferenceID_, std::optional<PreferenceID>());
    assignIfChanged(isStashSelected_, true);
}

void WorkspaceProfilesViewModel::addDisplay(const std::string& displayIdentifier, WorkspaceProfile& profile) {
    if (std::any_of(profile.displays.begin(), profile.displays.end(), [&](const TargetDisplay& display) {
            return display.display.displayIdentifier == displayIdentifier;
        })) {
        return;
    }
    for (const auto& snapshot : WorkspaceDisplaySnapshot::currentDisplays()) {
        if (!snapshot.displayIdentifier.empty() && snapshot.displayIdentifier == displayIdentifier) {
            profile.displays.push_back(TargetDisplay::currentDesktopsOf(snapshot));
            return;
        }
    }
}

void WorkspaceProfilesViewModel::handleCUResult(const WorkspaceCUResult& result) {
    refreshAvailableSpaces();
    if (const auto* failed = std::get_if<WorkspaceCUResult::Failed>(&result.value)) {
        assignIfChanged(errorMessage_, std::optional(failed->message));
    }
}

std::function<void(const WorkspaceCUResult&)> WorkspaceProfilesViewModel::cuResultHandler() {
    std::weak_ptr<WorkspaceProfilesViewModel> weakModel = weak_from_this();
    return [weakModel](const WorkspaceCUResult& result) {
        if (auto model = weakModel.lock()) {
            model->handleCUResult(result);
        }
    };
}

void WorkspaceProfilesViewModel::storedProfileDidChange(const WorkspaceProfile& previousStored) {
    auto current = selectedProfile();
    if (!current || current->id != previousStored.id || !(editingProfile() == std::optional(previousStored))) {
        return;
    }
    assignIfChanged(editingProfile_, std::move(current));
    clearHistory();
    reconcileSelection();
}

bool WorkspaceProfilesViewModel::endTextEditing() {
    // Nothing first responder: a field being edited ends editing, and what was typed reaches the binding.
    auto window = presentingWindow();
    return !window || window->makeFirstResponder(nullptr);
}

} // namespace Workspace
