#pragma once

#include "Platform/Foundation/Values/Date.hpp"
#include "VantrelCLI/Model/CLIWindow.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"
#include "Workspace/Capture/WindowSnapshotProviding.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Workspace {

// Live windows read from the companion's state instead of Accessibility. Display snapshots are flipped about the
// primary display's height; saved frames are relative to the window's display work area; the live frame is the
// companion's own. Per window it remembers the owning process, its start time and the companion's reference, so
// that a refresh refuses windows after a companion restart or a reused window number. Main actor.
class WindowSnapshotCLICollector : public WindowSnapshotProviding {
public:
    // Runs one companion command (the tool runner's `execute`).
    using Execute = std::function<Concurrency::Task<VantrelCLI::CLIResponse>(std::vector<std::string>)>;
    // Whether the window server has the window ordered in; nothing for no answer. Called on the window-server
    // queue, once per window of a reply, all in one read.
    using OrderedInProvider = std::function<std::optional<bool>(CGWindowID)>;

    struct Identity {
        std::int32_t pid = 0;
        std::optional<Foundation::Date> launchDate;
        std::optional<std::string> reference;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    WindowSnapshotCLICollector(Execute execute, OrderedInProvider windowIsOrderedInProvider);

    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> captureSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> applicationSnapshots(std::string bundleIdentifier) override;
    Concurrency::Task<std::optional<AXLiveWindowSnapshot>> windowSnapshot(CGWindowID windowID,
                                                                         std::string bundleIdentifier) override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override;
    void registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                std::optional<Foundation::Date> processLaunchDate) override;

    const std::optional<std::string>& sessionID() const { return sessionID_; }
    const std::map<CGWindowID, Identity>& identities() const { return identities_; }
    const std::map<CGWindowID, AXLiveWindowSnapshot>& snapshotsByID() const { return snapshotsByID_; }

    // A state holding only these windows, as an application inventory reads them.
    static VantrelCLI::CLIState standaloneState(std::vector<VantrelCLI::CLIWindow> windows);

private:
    using OrderedInAnswers = std::unordered_map<CGWindowID, std::optional<bool>>;
    using RejectionLog = std::function<void(const std::string&)>;

    Concurrency::Task<VantrelCLI::CLIState> fetchState();
    Concurrency::Task<std::vector<VantrelCLI::CLIWindow>> fetchAppWindows(std::string bundleIdentifier);
    // The ordered-in answers of every window of a reply that needs one, in one window-server read; a failed read
    // answers nothing for all. Checks cancellation after the read.
    Concurrency::Task<OrderedInAnswers> orderedInAnswers(const std::vector<VantrelCLI::CLIWindow>& windows);

    // No suspension from here on: a replaced cache always holds one whole reply.
    std::vector<AXLiveWindowSnapshot> snapshots(const VantrelCLI::CLIState& state, bool replacingCache,
                                                const OrderedInAnswers& orderedIn,
                                                const RejectionLog& rejectionLog = nullptr);
    std::optional<AXLiveWindowSnapshot> liveSnapshot(const VantrelCLI::CLIWindow& window,
                                                     const VantrelCLI::CLIState& state, double primaryDisplayHeight,
                                                     std::set<CGWindowID>& seenWindowIDs,
                                                     const OrderedInAnswers& orderedIn,
                                                     const RejectionLog& rejectionLog) const;
    void recordIdentities(const std::vector<AXLiveWindowSnapshot>& snapshots,
                          const std::vector<VantrelCLI::CLIWindow>& windows, std::optional<std::string> sessionID);

    Execute execute_;
    OrderedInProvider windowIsOrderedInProvider_;
    std::optional<std::string> sessionID_;
    std::map<CGWindowID, Identity> identities_;
    std::map<CGWindowID, AXLiveWindowSnapshot> snapshotsByID_;
};

} // namespace Workspace
