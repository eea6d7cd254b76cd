#pragma once

#include "Platform/SwiftUI/Shader.hpp"

#include <optional>
#include <string_view>

namespace BorderBeamKit {

// The compiled code of the library's two functions (their working is described beside each).
SwiftUI::CompiledColorEffect beamBlobLayerCode();
SwiftUI::CompiledColorEffect beamRotateLayerCode();

// Hands the code of "beamBlobLayer" and "beamRotateLayer" to the shader runtime; done once, on first use of the
// library.
void registerBeamShaders();

// The shader library made from the module's resource bundle, once per process; empty without the bundle.
const SwiftUI::ShaderLibrary& beamShaderLibrary();

// The function of `library` named `name`. A missing one is logged once per process and gives nothing, so the layer
// that wanted it draws nothing.
std::optional<SwiftUI::ShaderFunction> beamShaderFunction(std::string_view name,
                                                          const SwiftUI::ShaderLibrary& library = beamShaderLibrary());

} // namespace BorderBeamKit
