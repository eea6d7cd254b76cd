#pragma once

#include <string>

namespace BorderBeamKit {

// Faults of the parameter set or the shader library show on every frame; each distinct message is logged at error
// level once per process.
void logBeamFaultOnce(const std::string& message);
// Forgets the messages logged so far, so a test can watch one being logged.
void resetBeamFaultLogForTesting();

} // namespace BorderBeamKit
