/*
 * Hands the compiled code of the two beam functions to the shader runtime and finds functions by
 * name. Both the library getter and the lookup register first, so callers need no set-up call.
 */
#include "BorderBeamKit/Shaders/BeamShaders.hpp"

#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Support/BeamFaultLog.hpp"
#include "BorderBeamKit/Support/resource_bundle_accessor.hpp"

#include <mutex>
#include <string>

namespace BorderBeamKit {

void registerBeamShaders() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        SwiftUI::registerCompiledShader(std::string(beamBlobLayerFunction), beamBlobLayerCode());
        SwiftUI::registerCompiledShader(std::string(beamRotateLayerFunction), beamRotateLayerCode());
    });
}

const SwiftUI::ShaderLibrary& beamShaderLibrary() {
    static const SwiftUI::ShaderLibrary library = [] {
        registerBeamShaders();
        const auto& bundle = beamResourceBundle();
        // The static is filled once, so a bundle missing at first use leaves the library empty for
        // the rest of the process.
        return bundle ? SwiftUI::ShaderLibrary::bundle(*bundle) : SwiftUI::ShaderLibrary();
    }();
    return library;
}

std::optional<SwiftUI::ShaderFunction> beamShaderFunction(std::string_view name, const SwiftUI::ShaderLibrary& library) {
    // Repeated here because a caller may pass its own library and so bypass beamShaderLibrary().
    registerBeamShaders();
    auto function = library.function(name);
    if (!function) {
        logBeamFaultOnce("BorderBeamKit: the shader library has no function \"" + std::string(name) +
                         "\"; its layers draw nothing");
    }
    return function;
}

} // namespace BorderBeamKit
