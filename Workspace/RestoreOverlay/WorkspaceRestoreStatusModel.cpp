/*
 * Derives what a restore card shows from an activity: its rows, title, detail, colour and symbol,
 * and which screens get a card at all. The model reads the progress anew on each call, so answers
 * follow the restore as it runs. Phase and visible rows lead to a card state, which leads to the
 * snapshot's texts and from there to the detail text. Two things are kept between calls: the
 * application URLs, and the last snapshot noted before the restore ended, which needs noteSnapshot
 * to be called while it still runs.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreStatusModel.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <algorithm>
#include <set>

namespace Workspace {

namespace {

using Phase = WorkspaceRestoreProgress::Phase;

std::string statusText(std::string_view key) {
    return WorkspaceResourceBundle::localizedString(key);
}

bool restorePhaseIsTerminal(Phase phase) {
    return phase == Phase::finished || phase == Phase::failed || phase == Phase::cancelled;
}

bool resultHasErrors(const std::optional<WorkspaceRestoreResult>& result) {
    return result && !result->errorIssues().empty();
}

} // namespace

// Gives the screens that get a card, in the order of `screens`. Normally these are the ones whose
// display has a row with windows. When none matches, the list is empty unless the user must
// acknowledge the outcome; then a single screen is chosen so that the Close button has somewhere
// to appear.
std::vector<std::string> overlayDisplayIdentifiers(const WorkspaceRestoreActivity& activity,
                                                   const std::vector<std::string>& screens,
                                                   const std::optional<std::string>& preferred) {
    std::set<std::string> withWindows;
    for (const auto& row : activity.progress->bindings()) {
        if (!row.windows.empty()) {
            withWindows.insert(row.displayIdentifier);
        }
    }
    std::vector<std::string> result;
    // Walking the screens rather than the set keeps the caller's order and drops displays that are
    // not among them.
    for (const auto& screen : screens) {
        if (withWindows.contains(screen)) {
            result.push_back(screen);
        }
    }
    if (!result.empty() || !requiresAcknowledgement(activity)) {
        return result;
    }
    // The preferred screen counts only if it is in the list; otherwise the first one is taken.
    if (preferred && std::find(screens.begin(), screens.end(), *preferred) != screens.end()) {
        return {*preferred};
    }
    if (!screens.empty()) {
        return {screens.front()};
    }
    return {};
}

// Tells whether the card must wait for the user. A failure does so whatever its result holds; a
// finished restore does so only when its result lists errors or warnings, so one without a result
// does not. Cancelled and running restores never do. The overlay's decisions use this to hold back
// the iris.
bool requiresAcknowledgement(const WorkspaceRestoreActivity& activity) {
    const auto phase = activity.progress->phase();
    if (phase == Phase::failed) {
        return true;
    }
    if (phase != Phase::finished) {
        return false;
    }
    const auto& result = activity.progress->result();
    return result && (!result->errorIssues().empty() || !result->warningIssues().empty());
}

WorkspaceRestoreStatusModel::WorkspaceRestoreStatusModel(WorkspaceRestoreActivity activity,
                                                         std::optional<std::string> displayIdentifier)
    : activity_(std::move(activity)), displayIdentifier_(std::move(displayIdentifier)) {}

bool WorkspaceRestoreStatusModel::isTerminal() const {
    return restorePhaseIsTerminal(activity_.progress->phase());
}

// Focusing counts as settled although the restore has not ended yet.
bool WorkspaceRestoreStatusModel::isSettled() const {
    return isTerminal() || activity_.progress->phase() == Phase::focusing;
}

// Selects the rows with windows, limited to the model's display when it has one, and orders them
// by display and then by desktop. The pointers lead into the progress's own rows, so use them
// before the progress changes; visibleBindings returns copies for longer use.
std::vector<const WorkspaceRestoreProgress::Binding*> WorkspaceRestoreStatusModel::visibleRows() const {
    std::vector<const WorkspaceRestoreProgress::Binding*> rows;
    for (const auto& row : activity_.progress->bindings()) {
        if (!row.windows.empty() && (!displayIdentifier_ || row.displayIdentifier == *displayIdentifier_)) {
            rows.push_back(&row);
        }
    }
    std::map<std::string, std::size_t> positions;
    for (std::size_t index = 0; index < activity_.profile.displays.size(); ++index) {
        // If a display is listed twice in the profile, its first position holds.
        positions.try_emplace(activity_.profile.displays[index].display.displayIdentifier, index);
    }
    const auto position = [&](const WorkspaceRestoreProgress::Binding& row) {
        const auto found = positions.find(row.displayIdentifier);
        // A display the profile does not know gets the position past the end, so its rows come
        // last.
        return found == positions.end() ? positions.size() : found->second;
    };
    // Stable: rows that tie keep their order in the progress.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto* left, const auto* right) {
        const auto leftPosition = position(*left);
        const auto rightPosition = position(*right);
        if (leftPosition != rightPosition) {
            return leftPosition < rightPosition;
        }
        // Within a display, rows with a desktop index go before those without. Indexes 2, none, 1
        // come out as 1, 2, none.
        if (left->desktopIndex.has_value() != right->desktopIndex.has_value()) {
            return left->desktopIndex.has_value();
        }
        // Two rows without an index compare as equal, which a strict ordering needs.
        return left->desktopIndex && *left->desktopIndex < *right->desktopIndex;
    });
    return rows;
}

std::vector<WorkspaceRestoreProgress::Binding> WorkspaceRestoreStatusModel::visibleBindings() const {
    const auto visible = visibleRows();
    std::vector<WorkspaceRestoreProgress::Binding> rows;
    rows.reserve(visible.size());
    for (const auto* row : visible) {
        rows.push_back(*row);
    }
    return rows;
}

// Flattens the rows in their visible order, keeping the order of windows within a row.
std::vector<WorkspaceRestoreProgress::Window> WorkspaceRestoreStatusModel::visibleWindows() const {
    std::vector<WorkspaceRestoreProgress::Window> windows;
    for (const auto* row : visibleRows()) {
        windows.insert(windows.end(), row->windows.begin(), row->windows.end());
    }
    return windows;
}

// Maps bundle identifiers to application URLs from the profile's windows, covering all displays
// and not just the visible ones. The map is built on first use and then reused, unless a bundle
// had to be read from disk. In that case the next call rebuilds it, so a reference into the map
// should not be held across calls.
const std::map<std::string, Foundation::URL>& WorkspaceRestoreStatusModel::applicationURLs() const {
    // The profile is the model's own copy: only a bundle read from disk can give another answer next time.
    if (applicationURLsKept_) {
        return applicationURLs_;
    }
    std::map<std::string, Foundation::URL> urls;
    bool readBundles = false;
    for (const auto& binding : activity_.profile.bindings) {
        for (const auto& window : binding.windows) {
            const auto& url = window.appInfo.bundleURL;
            if (!url) {
                continue;
            }
            std::string key = window.appInfo.bundleIdentifier;
            // Windows saved without a bundle identifier have it looked up in the bundle at their
            // URL.
            if (key.empty()) {
                const auto bundle = Foundation::Bundle::atURL(*url);
                key = bundle ? bundle->bundleIdentifier().value_or("") : "";
                readBundles = true;
            }
            // The first URL for an identifier wins; later windows of the same application do not
            // replace it.
            urls.try_emplace(key, *url);
        }
    }
    applicationURLs_ = std::move(urls);
    applicationURLsKept_ = !readBundles;
    return applicationURLs_;
}

// Gives the phase of the model's own display while the displays may be at different steps, that is
// during restoring, cleaning and applying layouts. Outside those phases, or when the display has
// no entry, the phase of the whole restore holds.
Phase WorkspaceRestoreStatusModel::effectivePhase() const {
    const auto phase = activity_.progress->phase();
    if (displayIdentifier_ && (phase == Phase::restoring || phase == Phase::cleaning || phase == Phase::applyingLayouts)) {
        const auto& displayPhases = activity_.progress->displayPhases();
        if (const auto found = displayPhases.find(*displayIdentifier_); found != displayPhases.end()) {
            return found->second;
        }
    }
    return phase;
}

// Reduces phase, visible windows and result to the kind of card to draw. It goes by the phase of
// the whole restore, not the display's own, which affects the text alone.
RestoreCardState WorkspaceRestoreStatusModel::cardState() const {
    using Kind = RestoreCardState::Kind;
    switch (activity_.progress->phase()) {
    case Phase::idle:
    case Phase::preparing:
    case Phase::planning:
    case Phase::removingDesktops:
        return {Kind::preparing, {}};
    case Phase::restoring:
    case Phase::cleaning:
    case Phase::applyingLayouts: {
        // The application whose window was started last; the first of a tie.
        std::optional<std::string> name;
        std::optional<std::int64_t> order;
        // Read in place: the card asks at every re-read, and copies of every row cost more than the search.
        const std::string* found = nullptr;
        for (const auto* row : visibleRows()) {
            for (const auto& window : row->windows) {
                // The strict comparison keeps the first of a tie: with orders 3, 7, 7 the second
                // window is named. Windows without an order are passed over.
                if (window.entryOrder && (!order || *window.entryOrder > *order)) {
                    order = window.entryOrder;
                    found = &window.appName;
                }
            }
        }
        if (found) {
            name = *found;
        }
        // Until a visible window has been started there is no application to name, so the card
        // still says it is preparing.
        return name ? RestoreCardState{Kind::restoring, *name} : RestoreCardState{Kind::preparing, {}};
    }
    case Phase::focusing:
        return {Kind::finishing, {}};
    case Phase::finished: {
        const auto& result = activity_.progress->result();
        // A finished restore without a result is shown as one with warnings, not as a success.
        if (!result) {
            return {Kind::warnings, {}};
        }
        switch (result->status) {
        case WorkspaceRestoreResultStatus::completed: return {Kind::restored, {}};
        case WorkspaceRestoreResultStatus::cancelled: return {Kind::cancelled, {}};
        case WorkspaceRestoreResultStatus::emptyProfile: return {Kind::nothingToRestore, {}};
        case WorkspaceRestoreResultStatus::partiallyCompleted: return {Kind::partiallyRestored, {}};
        case WorkspaceRestoreResultStatus::warning: return {Kind::warnings, {}};
        }
        return {Kind::warnings, {}};
    }
    case Phase::failed:
        return {Kind::failed, {}};
    case Phase::cancelled:
        return {Kind::cancelled, {}};
    }
    return {Kind::preparing, {}};
}

// Pairs a title from the card state with a text that may come from the display's own phase. While
// the whole restore is restoring but this display is already cleaning, the title names the latest
// application and the text reads "Cleaning desktops…".
WorkspaceRestoreStatusModel::StatusSnapshot WorkspaceRestoreStatusModel::statusSnapshot() const {
    using Kind = RestoreCardState::Kind;
    std::optional<std::string> phaseText;
    switch (effectivePhase()) {
    case Phase::cleaning: phaseText = statusText("Cleaning desktops…"); break;
    case Phase::applyingLayouts: phaseText = statusText("Restoring layout…"); break;
    case Phase::focusing: phaseText = statusText("Focusing windows…"); break;
    // Other phases leave the text open, so the card state below supplies its own.
    default: break;
    }
    const auto state = cardState();
    switch (state.kind) {
    case Kind::preparing: return {statusText("Preparing…"), statusText("Preparing workspace restoration…")};
    case Kind::restoring: return {state.appName, phaseText.value_or(statusText("Restoring windows…"))};
    case Kind::finishing: return {statusText("Finishing…"), phaseText.value_or("")};
    case Kind::restored: return {statusText("Restored"), statusText("All windows restored")};
    case Kind::partiallyRestored:
        return {statusText("Partially restored"), statusText("Workspace restoration finished with warnings.")};
    case Kind::nothingToRestore: return {statusText("No desktops to restore"), statusText("No windows to restore")};
    case Kind::warnings:
        return {statusText("Restore warnings"), statusText("Workspace restoration finished with warnings.")};
    case Kind::failed: return {statusText("Restore failed"), statusText("Workspace restoration could not be completed.")};
    case Kind::cancelled: return {statusText("Cancelled"), statusText("Workspace restoration was cancelled.")};
    }
    return {};
}

// While the restore runs this is the snapshot's text. Once it has ended, the most specific message
// wins.
std::string WorkspaceRestoreStatusModel::detailText() const {
    auto snapshot = statusSnapshot();
    if (!isTerminal()) {
        return snapshot.text;
    }
    const auto& progress = *activity_.progress;
    const auto& result = progress.result();
    // The order is the rank: the progress's own error, then the result's errors, then its warning.
    // Empty messages are skipped, so an empty error does not hide a warning behind it.
    for (auto candidate : {progress.errorMessage(), result ? result->errorMessages() : std::nullopt,
                           result ? result->warningMessage() : std::nullopt}) {
        if (candidate && !candidate->empty()) {
            return *candidate;
        }
    }
    return snapshot.text;
}

// Chooses the colour from the phase and, once finished, from the result. Keep its cases in step
// with statusSymbolName, which branches the same way.
SwiftUI::Color WorkspaceRestoreStatusModel::accentColor() const {
    using Space = SwiftUI::Color::RGBColorSpace;
    const SwiftUI::Color failure(Space::sRGB, 0.88, 0.57, 0.43);
    const SwiftUI::Color caution(Space::sRGB, 0.88, 0.68, 0.37);
    const SwiftUI::Color success(Space::sRGB, 0.43, 0.78, 0.65);
    const SwiftUI::Color slate(Space::sRGB, 0.57, 0.65, 0.76);
    const SwiftUI::Color running(Space::sRGB, 0.45, 0.58, 0.87);
    const auto& result = activity_.progress->result();
    switch (activity_.progress->phase()) {
    case Phase::failed: return failure;
    case Phase::cancelled: return slate;
    case Phase::finished:
        // Errors outrank the status: a result marked completed that still lists an error gets the
        // failure colour.
        if (resultHasErrors(result)) {
            return failure;
        }
        if (!result) {
            return slate;
        }
        switch (result->status) {
        case WorkspaceRestoreResultStatus::partiallyCompleted:
        case WorkspaceRestoreResultStatus::warning: return caution;
        case WorkspaceRestoreResultStatus::completed: return success;
        case WorkspaceRestoreResultStatus::cancelled:
        case WorkspaceRestoreResultStatus::emptyProfile: return slate;
        }
        return slate;
    default: return running;
    }
}

std::string WorkspaceRestoreStatusModel::statusSymbolName() const {
    const auto& result = activity_.progress->result();
    switch (activity_.progress->phase()) {
    case Phase::failed: return "xmark.circle";
    case Phase::cancelled: return "minus.circle";
    case Phase::finished:
        // The same precedence as in accentColor, so the symbol and the colour agree.
        if (resultHasErrors(result)) {
            return "xmark.circle";
        }
        if (!result) {
            return "square.stack.3d.up";
        }
        switch (result->status) {
        case WorkspaceRestoreResultStatus::completed: return "checkmark.circle";
        case WorkspaceRestoreResultStatus::cancelled: return "minus.circle";
        case WorkspaceRestoreResultStatus::emptyProfile: return "square.stack.3d.up";
        case WorkspaceRestoreResultStatus::partiallyCompleted:
        case WorkspaceRestoreResultStatus::warning: return "exclamationmark.circle";
        }
        return "square.stack.3d.up";
    default: return "arrow.triangle.2.circlepath";
    }
}

// Joins activity and display, so a new restore or another display gives the grid a new identity,
// while progress within one restore does not.
std::string WorkspaceRestoreStatusModel::gridIdentity() const {
    return activity_.id.uuidString() + "-" + displayIdentifier_.value_or("all");
}

// Sizes the card for its panel. Either dimension below its limit makes it compact: 1200 × 600 is
// compact because of its height, 900 × 650 is not.
WorkspaceRestoreStatusModel::Metrics WorkspaceRestoreStatusModel::metrics(double width, double height) {
    Metrics metrics;
    metrics.compact = width < 900 || height < 650;
    const bool compact = metrics.compact;
    // Margins come off first, then the width is capped at 820 and kept at 1 or more: 800 wide
    // gives 760, 1200 wide gives 820.
    metrics.contentWidth = std::max(1.0, std::min(820.0, width - (compact ? 40 : 96)));
    // What the title and status leave over goes to the grid, at least 120: a height of 900 gives
    // 610, one of 300 gives 120.
    metrics.gridHeight = std::max(120.0, height - (compact ? 220 : 290));
    metrics.columnSpacing = compact ? 22 : 32;
    metrics.titleSize = compact ? 28 : 36;
    metrics.horizontalPadding = compact ? 24 : 48;
    metrics.verticalPadding = 24;
    metrics.placeholderSymbolSize = compact ? 28 : 36;
    metrics.placeholderTextSize = compact ? 13 : 15;
    metrics.placeholderMinimumHeight = compact ? 84 : 100;
    metrics.statusMinimumHeight = compact ? 84 : 110;
    metrics.runningTitleSize = compact ? 15 : 18;
    metrics.runningTextSize = compact ? 12 : 14;
    metrics.pillSymbolSize = compact ? 16 : 19;
    metrics.pillTitleSize = compact ? 16 : 18;
    metrics.pillPaddingHorizontal = compact ? 14 : 16;
    metrics.pillPaddingVertical = compact ? 6 : 8;
    metrics.detailSize = compact ? 12 : 14;
    metrics.detailScrollHeight = compact ? 72 : 110;
    return metrics;
}

// Call this as the progress changes. After the end it does nothing, so the last running texts stay
// available beside the outcome.
void WorkspaceRestoreStatusModel::noteSnapshot() {
    if (!isTerminal()) {
        lastRunningSnapshot_ = statusSnapshot();
    }
}

} // namespace Workspace
