#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <vector>

class NSWindow;

namespace Workspace {

class WorkspaceStore;

// What an opener of the add-layouts sheet hands it: the edited profile, the store its capture model works over,
// how many desktops may be chosen, the update wording, and where the sheet reports back.
struct WorkspaceAddLayoutsSheetRequest {
    SwiftUI::Binding<WorkspaceProfile> profile;
    std::shared_ptr<WorkspaceStore> store;
    bool allowsMultipleSelection = false;
    bool isUpdating = false;
    // The identifiers of the layouts the sheet appended, in capture order; called after the profile was written.
    std::function<void(const std::vector<Foundation::UUID>& layoutIDs)> onAdded;
    // Called once when the sheet goes, however it closes (after `onAdded` when layouts were added).
    std::function<void()> onDismissed;
    // The window the sheet is shown on; none for a view that is not in a window.
    std::shared_ptr<NSWindow> presentingWindow;
};

// The one way the editor opens the add-layouts sheet: the create flow's views register the sheet here. Without a
// registered sheet nothing opens. Main thread only.
class WorkspaceAddLayoutsSheetSlot {
public:
    // Builds and shows the sheet for a request; false when it was not shown (its callbacks are then never called).
    using Factory = std::function<bool(WorkspaceAddLayoutsSheetRequest request)>;

    static void setFactory(Factory factory);
    static bool hasFactory();
    // False when no sheet is registered or the sheet could not be shown.
    static bool present(WorkspaceAddLayoutsSheetRequest request);
};

} // namespace Workspace
