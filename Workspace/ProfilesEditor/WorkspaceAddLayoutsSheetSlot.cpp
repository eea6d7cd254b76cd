#include "Workspace/ProfilesEditor/WorkspaceAddLayoutsSheetSlot.hpp"

#include <utility>

namespace Workspace {

namespace {

WorkspaceAddLayoutsSheetSlot::Factory& addLayoutsSheetFactory() {
    static WorkspaceAddLayoutsSheetSlot::Factory factory;
    return factory;
}

} // namespace

void WorkspaceAddLayoutsSheetSlot::setFactory(Factory factory) { addLayoutsSheetFactory() = std::move(factory); }

bool WorkspaceAddLayoutsSheetSlot::hasFactory() { return static_cast<bool>(addLayoutsSheetFactory()); }

bool WorkspaceAddLayoutsSheetSlot::present(WorkspaceAddLayoutsSheetRequest request) {
    // A copy, so a factory that replaces itself while presenting stays alive for the call.
    auto factory = addLayoutsSheetFactory();
    return factory ? factory(std::move(request)) : false;
}

} // namespace Workspace
