/*
 * Keeps the state of a running restore: one row per saved desktop, one entry per window in it, and
 * a phase for the whole run and for each display. A run starts with reset or seedRows, which
 * replace everything; the mark, update and finish methods then look up rows by identifier and
 * ignore unknown ones. Changes go through changeInPlace or a setter, not by direct assignment, and
 * new methods should do the same. Window entries get rising order numbers as they start.
 */
#include "Workspace/Restore/WorkspaceRestoreProgress.hpp"

namespace Workspace {

namespace {

// The first name given for an identifier wins.
void addDisplayName(std::map<std::string, std::string>& names, const std::string& identifier, std::string name) {
    names.emplace(identifier, std::move(name));
}

} // namespace

void WorkspaceRestoreProgress::setRestoringDesktopID(const std::string& displayIdentifier,
                                                     const Foundation::UUID& desktopID) {
    // A display has at most one desktop being restored, so a second call for it replaces the
    // first.
    changeInPlace(restoringDesktopIDs_, [&](auto& map) { map.insert_or_assign(displayIdentifier, desktopID); });
}

void WorkspaceRestoreProgress::removeRestoringDesktopID(const std::string& displayIdentifier) {
    changeInPlace(restoringDesktopIDs_, [&](auto& map) { map.erase(displayIdentifier); });
}

void WorkspaceRestoreProgress::setDisplayPhase(const std::string& displayIdentifier, Phase phase) {
    changeInPlace(displayPhases_, [&](auto& map) { map.insert_or_assign(displayIdentifier, phase); });
}

void WorkspaceRestoreProgress::removeDisplayPhase(const std::string& displayIdentifier) {
    // Erasing a display that has no phase does nothing, so callers need not check first.
    changeInPlace(displayPhases_, [&](auto& map) { map.erase(displayIdentifier); });
}

void WorkspaceRestoreProgress::clearDisplayPhases() {
    changeInPlace(displayPhases_, [](auto& map) { map.clear(); });
}

bool WorkspaceRestoreProgress::isInProgress() const {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a phase is added.
    switch (phase()) {
    case Phase::preparing:
    case Phase::planning:
    case Phase::restoring:
    case Phase::removingDesktops:
    case Phase::cleaning:
    case Phase::applyingLayouts:
    case Phase::focusing:
        return true;
    case Phase::idle:
    case Phase::finished:
    case Phase::failed:
    case Phase::cancelled:
        return false;
    }
    return false;
}

std::optional<std::string> WorkspaceRestoreProgress::errorMessage() const {
    const auto& failure = error();
    // A cancelled restore has an error value but gives no message, just like a run without an
    // error.
    if (!failure || failure->as<WorkspaceRestoreError::Cancelled>()) {
        return std::nullopt;
    }
    return failure->description();
}

// Starts a run from the saved bindings alone: each row shows the display its desktop was recorded
// on. Rows and names are built in local variables first, then set together with the cleared
// leftovers of the last run.
void WorkspaceRestoreProgress::reset(const Foundation::UUID& profileID, const std::vector<WorkspaceBinding>& bindings) {
    setProfileID(profileID);
    std::vector<Binding> rows;
    rows.reserve(bindings.size());
    for (const auto& binding : bindings) {
        Binding row;
        row.id = binding.id;
        row.displayIdentifier = binding.displaySnapshot.displayIdentifier;
        row.displayName = binding.displaySnapshot.displayName();
        for (const auto& window : binding.windows) {
            Window windowRow;
            windowRow.id = window.uuid;
            windowRow.bundleIdentifier = window.bundleIdentifier();
            windowRow.appName = window.appName();
            row.windows.push_back(std::move(windowRow));
        }
        rows.push_back(std::move(row));
    }
    std::map<std::string, std::string> names;
    // Has to come before the rows are moved into place below. Several bindings on one display
    // yield a single name.
    for (const auto& row : rows) {
        addDisplayName(names, row.displayIdentifier, row.displayName.value_or(""));
    }
    setBindings(std::move(rows));
    setDisplayNames(std::move(names));
    setResult(std::nullopt);
    setError(std::nullopt);
    setPreparingDisplayIdentifier(std::nullopt);
    setRestoringDesktopIDs({});
    setDisplayPhases({});
    // Order numbers start again at 0, which is sound because the new rows have no entry numbered
    // yet.
    setNextEntryOrder(0);
    setShouldPresentStatus(true);
    // Set last, when the rows and counters already belong to the new run.
    setPhase(Phase::preparing);
}

// Like reset, but places the rows where the profile wants them. reset has to run first, because
// the loop below changes the rows it created.
void WorkspaceRestoreProgress::seedRows(const WorkspaceProfile& profile, const std::vector<WorkspaceBinding>& bindings) {
    reset(profile.id, bindings);
    std::map<std::string, std::string> names;
    for (const auto& target : profile.displays) {
        addDisplayName(names, target.display.displayIdentifier, target.display.displayName());
    }
    // Replaces the names taken from the bindings; from here on only the profile's displays are
    // listed.
    setDisplayNames(std::move(names));
    for (std::size_t index = 0; index < bindings_.size(); ++index) {
        auto desktop = profile.targetDesktop(bindings_[index].id);
        // A binding without a target desktop keeps the recorded display that reset gave it, and
        // gets no desktop identifier or index.
        if (!desktop) {
            continue;
        }
        changeInPlace(bindings_, [&](std::vector<Binding>& rows) {
            auto& row = rows[index];
            // Starts from a fresh row, so only the identifier and the windows carry over and all
            // other fields return to their defaults. The windows have to be moved out before the
            // old row is overwritten.
            Binding moved;
            moved.id = row.id;
            moved.windows = std::move(row.windows);
            moved.displayIdentifier = desktop->display.displayIdentifier;
            moved.displayName = desktop->display.displayName();
            moved.desktopID = desktop->id;
            moved.desktopIndex = profile.desktopIndex(desktop->id);
            row = std::move(moved);
        });
    }
}

std::optional<std::size_t> WorkspaceRestoreProgress::bindingIndex(const Foundation::UUID& bindingID) const {
    for (std::size_t index = 0; index < bindings_.size(); ++index) {
        if (bindings_[index].id == bindingID) {
            return index;
        }
    }
    return std::nullopt;
}

// Searches only the named binding, so a window listed under another one counts as not found. The
// positions hold until reset or seedRows replaces the rows; the other methods neither add nor
// remove any.
std::optional<std::pair<std::size_t, std::size_t>>
WorkspaceRestoreProgress::windowIndex(const Foundation::UUID& snapshotID, const Foundation::UUID& bindingID) const {
    auto binding = bindingIndex(bindingID);
    if (!binding) {
        return std::nullopt;
    }
    const auto& windows = bindings_[*binding].windows;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (windows[index].id == snapshotID) {
            return std::pair(*binding, index);
        }
    }
    return std::nullopt;
}

