/*
 * Sets up the shared record of one restore run. The constructor moves in what planning produced,
 * derives from the stored display tasks the set of displays the run involves, and creates two
 * separate queues that belong to this run.
 */
#include "Workspace/Restore/WorkspaceRestoreSession.hpp"

#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

namespace {

// A binding can name another display than the task that carries it: a task for display A with a
// desktop bound to B yields both A and B. Duplicates collapse in the set.
std::set<std::string>
participatingDisplays(const std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>>& displays) {
    std::set<std::string> identifiers;
    for (const auto& display : displays) {
        identifiers.insert(display->target.display.displayIdentifier);
        for (const auto& desktop : display->desktops) {
            if (desktop->binding) {
                identifiers.insert(desktop->binding->displaySnapshot.displayIdentifier);
            }
        }
    }
    return identifiers;
}

} // namespace

// The set must be built from the member, since the parameter of the same name is already moved
// from; this relies on `displays` being declared before it.
WorkspaceRestoreSession::WorkspaceRestoreSession(std::shared_ptr<WorkspaceStore> store, WorkspaceProfile profile,
                                                 std::shared_ptr<WorkspaceRestoreProgress> progress,
                                                 std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays,
                                                 std::map<std::string, std::string> visibleSpacesBeforeRestore,
                                                 std::vector<CGWindowID> recentlyActivatedWindowIDs)
    : store(std::move(store)), profile(std::move(profile)), progress(std::move(progress)),
      displays(std::move(displays)), visibleSpacesBeforeRestore(std::move(visibleSpacesBeforeRestore)),
      recentlyActivatedWindowIDs(std::move(recentlyActivatedWindowIDs)),
      participatingDisplayIdentifiers(participatingDisplays(this->displays)),
      applicationQueue(WorkspaceRestoreApplicationQueue::make()),
      fullScreenQueue(WorkspaceRestoreApplicationQueue::make()) {}

} // namespace Workspace
