#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Workspace/Restore/RestoreRawText.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestoreIssue.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// The live account of one running restore: the overall phase, each display's phase, one row per restored layout
// with one row per saved window, the interim and final result and the failure. The restore writes it, the
// overlay only reads it. Main thread.
//
// Every field is tracked on its own. Assigning a whole value notifies only when it differs from the stored one; a
// change made in place (a row, a key, an increment) notifies every time, each change on its own.
class WorkspaceRestoreProgress {
public:
    enum class Phase {
        idle,
        preparing,
        planning,
        restoring,
        removingDesktops,
        cleaning,
        applyingLayouts,
        focusing,
        finished,
        failed,
        cancelled
    };
    enum class BindingPhase { pending, finished, warning };
    enum class WindowPhase { pending, finished, success, warning };

    struct Window {
        Foundation::UUID id;
        // Empty when no identifier is known.
        std::string bundleIdentifier;
        std::string appName;
        WindowPhase phase = WindowPhase::pending;
        std::optional<WorkspaceRestoreIssueCode> issueCode;
        // None while the window has not started.
        std::optional<std::int64_t> entryOrder;
        std::optional<std::string> warningDescription;

        friend bool operator==(const Window&, const Window&) = default;
    };

    struct Binding {
        Foundation::UUID id;
        std::string displayIdentifier;
        std::optional<std::string> displayName;
        std::optional<Foundation::UUID> desktopID;
        std::optional<std::int64_t> desktopIndex;
        BindingPhase phase = BindingPhase::pending;
        bool hasStarted = false;
        std::vector<Window> windows;
        std::optional<WorkspaceRestoreBindingResult> result;

        friend bool operator==(const Binding&, const Binding&) = default;
    };

    WorkspaceRestoreProgress() = default;
    WorkspaceRestoreProgress(const WorkspaceRestoreProgress&) = delete;
    WorkspaceRestoreProgress& operator=(const WorkspaceRestoreProgress&) = delete;

    Phase phase() const { return read(phase_); }
    void setPhase(Phase phase) { assign(phase_, phase); }
    bool shouldPresentStatus() const { return read(shouldPresentStatus_); }
    void setShouldPresentStatus(bool value) { assign(shouldPresentStatus_, value); }
    const std::optional<Foundation::UUID>& profileID() const { return read(profileID_); }
    void setProfileID(std::optional<Foundation::UUID> value) { assign(profileID_, std::move(value)); }
    const std::optional<std::string>& preparingDisplayIdentifier() const { return read(preparingDisplayIdentifier_); }
    void setPreparingDisplayIdentifier(std::optional<std::string> value) {
        assign(preparingDisplayIdentifier_, std::move(value));
    }
    const std::map<std::string, Foundation::UUID>& restoringDesktopIDs() const { return read(restoringDesktopIDs_); }
    void setRestoringDesktopIDs(std::map<std::string, Foundation::UUID> value) {
        assign(restoringDesktopIDs_, std::move(value));
    }
    // Key by key, in place.
    void setRestoringDesktopID(const std::string& displayIdentifier, const Foundation::UUID& desktopID);
    void removeRestoringDesktopID(const std::string& displayIdentifier);
    const std::map<std::string, Phase>& displayPhases() const { return read(displayPhases_); }
    void setDisplayPhases(std::map<std::string, Phase> value) { assign(displayPhases_, std::move(value)); }
    void setDisplayPhase(const std::string& displayIdentifier, Phase phase);
    void removeDisplayPhase(const std::string& displayIdentifier);
    const std::vector<Binding>& bindings() const { return read(bindings_); }
    void setBindings(std::vector<Binding> value) { assign(bindings_, std::move(value)); }
    std::int64_t nextEntryOrder() const { return read(nextEntryOrder_); }
    void setNextEntryOrder(std::int64_t value) { assign(nextEntryOrder_, value); }
    const std::map<std::string, std::string>& displayNames() const { return read(displayNames_); }
    void setDisplayNames(std::map<std::string, std::string> value) { assign(displayNames_, std::move(value)); }
    const std::optional<WorkspaceRestoreResult>& result() const { return read(result_); }
    void setResult(std::optional<WorkspaceRestoreResult> value) { assign(result_, std::move(value)); }
    const std::optional<WorkspaceRestoreError>& error() const { return read(error_); }
    void setError(std::optional<WorkspaceRestoreError> value) { assign(error_, std::move(value)); }

