#pragma once

#include "VantrelCLI/Reply/CLIMutationResult.hpp"
#include "VantrelCLI/Reply/CLIResolvedCommand.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"

#include "Platform/Concurrency/Task.hpp"

namespace VantrelCLI {

// What a host gives the command service: the companion's state now, and the work of mutations. The service
// calls every operation on the main actor, one of the last four at most once per mutation and never again for
// it; each may suspend and fail. The command passed in lives until the returned task has finished.
class VantrelCLIEnvironment {
public:
    virtual ~VantrelCLIEnvironment() = default;

    // The present state, read afresh on every call; `revision` changes whenever anything observable does.
    virtual Concurrency::Task<CLIState> currentState() = 0;
    // A mutation outside the layout families.
    virtual Concurrency::Task<CLIMutationResult> executeCommand(const CLIResolvedCommand& command) = 0;
    virtual Concurrency::Task<CLIMutationResult> executeFlowCommand(const CLIResolvedCommand& command) = 0;
    virtual Concurrency::Task<CLIMutationResult> executeSnapCommand(const CLIResolvedCommand& command) = 0;
    // What a dry run of any mutation would do; nothing changes.
    virtual Concurrency::Task<CLIMutationResult> previewCommand(const CLIResolvedCommand& command) = 0;
};

} // namespace VantrelCLI
