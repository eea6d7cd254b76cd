#include "CoreSupport/Logging/ExportError.hpp"

namespace CoreSupport::Logger {

ExportError ExportError::commandFailed(std::string output) {
    std::string description = output.empty() ? std::string("Zip export failed.") : output;
    return ExportError(Case::commandFailed, std::move(output), std::move(description));
}

ExportError ExportError::invalidDestination() {
    return ExportError(Case::invalidDestination, {}, "Export destination is invalid.");
}

} // namespace CoreSupport::Logger