    bool isInProgress() const;
    // None without an error or for a cancellation.
    std::optional<std::string> errorMessage() const;

    // Fills the progress for a new run: rows from `bindings`, display names from the profile's displays, and each
    // row moved to the desktop its layout is assigned to.
    void seedRows(const WorkspaceProfile& profile, const std::vector<WorkspaceBinding>& bindings);
    // The first half of seeding: rows and names from the bindings alone, every other field back to its start,
    // phase `preparing`.
    void reset(const Foundation::UUID& profileID, const std::vector<WorkspaceBinding>& bindings);
    void markBindingStarted(const Foundation::UUID& bindingID);
    // `warning` settles the row's pending windows from the result's issues; `finished` leaves them.
    void finishBinding(const Foundation::UUID& bindingID, BindingPhase phase,
                       std::optional<WorkspaceRestoreBindingResult> result = std::nullopt);
    void markWindowStarted(const Foundation::UUID& snapshotID, const Foundation::UUID& bindingID);
    // `pending` also clears the entry order, so a restarted window gets a new one.
    void updateWindowPhase(const Foundation::UUID& snapshotID, const Foundation::UUID& bindingID, WindowPhase phase,
                           std::optional<WorkspaceRestoreIssueCode> issueCode = std::nullopt,
                           std::optional<std::string> warningDescription = std::nullopt);
    // After a failure: pending rows and pending windows (of any row) become warnings.
    void markPendingAsWarning(const std::string& message);
    // Restoring, then applying layouts, then cleaning, as any display is in it; otherwise unchanged.
    void refreshPhaseFromDisplayPhases();
    void clearDisplayPhases();

    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

private:
    template <class T> const T& read(const T& field) const {
        registrar_.access(&field);
        return field;
    }
    template <class T> void assign(T& field, T value) {
        if (field == value) {
            return;
        }
        registrar_.willSet(&field);
        field = std::move(value);
    }
    // One in-place change: always notifies.
    template <class T, class Change> void changeInPlace(T& field, Change&& change) {
        registrar_.willSet(&field);
        std::forward<Change>(change)(field);
    }
    // The first row with the identifier (and its first window row with the snapshot identifier).
    std::optional<std::size_t> bindingIndex(const Foundation::UUID& bindingID) const;
    std::optional<std::pair<std::size_t, std::size_t>> windowIndex(const Foundation::UUID& snapshotID,
                                                                   const Foundation::UUID& bindingID) const;
    void changeWindow(std::size_t binding, std::size_t window, const std::function<void(Window&)>& change);

    mutable Observation::ObservationRegistrar registrar_;
    Phase phase_ = Phase::idle;
    bool shouldPresentStatus_ = true;
    std::optional<Foundation::UUID> profileID_;
    std::optional<std::string> preparingDisplayIdentifier_;
    std::map<std::string, Foundation::UUID> restoringDesktopIDs_;
    std::map<std::string, Phase> displayPhases_;
    std::vector<Binding> bindings_;
    std::int64_t nextEntryOrder_ = 0;
    std::map<std::string, std::string> displayNames_;
    std::optional<WorkspaceRestoreResult> result_;
    std::optional<WorkspaceRestoreError> error_;
};

template <> struct RestoreRawTextNames<WorkspaceRestoreProgress::Phase> {
    static constexpr std::array<std::string_view, 11> names{
        "idle",    "preparing",       "planning", "restoring", "removingDesktops", "cleaning",
        "applyingLayouts", "focusing", "finished", "failed",    "cancelled"};
};
template <> struct RestoreRawTextNames<WorkspaceRestoreProgress::BindingPhase> {
    static constexpr std::array<std::string_view, 3> names{"pending", "finished", "warning"};
};
template <> struct RestoreRawTextNames<WorkspaceRestoreProgress::WindowPhase> {
    static constexpr std::array<std::string_view, 4> names{"pending", "finished", "success", "warning"};
};

} // namespace Workspace
