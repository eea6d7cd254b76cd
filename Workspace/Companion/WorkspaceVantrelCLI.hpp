#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"
#include "VantrelCLI/Reply/CLIResponse.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// The workspace engine's handle on the companion's command-line tool, made for one running companion process.
// `execute` checks an argument list with the command grammar, makes sure the companion is still the process the
// handle was made for, runs the tool with JSON output and turns every failure into a thrown `CLIError`.
// Mutations carry a request identifier, so that a run whose outcome is in doubt is settled by asking the tool for
// the operation's record instead of sending the command again. Main actor.
struct WorkspaceVantrelCLI {
    Foundation::URL executableURL;
    std::int32_t pid = 0;
    // The start time of the companion process when the handle was made; nothing when it was not readable.
    std::optional<Foundation::Date> processLaunchDate;

    // One run of the tool: an argument list to its reply.
    using Runner = std::function<Concurrency::Task<VantrelCLI::CLIResponse>(std::vector<std::string>)>;

    // The tool's own limit for its exchange with the companion ("--timeout" "10s").
    static constexpr std::string_view toolTimeoutArgument = "10s";
    static constexpr Concurrency::Duration toolTimeLimit = Concurrency::seconds(10);
    // A tool still running this long past its own limit is killed: the run then failed with "timeout".
    static constexpr Concurrency::Duration hungToolGrace = Concurrency::seconds(5);
    static constexpr Concurrency::Duration pollInterval = Concurrency::milliseconds(100);
    // Polling for a mutation in doubt ends this long after it began, with the first run's error.
    static constexpr Concurrency::Duration pollingDeadline = Concurrency::seconds(30);
    // The largest reply read; a larger one is "invalid_response".
    static constexpr std::size_t replyLimit = 16 * 1024 * 1024;
    // The most of the tool's standard error used in a message.
    static constexpr std::size_t errorTextLimit = 64 * 1024;
    // After these it cannot be told whether the companion carried out the command.
    static constexpr std::array<std::string_view, 3> transientCodes{"timeout", "disconnected", "invalid_response"};

    static bool isTransient(const VantrelCLI::CLIError& error);

    // Parses and validates (no process is started for a refused list), then runs read-only commands with
    // `invoke` and mutations with `executeMutation`.
    Concurrency::Task<VantrelCLI::CLIResponse> execute(std::vector<std::string> arguments) const;
    // The process check, then one run with the arguments as they are.
    Concurrency::Task<VantrelCLI::CLIResponse> invoke(std::vector<std::string> arguments) const;
    // Runs the mutation in a task of its own: the caller's cancellation never kills a sent command's run; it stops
    // the polling and the caller gets the cancellation error.
    Concurrency::Task<VantrelCLI::CLIResponse> executeMutation(std::vector<std::string> arguments) const;

    // Sends the mutation with "--request-id" and settles a transient failure by polling "operation" every
    // `pollInterval`, until `pollingDeadline` has passed or `callerCancelled` is set (then the first error, or the
    // cancellation error, is thrown and no further run starts).
    static Concurrency::Task<VantrelCLI::CLIResponse>
    performMutation(std::vector<std::string> arguments, Foundation::UUID requestID, Runner runner,
                    std::shared_ptr<const std::atomic<bool>> callerCancelled = nullptr);

    // One run of the tool in a working folder of its own ("workspace-cli-" and a UUID in the temporary folder,
    // owner-only, removed on every way out). Cancellation kills the child.
    static Concurrency::Task<VantrelCLI::CLIResponse> run(Foundation::URL executableURL,
                                                          std::vector<std::string> arguments);

    friend bool operator==(const WorkspaceVantrelCLI&, const WorkspaceVantrelCLI&) = default;
};

} // namespace Workspace