// The positions are not checked here. They have to come from windowIndex or from a loop over the
// current rows.
void WorkspaceRestoreProgress::changeWindow(std::size_t binding, std::size_t window,
                                            const std::function<void(Window&)>& change) {
    changeInPlace(bindings_, [&](std::vector<Binding>& rows) { change(rows[binding].windows[window]); });
}

void WorkspaceRestoreProgress::markBindingStarted(const Foundation::UUID& bindingID) {
    if (auto index = bindingIndex(bindingID)) {
        changeInPlace(bindings_, [&](std::vector<Binding>& rows) { rows[*index].hasStarted = true; });
    }
}

// Records how a desktop ended and, for a warning only, settles the windows that never reported an
// outcome of their own. With other phases those windows stay as they are.
void WorkspaceRestoreProgress::finishBinding(const Foundation::UUID& bindingID, BindingPhase phase,
                                             std::optional<WorkspaceRestoreBindingResult> result) {
    auto index = bindingIndex(bindingID);
    if (!index) {
        return;
    }
    std::size_t row = *index;
    changeInPlace(bindings_, [&](std::vector<Binding>& rows) { rows[row].phase = phase; });
    // Without a new result, one stored earlier stays in place.
    if (result) {
        changeInPlace(bindings_, [&](std::vector<Binding>& rows) { rows[row].result = result; });
    }
    if (phase != BindingPhase::warning) {
        return;
    }
    std::optional<WorkspaceRestoreIssue> success;
    bool hasWarningOrError = false;
    std::optional<std::string> text;
    if (result) {
        auto successes = result->successIssues();
        // Only the first success issue is used, and its code stands for all the windows settled
        // below.
        if (!successes.empty()) {
            success = successes.front();
        }
        hasWarningOrError = !result->warningIssues().empty() || !result->errorIssues().empty();
        text = result->warningMessages();
    }
    // Success needs at least one success issue and no warning or error. One success alone settles
    // the windows as success; one success beside a warning, or no result at all, settles them as
    // warning.
    auto settled = success && !hasWarningOrError ? WindowPhase::success : WindowPhase::warning;
    auto code = success ? std::optional(success->code) : std::nullopt;
    for (std::size_t window = 0; window < bindings_[row].windows.size(); ++window) {
        // A window that already has an outcome keeps it; the desktop's summary must not overwrite
        // the more exact report.
        if (bindings_[row].windows[window].phase != WindowPhase::pending) {
            continue;
        }
        changeWindow(row, window, [&](Window& entry) { entry.phase = settled; });
        changeWindow(row, window, [&](Window& entry) { entry.issueCode = code; });
        changeWindow(row, window, [&](Window& entry) { entry.warningDescription = text; });
    }
}

