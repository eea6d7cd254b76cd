#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Formatting/StringFormat.hpp"

#include <initializer_list>

#include <optional>
#include <string>
#include <string_view>

// The Workspace module's resources live in a bundle of their own among the application's resources.
namespace Workspace::WorkspaceResourceBundle {

inline constexpr std::string_view bundleName = "Workspace_Workspace.bundle";

// The bundle, or nothing when the application's resources do not hold it.
std::optional<Foundation::Bundle> module();
// `key` looked up in the bundle's default table for the current locale; the key itself without the bundle.
std::string localizedString(std::string_view key);
// A format of the bundle's default table (plural forms included) filled with the arguments; the key as the
// format without the bundle.
std::string localizedFormat(std::string_view key, std::initializer_list<Foundation::FormatArgument> arguments);

} // namespace Workspace::WorkspaceResourceBundle
