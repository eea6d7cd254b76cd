/*
 * Resolves window numbers to identities of number, pid and process launch date, trying again after
 * a pause while some remain unresolved. Each try starts afresh from the window list, and the
 * caller gets either an identity for every number or an exception, never a partial list.
 */
#include "Deskloom/DeskloomWorkspaceEnvironmentProvider.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Restore/RestoreLogText.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "VantrelIPC/Protocol/VantrelIPCError.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include <map>

namespace Deskloom {

namespace {

// One try from scratch: the window list once, then the server's description of each number the list left out.
std::vector<VantrelIPC::VantrelWindowIdentity> identifyRestoredWindowsOnce(const std::set<CGWindowID>& windowIDs) {
    std::map<CGWindowID, WindowTools::CGWindowInfo> owners;
    for (auto& info : WindowTools::CGWindowsUtils::windowInfos(
             CGWindowListOption(DeskloomWorkspaceEnvironmentProvider::identityWindowListOption))) {
        if (windowIDs.count(info.windowNumber) != 0) {
            owners[info.windowNumber] = std::move(info);
        }
    }
    for (CGWindowID windowID : windowIDs) {
        // Only numbers the list left out cost a separate query.
        if (owners.count(windowID) != 0) {
            continue;
        }
        for (auto& info : WindowTools::CGWindowsUtils::windowInfos(std::set<CGWindowID>{windowID})) {
            owners[info.windowNumber] = std::move(info);
        }
    }
    std::vector<VantrelIPC::VantrelWindowIdentity> identities;
    identities.reserve(windowIDs.size());
    for (CGWindowID windowID : windowIDs) {
        auto owner = owners.find(windowID);
        if (owner == owners.end()) {
            continue;
        }
        // A window whose process start cannot be read is left out just like one not found, so the
        // count falls short and the caller tries again.
        if (auto started = WindowTools::processStartDate(owner->second.ownerPID)) {
            identities.push_back({windowID, owner->second.ownerPID, *started});
        }
    }
    return identities;
}

} // namespace

Concurrency::Task<std::vector<VantrelIPC::VantrelWindowIdentity>>
DeskloomWorkspaceEnvironmentProvider::restoreWindowIdentities(std::set<CGWindowID> windowIDs) {
    auto identities = identifyRestoredWindowsOnce(windowIDs);
    // Each number yields at most one identity, so equal sizes mean that all were found. An empty
    // set passes at once without a pause. The first try is not counted: a retry count of 3 would
    // allow four tries and three pauses.
    for (int retry = 0; identities.size() != windowIDs.size() && retry < identityRetryCount; ++retry) {
        co_await Concurrency::sleep(identityRetryDelay);
        // The new result replaces the old one instead of being merged with it, so a window that
        // has vanished since the last try counts as missing.
        identities = identifyRestoredWindowsOnce(windowIDs);
    }
    if (identities.size() == windowIDs.size()) {
        co_return identities;
    }
    // Removing the numbers that were found leaves those to name in the log.
    std::set<CGWindowID> missing = windowIDs;
    for (const auto& identity : identities) {
        missing.erase(identity.windowID);
    }
    CoreSupport::Logger::warning("Vantrel restore window identity unavailable", "windowIDs:",
                                 Workspace::RestoreLogText::text(std::vector<CGWindowID>(windowIDs.begin(), windowIDs.end())), "missingWindowIDs:",
                                 Workspace::RestoreLogText::text(std::vector<CGWindowID>(missing.begin(), missing.end())));
    throw VantrelIPC::VantrelIPCError::windowIdentityChanged();
}

} // namespace Deskloom
