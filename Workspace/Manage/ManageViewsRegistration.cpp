#include "Workspace/Manage/ManageViewsRegistration.hpp"

namespace Workspace {

void registerManageViews() {}

} // namespace Workspace
