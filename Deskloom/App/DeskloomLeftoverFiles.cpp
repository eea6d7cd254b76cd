/*
 * Sweeps away temporary files that interrupted writes left in the application's data folders. The
 * folders are gathered first, then the defaults, each folder and the template installs are cleaned
 * in turn, with one running count. Nothing here checks for another running instance, so the caller
 * must already hold the single-instance claim.
 */
#include "Deskloom/App/DeskloomLeftoverFiles.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Defaults/DefaultsDomain.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "SpaceContinuity/Store/DesktopMigrationStore.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Templates/AppTemplateUpdater.hpp"

#include <set>
#include <string>

namespace Deskloom {

std::size_t DeskloomLeftoverFiles::removeAtLaunch() {
    using Workspace::AppAdapter;
    auto official = AppAdapter::defaultTemplateDirectoryURL();
    // A set, so that places sharing one path are swept once.
    std::set<std::string> folders{
        AppAdapter::applicationSupportDirectory().path(),
        official.path(),
        AppAdapter::defaultCustomTemplateDirectoryURL().path(),
    };
    // The stash and the ledger have no folder without an Application Support folder.
    if (auto stash = Workspace::WorkspaceStore::stashFileURL(std::string(Workspace::WorkspaceStore::sharedStoreName))) {
        folders.insert(stash->deletingLastPathComponent().path());
    }
    // The ledger object is made just to ask for its place and is gone after this statement.
    if (SpaceContinuity::DesktopMigrationStore ledger; ledger.hasPlace()) {
        folders.insert(ledger.url().deletingLastPathComponent().path());
    }
    std::size_t removed = Foundation::DefaultsDomain::removeLeftoverTemporaries();
    for (const auto& folder : folders) {
        removed += Foundation::removeLeftoverTemporaries(folder);
    }
    removed += Workspace::AppTemplateUpdater::removeInterruptedInstalls(official);
    // A launch with nothing to remove logs nothing; counts of 1, 2 and 0 are logged and returned
    // as 3.
    if (removed > 0) {
        CoreSupport::Logger::info("Removed files left by writes an earlier run could not finish:", removed);
    }
    return removed;
}

} // namespace Deskloom
