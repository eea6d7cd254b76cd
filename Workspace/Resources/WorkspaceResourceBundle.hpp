#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <optional>
#include <string_view>

// The Workspace module's resources live in a bundle of their own among the application's resources.
namespace Workspace::WorkspaceResourceBundle {

inline constexpr std::string_view bundleName = "Workspace_Workspace.bundle";

// The bundle, or nothing when the application's resources do not hold it.
std::optional<Foundation::Bundle> module();

} // namespace Workspace::WorkspaceResourceBundle
