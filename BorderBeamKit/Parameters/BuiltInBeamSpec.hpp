#pragma once

#include <string_view>

namespace BorderBeamKit {

// The text of the shipped "beam-spec.json", compiled into the library by the build, so a beam has its parameters
// even when the resource bundle or its file is missing or damaged.
extern const std::string_view builtInBeamSpecText;

} // namespace BorderBeamKit
