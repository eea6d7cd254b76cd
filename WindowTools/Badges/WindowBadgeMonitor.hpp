#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "WindowTools/Badges/DockBadgeReader.hpp"
#include "WindowTools/Badges/WindowBadgeState.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace WindowTools {

// Live Dock badges for windows. Clients observe a window under an owner token and get its state, shared by every
// owner of that window until the last lets it go. While some window is observed and the monitor is enabled, a task
// on the main thread reads the Dock once a second and writes what changed into the states. Main thread only.
class WindowBadgeMonitor : public std::enable_shared_from_this<WindowBadgeMonitor> {
public:
    static std::shared_ptr<WindowBadgeMonitor> shared();
    static std::shared_ptr<WindowBadgeMonitor> make(std::shared_ptr<DockBadgeReader> reader = DockBadgeReader::make());

    // Without an owner, the monitor's own default owner: all such clients count as one.
    std::shared_ptr<WindowBadgeState> startObserving(CGWindowID windowID,
                                                     std::optional<Foundation::UUID> owner = std::nullopt);
    void stopObserving(CGWindowID windowID, std::optional<Foundation::UUID> owner = std::nullopt);

    // Observable: every insertion and removal notifies.
    const std::map<CGWindowID, std::shared_ptr<WindowBadgeState>>& states() const;
    // Observable: only a change notifies; a change starts or stops polling.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isPolling() const { return pollingTask_.has_value(); }

    // Brings the polling task in line with `isEnabled` and the observed windows.
    void updatePolling();

private:
    explicit WindowBadgeMonitor(std::shared_ptr<DockBadgeReader> reader) : reader_(std::move(reader)) {}
    static Concurrency::Task<void> poll(std::weak_ptr<WindowBadgeMonitor> monitor,
                                        std::shared_ptr<DockBadgeReader> reader);
    void apply(const std::map<CGWindowID, std::shared_ptr<WindowBadgeState>>& snapshot,
               const std::vector<DockBadgeReader::Result>& results);

    Observation::ObservationRegistrar registrar_;
    std::map<CGWindowID, std::shared_ptr<WindowBadgeState>> states_;
    Observation::Observed<bool> isEnabled_{registrar_, true};
    const Foundation::UUID defaultOwnerID_;
    std::map<CGWindowID, std::set<Foundation::UUID>> owners_;
    const std::shared_ptr<DockBadgeReader> reader_;
    std::optional<Concurrency::TaskHandle<void>> pollingTask_;
};

} // namespace WindowTools
