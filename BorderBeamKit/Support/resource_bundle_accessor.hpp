#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace BorderBeamKit {

// The module's resources (the parameter file and the shader library) travel in "Deskloom_BorderBeamKit.bundle"
// among the main bundle's resources.
inline constexpr std::string_view beamResourceBundleName = "Deskloom_BorderBeamKit";

// The resource bundle, looked for once per process (safely from any thread) under the main bundle's resources,
// the resources of the bundle holding this code, then the main bundle's own folder. Nothing when none holds it:
// that is logged at error level ("unable to find bundle named Deskloom_BorderBeamKit") and the beam goes on with
// its built-in parameters and draws nothing.
const std::optional<Foundation::Bundle>& beamResourceBundle();

// The bundle under the first candidate folder that holds it; absent candidates are skipped. Nothing (logged) when
// none does.
std::optional<Foundation::Bundle> locateBeamResourceBundle(const std::vector<std::optional<Foundation::URL>>& candidates);

} // namespace BorderBeamKit