void WorkspaceRestoreProgress::markWindowStarted(const Foundation::UUID& snapshotID, const Foundation::UUID& bindingID) {
    auto found = windowIndex(snapshotID, bindingID);
    if (!found) {
        return;
    }
    auto [row, window] = *found;
    const auto& entry = bindings_[row].windows[window];
    // Makes repeated calls harmless: a window that is settled or already numbered keeps its place
    // and uses up no further number.
    if (entry.phase != WindowPhase::pending || entry.entryOrder) {
        return;
    }
    changeInPlace(bindings_, [&](std::vector<Binding>& rows) { rows[row].hasStarted = true; });
    // The number is read before the counter rises, so the first three windows started get 0, 1 and
    // 2.
    std::int64_t order = nextEntryOrder_;
    changeWindow(row, window, [&](Window& started) { started.entryOrder = order; });
    changeInPlace(nextEntryOrder_, [](std::int64_t& next) { ++next; });
}

// Code and text are overwritten even when none is passed, so nothing from an earlier phase lingers
// beside the new one.
void WorkspaceRestoreProgress::updateWindowPhase(const Foundation::UUID& snapshotID, const Foundation::UUID& bindingID,
                                                 WindowPhase phase, std::optional<WorkspaceRestoreIssueCode> issueCode,
                                                 std::optional<std::string> warningDescription) {
    auto found = windowIndex(snapshotID, bindingID);
    if (!found) {
        return;
    }
    auto [row, window] = *found;
    changeWindow(row, window, [&](Window& entry) { entry.phase = phase; });
    changeWindow(row, window, [&](Window& entry) { entry.issueCode = issueCode; });
    changeWindow(row, window, [&](Window& entry) { entry.warningDescription = warningDescription; });
    // Back to pending means the window may start again. Clearing its number lets markWindowStarted
    // give a new one, and as the counter never steps back, a window that had 1 out of 0 to 2 gets
    // 3 and moves to the end.
    if (phase == WindowPhase::pending) {
        changeWindow(row, window, [](Window& entry) { entry.entryOrder = std::nullopt; });
    }
}

// Closes whatever is still open, with one message for all of it. Rows and windows are tested
// separately, so a pending window is also settled in a row that has already finished. Issue codes
// are left alone.
void WorkspaceRestoreProgress::markPendingAsWarning(const std::string& message) {
    for (std::size_t row = 0; row < bindings_.size(); ++row) {
        if (bindings_[row].phase == BindingPhase::pending) {
            changeInPlace(bindings_, [&](std::vector<Binding>& rows) { rows[row].phase = BindingPhase::warning; });
        }
        for (std::size_t window = 0; window < bindings_[row].windows.size(); ++window) {
            if (bindings_[row].windows[window].phase != WindowPhase::pending) {
                continue;
            }
            changeWindow(row, window, [](Window& entry) { entry.phase = WindowPhase::warning; });
            changeWindow(row, window, [&](Window& entry) { entry.warningDescription = message; });
        }
    }
}

void WorkspaceRestoreProgress::refreshPhaseFromDisplayPhases() {
    const auto& phases = displayPhases();
    // With no display phases there is nothing to derive from, and the overall phase stays.
    if (phases.empty()) {
        return;
    }
    auto any = [&](Phase wanted) {
        for (const auto& [display, phase] : phases) {
            if (phase == wanted) {
                return true;
            }
        }
        return false;
    };
    // The order is the priority, and the first phase found on any display wins. With one display
    // cleaning and another applying layouts, the whole run shows applying layouts. If no display
    // is in one of these three, the overall phase is not touched.
    for (Phase candidate : {Phase::restoring, Phase::applyingLayouts, Phase::cleaning}) {
        if (any(candidate)) {
            setPhase(candidate);
            return;
        }
    }
}

} // namespace Workspace
