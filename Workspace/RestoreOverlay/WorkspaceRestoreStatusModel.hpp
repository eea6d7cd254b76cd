#pragma once

#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/Restore/WorkspaceRestoreActivity.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {

// Which connected displays get a status card: those holding binding rows with windows, in screen order; when none
// of them is connected, only an outcome the user must acknowledge gets one card, on `preferred` when it is among
// the screens, else on the first screen.
std::vector<std::string> overlayDisplayIdentifiers(const WorkspaceRestoreActivity& activity,
                                                   const std::vector<std::string>& screens,
                                                   const std::optional<std::string>& preferred);
// A failure, or a finish whose result holds errors or warnings: the card keeps a Close button until it is used.
bool requiresAcknowledgement(const WorkspaceRestoreActivity& activity);

// What the card says about the restore.
struct RestoreCardState {
    enum class Kind {
        preparing,
        restoring,
        finishing,
        restored,
        partiallyRestored,
        nothingToRestore,
        warnings,
        failed,
        cancelled
    };
    Kind kind = Kind::preparing;
    // Of `restoring`: the application worked on last.
    std::string appName;
    friend bool operator==(const RestoreCardState&, const RestoreCardState&) = default;
};

// Everything the status card shows, derived afresh from the activity at every render. The card's only own state,
// the last snapshot seen while the restore ran, lives here too.
class WorkspaceRestoreStatusModel {
public:
    using Phase = WorkspaceRestoreProgress::Phase;

    struct StatusSnapshot {
        std::string title;
        std::string text;
        friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;
    };

    // The card's size tier and the sizes that follow from it.
    struct Metrics {
        bool compact = false;
        double contentWidth = 0;
        double gridHeight = 0;
        double columnSpacing = 0;
        double titleSize = 0;
        double horizontalPadding = 0;
        double verticalPadding = 24;
        double placeholderSymbolSize = 0;
        double placeholderTextSize = 0;
        double placeholderMinimumHeight = 0;
        double statusMinimumHeight = 0;
        double runningTitleSize = 0;
        double runningTextSize = 0;
        double pillSymbolSize = 0;
        double pillTitleSize = 0;
        double pillPaddingHorizontal = 0;
        double pillPaddingVertical = 0;
        double detailSize = 0;
        double detailScrollHeight = 0;
    };

    // The column's fade while the iris runs takes this share of the iris's duration.
    static constexpr double dismissalFadeShare = 0.72;

    WorkspaceRestoreStatusModel(WorkspaceRestoreActivity activity, std::optional<std::string> displayIdentifier);
    const WorkspaceRestoreActivity& activity() const { return activity_; }

    const std::optional<std::string>& displayIdentifier() const { return displayIdentifier_; }

    bool isTerminal() const;
    bool isSettled() const;
    std::vector<WorkspaceRestoreProgress::Binding> visibleBindings() const;
    std::vector<WorkspaceRestoreProgress::Window> visibleWindows() const;
    const std::map<std::string, Foundation::URL>& applicationURLs() const;
    Phase effectivePhase() const;
    RestoreCardState cardState() const;
    StatusSnapshot statusSnapshot() const;
    std::string detailText() const;
    SwiftUI::Color accentColor() const;
    std::string statusSymbolName() const;
    // The grid's identity: a new restore or another display starts a fresh grid.
    std::string gridIdentity() const;

    static Metrics metrics(double width, double height);

    // The card's memory of the run's last words: updated while the restore runs, frozen from its end on.
    const StatusSnapshot& lastRunningSnapshot() const { return lastRunningSnapshot_; }
    void noteSnapshot();

private:
    // The rows `visibleBindings` copies, in its order.
    std::vector<const WorkspaceRestoreProgress::Binding*> visibleRows() const;

    WorkspaceRestoreActivity activity_;
    std::optional<std::string> displayIdentifier_;
    StatusSnapshot lastRunningSnapshot_;
    // The profile's application URLs, kept once made when no window needed its bundle read to name it.
    mutable std::map<std::string, Foundation::URL> applicationURLs_;
    mutable bool applicationURLsKept_ = false;
};

} // namespace Workspace
