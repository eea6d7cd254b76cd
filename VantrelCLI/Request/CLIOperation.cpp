#include "VantrelCLI/Request/CLIOperation.hpp"

#include <cstdint>

namespace VantrelCLI {
namespace {

constexpr std::uint64_t readOnlyMask = 0x10300038007F;
constexpr unsigned readOnlyHighestPosition = 44;
constexpr std::uint64_t allowedWhileFlowPausedMask = 0x80307FB00;
constexpr std::uint64_t crossDesktopParticipantsMask = 0x168C20C000200;

constexpr bool inMask(std::uint64_t mask, CLIOperation operation, unsigned highestPosition = 63) {
    auto position = static_cast<unsigned>(operation);
    return position <= highestPosition && ((mask >> position) & 1U) != 0;
}

} // namespace

bool isReadOnly(CLIOperation operation) {
    return inMask(readOnlyMask, operation, readOnlyHighestPosition);
}

std::optional<CLIMode> layoutMode(CLIOperation operation) {
    auto name = rawValue(operation);
    if (name.starts_with("flow")) {
        return CLIMode::flow;
    }
    if (name.starts_with("snap")) {
        return CLIMode::snap;
    }
    return std::nullopt;
}

bool isFlowPauseOrResume(CLIOperation operation) {
    return operation == CLIOperation::flowPause || operation == CLIOperation::flowResume;
}

bool isAllowedWhileFlowPaused(CLIOperation operation) {
    return inMask(allowedWhileFlowPausedMask, operation);
}

bool allowsCrossDesktopParticipants(CLIOperation operation) {
    return inMask(crossDesktopParticipantsMask, operation);
}

} // namespace VantrelCLI
