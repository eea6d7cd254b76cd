#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/Badges/WindowBadgeRegistration.hpp"
#include "WindowTools/Processes/PIDProcessIdentity.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace WindowTools {

// Reads, for each observed window, the status label on the Dock item of the application that owns it. The owner
// process comes from the window server; the application is the first regular application up its process tree;
// the Dock's application items are paired with the running copies of each bundle (oldest copy, first item). Every
// mapping is cached from one reading to the next, processes by their launch. A serialised object: its state is
// touched only on its own executor, where every operation runs, so its Accessibility calls to the Dock happen off
// the main thread.
class DockBadgeReader : public std::enable_shared_from_this<DockBadgeReader> {
public:
    struct WindowOwner {
        Foundation::UUID registrationID;
        PIDProcessIdentity identity;
    };
    struct ApplicationInstance {
        PIDProcessIdentity identity;
        Foundation::URL bundleURL;

        friend bool operator==(const ApplicationInstance&, const ApplicationInstance&) = default;
    };
    struct Result {
        CGWindowID windowID = 0;
        std::optional<std::string> statusLabel;

        friend bool operator==(const Result&, const Result&) = default;
    };

    static constexpr float messagingTimeout = 0.2f;

    static std::shared_ptr<DockBadgeReader> make();

    // At most one result per window, in no particular order; empty when cancelled.
    Concurrency::Task<std::vector<Result>> readBadges(std::map<CGWindowID, WindowBadgeRegistration> registrations);
    // Forgets the window's owner when it was found for this registration.
    Concurrency::Task<void> removeWindow(CGWindowID window, Foundation::UUID registrationID);

private:
    DockBadgeReader() = default;

    // On the executor.
    std::vector<Result> read(const std::map<CGWindowID, WindowBadgeRegistration>& registrations);
    void observeWorkspace();
    void markApplicationsForRefresh();
    void refreshApplicationInstances();
    std::optional<std::unordered_map<PIDProcessIdentity, AXUIElementRef>> refreshDockItems();
    // The running regular application the owner belongs to, found up its process tree.
    void findApplication(const PIDProcessIdentity& owner);
    Concurrency::Task<std::vector<Result>> readIsolated(std::map<CGWindowID, WindowBadgeRegistration> registrations);
    Concurrency::Task<void> removeWindowIsolated(CGWindowID window, Foundation::UUID registrationID);

    Concurrency::SerialExecutor executor_{"DockBadgeReader"};
    std::unordered_map<CGWindowID, WindowOwner> windowOwners_;
    std::unordered_map<PIDProcessIdentity, PIDProcessIdentity> applicationsByOwner_;
    std::vector<ApplicationInstance> applicationInstances_;
    std::unordered_map<std::int32_t, PIDProcessIdentity> applicationInstancesByPID_;
    bool applicationsNeedRefresh_ = true;
    std::optional<PIDProcessIdentity> dockIdentity_;
    AXUIElementRef dockElement_;
    std::unordered_map<PIDProcessIdentity, AXUIElementRef> dockItems_;
    std::vector<Combine::AnyCancellable> lifecycleCancellables_;
};

} // namespace WindowTools
