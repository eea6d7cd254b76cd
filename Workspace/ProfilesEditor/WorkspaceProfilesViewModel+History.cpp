#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Errors/Error.hpp"

#include <algorithm>

namespace Workspace {

namespace {

std::string trimmedEditText(const std::string& text) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// A focus window must be a window of a layout that sits on a desktop; anything else is cleared.
void clearFocusWindowOutsideAssignedLayouts(WorkspaceProfile& profile) {
    if (!profile.focusWindowID) {
        return;
    }
    bool found = std::any_of(profile.bindings.begin(), profile.bindings.end(), [&](const WorkspaceBinding& binding) {
        return profile.targetDesktop(binding.id).has_value() &&
               std::any_of(binding.windows.begin(), binding.windows.end(),
                           [&](const AXWindowSnapshot& window) { return window.uuid == *profile.focusWindowID; });
    });
    if (!found) {
        profile.focusWindowID.reset();
    }
}

// Ends the leave mark on every way out of a prompt.
class LeaveMark {
public:
    explicit LeaveMark(Observation::Observed<bool>& flag) : flag_(flag) { flag_.set(true); }
    ~LeaveMark() {
        if (flag_.get()) {
            flag_.set(false);
        }
    }
    LeaveMark(const LeaveMark&) = delete;
    LeaveMark& operator=(const LeaveMark&) = delete;

private:
    Observation::Observed<bool>& flag_;
};

} // namespace

void WorkspaceProfilesViewModel::applyEdit(const WorkspaceProfile& edited, const WorkspaceProfile& stored) {
    const auto& editing = editingProfile();
    if (editing && editing->id == stored.id && edited.id == stored.id) {
        recordEdit(edited);
    }
}

void WorkspaceProfilesViewModel::recordEdit(WorkspaceProfile edited) {
    clearFocusWindowOutsideAssignedLayouts(edited);
    const auto& current = editingProfile();
    if (!current || *current == edited) {
        return;
    }
    try {
        store_->validateDisplayAutoRestore(edited);
    } catch (const Foundation::Error& error) {
        assignIfChanged(errorMessage_, std::optional(error.errorDescription()));
        return;
    }
    auto renamed = *current;
    renamed.name = edited.name;
    bool nameOnly = renamed == edited;
    bool mergesIntoNameRun = nameOnly && lastEditOnlyChangedName_ && !undoStack_.empty();
    bool mergesIntoGroup = editGroupDepth_ > 0 && editGroupRecordedStep_;
    if (!mergesIntoNameRun && !mergesIntoGroup) {
        bool wasFull = undoStack_.size() >= undoLimit;
        undoStack_.push_back(*current);
        if (wasFull) {
            undoStack_.erase(undoStack_.begin());
        }
        if (editGroupDepth_ > 0) {
            editGroupRecordedStep_ = true;
        }
    }
    lastEditOnlyChangedName_ = nameOnly;
    redoStack_.clear();
    editingProfile_.set(std::move(edited));
}

void WorkspaceProfilesViewModel::stepHistory(std::vector<WorkspaceProfile>& source,
                                             std::vector<WorkspaceProfile>& target) {
    if (isHandlingLeave() || !editingProfile() || source.empty()) {
        return;
    }
    auto entry = std::move(source.back());
    source.pop_back();
    target.push_back(*editingProfile());
    lastEditOnlyChangedName_ = false;
    assignIfChanged(editingProfile_, std::optional(std::move(entry)));
}

void WorkspaceProfilesViewModel::undo() { stepHistory(undoStack_, redoStack_); }

void WorkspaceProfilesViewModel::redo() { stepHistory(redoStack_, undoStack_); }

bool WorkspaceProfilesViewModel::saveEditingProfile() {
    const auto& editing = editingProfile();
    if (!editing) {
        return false;
    }
    auto name = trimmedEditText(editing->name);
    if (name.empty()) {
        return false;
    }
    if (!storedProfile(editing->id)) {
        assignIfChanged(errorMessage_, std::optional(WorkspaceResourceBundle::localizedString(
                                           "Cannot update workspace: profile no longer exists.")));
        return false;
    }
    auto saving = *editing;
    saving.name = std::move(name);
    if (saving.sfsymbol) {
        auto symbol = trimmedEditText(*saving.sfsymbol);
        saving.sfsymbol = symbol.empty() ? std::nullopt : std::optional(std::move(symbol));
    }
    try {
        store_->saveProfile(saving);
    } catch (const Foundation::Error& error) {
        assignIfChanged(errorMessage_, std::optional(error.errorDescription()));
        return false;
    }
    assignIfChanged(editingProfile_, selectedProfile());
    clearHistory();
    return true;
}

Concurrency::Task<void> WorkspaceProfilesViewModel::resetEditingProfile() {
    auto self = shared_from_this();
    if (isHandlingLeave() || pendingDeleteProfileID()) {
        co_return;
    }
    if (!endTextEditing()) {
        co_return;
    }
    auto window = presentingWindow();
    if (!hasUnsavedChanges() || !editingProfile() || !window) {
        co_return;
    }
    auto snapshot = *editingProfile();
    LeaveMark mark(isHandlingLeave_);
    bool discard = co_await confirmDiscardChanges(snapshot.name, window);
    if (discard && !Concurrency::isCancelled() && editingProfile() == std::optional(snapshot)) {
        loadEditingProfile(selectedProfile());
    }
}

Concurrency::Task<bool> WorkspaceProfilesViewModel::resolveUnsavedChanges(std::function<void()> action) {
    auto self = shared_from_this();
    if (isHandlingLeave() || pendingDeleteProfileID()) {
        co_return false;
    }
    LeaveMark mark(isHandlingLeave_);
    if (!endTextEditing()) {
        co_return false;
    }
    if (editingProfile() && hasUnsavedChanges()) {
        auto snapshot = *editingProfile();
        auto decision = co_await confirmUnsavedChanges_(snapshot.name, canSaveEditingProfile(), presentingWindow());
        if (Concurrency::isCancelled() || !(editingProfile() == std::optional(snapshot))) {
            co_return false;
        }
        switch (decision) {
        case UnsavedChangesDecision::save:
            if (!saveEditingProfile()) {
                co_return false;
            }
            break;
        case UnsavedChangesDecision::discard:
            loadEditingProfile(selectedProfile());
            break;
        case UnsavedChangesDecision::cancel:
            co_return false;
        }
    }
    if (Concurrency::isCancelled()) {
        co_return false;
    }
    if (action) {
        action();
    }
    co_return true;
}

Concurrency::Task<void> WorkspaceProfilesViewModel::requestSelectProfile(std::optional<Foundation::UUID> profileID) {
    auto self = shared_from_this();
    if (profileID && !storedProfile(profileID)) {
        co_return;
    }
    if (profileID == selectedProfileID() && !isStashSelected()) {
        selectPreference(std::nullopt);
        co_return;
    }
    // The actions here are named, not temporaries in the co_await expression: GCC 12 gives a closure written there
    // two places in the frame, copies the captures into one and converts the other, so the action ran with (and
    // freed) a string it never had.
    std::function<void()> select = [this, profileID] {
        if (profileID && !storedProfile(profileID)) {
            return;
        }
        assignIfChanged(selectedPreferenceID_, std::optional<PreferenceID>());
        assignIfChanged(isStashSelected_, false);
        assignIfChanged(selectedProfileID_, profileID);
        loadEditingProfile(selectedProfile());
    };
    co_await resolveUnsavedChanges(std::move(select));
}

Concurrency::Task<void> WorkspaceProfilesViewModel::requestSelectPreference(std::optional<PreferenceID> identifier) {
    auto self = shared_from_this();
    if (identifier == selectedPreferenceID()) {
        co_return;
    }
    std::function<void()> select = [this, identifier] {
        assignIfChanged(selectedPreferenceID_, identifier);
        if (identifier) {
            assignIfChanged(isStashSelected_, false);
            assignIfChanged(lastSelectedPreferenceID_, identifier);
        }
    };
    co_await resolveUnsavedChanges(std::move(select));
}

Concurrency::Task<void> WorkspaceProfilesViewModel::requestSelectStash() {
    auto self = shared_from_this();
    if (!store_->stashedWorkspace()) {
        co_return;
    }
    if (isStashSelected() && !selectedPreferenceID()) {
        co_return;
    }
    std::function<void()> select = [this] { selectStash(); };
    co_await resolveUnsavedChanges(std::move(select));
}

bool WorkspaceProfilesViewModel::requestDelete(const Foundation::UUID& profileID) {
    if (isHandlingLeave() || pendingDeleteProfileID()) {
        return false;
    }
    if (storedProfile(profileID)) {
        assignIfChanged(pendingDeleteProfileID_, std::optional(profileID));
    }
    return true;
}

void WorkspaceProfilesViewModel::confirmPendingDelete(const Foundation::UUID& profileID) {
    if (isHandlingLeave() || pendingDeleteProfileID() != std::optional(profileID)) {
        return;
    }
    store_->deleteProfile(profileID);
    if (editingProfile() && editingProfile()->id == profileID) {
        assignIfChanged(editingProfile_, std::optional<WorkspaceProfile>());
        clearHistory();
    }
    assignIfChanged(pendingDeleteProfileID_, std::optional<Foundation::UUID>());
    reconcileSelection();
}

Concurrency::Task<bool> WorkspaceProfilesViewModel::requestClose(std::function<void()> close) {
    co_return co_await resolveUnsavedChanges(std::move(close));
}

// MARK: Edit groups

WorkspaceProfilesViewModel::EditGroup WorkspaceProfilesViewModel::beginEditGroup() {
    return EditGroup(shared_from_this());
}

std::function<std::shared_ptr<void>()> WorkspaceProfilesViewModel::editGroupOpener() {
    std::weak_ptr<WorkspaceProfilesViewModel> weakModel = weak_from_this();
    return [weakModel]() -> std::shared_ptr<void> {
        auto model = weakModel.lock();
        return model ? std::make_shared<EditGroup>(model->beginEditGroup()) : nullptr;
    };
}

WorkspaceProfilesViewModel::EditGroup::EditGroup(std::shared_ptr<WorkspaceProfilesViewModel> model) : model_(model) {
    if (model->editGroupDepth_++ == 0) {
        model->editGroupRecordedStep_ = false;
    }
}

WorkspaceProfilesViewModel::EditGroup::EditGroup(EditGroup&& other) noexcept : model_(std::move(other.model_)) {
    other.model_.reset();
}

WorkspaceProfilesViewModel::EditGroup::~EditGroup() {
    if (auto model = model_.lock(); model && --model->editGroupDepth_ == 0) {
        model->editGroupRecordedStep_ = false;
    }
}

} // namespace Workspace
