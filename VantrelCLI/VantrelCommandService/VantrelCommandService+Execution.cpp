/*
 * Carries one resolved mutation from its readiness checks to its reply. Once the checks pass, a
 * single host operation runs, chosen by dry run and layout family, and its exception is kept
 * rather than passed on at once. The state is then read again and compared with the one the
 * command was resolved against. That comparison fills in the changed windows and decides whether a
 * failure is reported as clean or partial.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIProtocol.hpp"

#include "CoreSupport/Logging/Logger.hpp"

#include <algorithm>
#include <map>

namespace VantrelCLI {

using Concurrency::Task;

namespace {

// Ascending text order of the canonical forms, each window once.
template <class Ids> std::vector<std::string> sortedWindowIds(const Ids& ids) {
    // The map gives both the order and the uniqueness. try_emplace keeps the first spelling of an
    // id, so the text returned is one the input contained, not the canonical key.
    std::map<std::string, std::string> byCanonicalForm;
    for (const auto& id : ids) {
        byCanonicalForm.try_emplace(canonicalForm(id), id);
    }
    std::vector<std::string> sorted;
    sorted.reserve(byCanonicalForm.size());
    for (auto& [form, id] : byCanonicalForm) {
        sorted.push_back(std::move(id));
    }
    return sorted;
}

// For a window key: that window differs; for the shared key: the revision moved.
bool stateChanged(const std::unordered_set<std::string>& changedIds, const CLIState& before,
                  const CLIState& after, const VantrelCommandService::MutationKey& key) {
    // Under the shared key a revision going from 7 to 8 counts even if no window differs, as when
    // only a desktop changed.
    return key.isShared() ? after.revision != before.revision : !changedIds.empty();
}

// The before revision comes from the state the command was resolved against, not from a new read,
// so it pairs with the state the comparisons start from.
CLIResponse replyTo(const CLIResolvedCommand& command) {
    CLIResponse reply;
    reply.protocolVersion = CLIProtocol::version;
    reply.requestId = command.request.id;
    reply.beforeRevision = command.state.revision;
    return reply;
}

CLIError partialFailure(std::string message) {
    return CLIError("partial_failure", std::move(message));
}

// The reply to an environment call that returned `result`, with the state after it when it could be read.
CLIResponse resultReply(const CLIResolvedCommand& command, const VantrelCommandService::MutationKey& key,
                        CLIMutationResult result, std::optional<CLIState> after) {
    auto reply = replyTo(command);
    const bool dryRun = command.request.dryRun;
    if (after) {
        auto changedIds = VantrelCommandService::changedWindowIds(command.state, *after, key.window);
        // Ids the host reported and ids seen to differ are merged, and the sort below drops the
        // overlap. A dry run keeps the preview's own list, in its order, because differences seen
        // now are not its doing.
        if (!dryRun) {
            result.affectedWindowIds.insert(result.affectedWindowIds.end(), changedIds.begin(),
                                            changedIds.end());
        }
        reply.changed = stateChanged(changedIds, command.state, *after, key);
        reply.afterRevision = after->revision;
        // Moved last, since the comparison and the revision above still read from it.
        reply.state = std::move(after);
    } else if (!result.message) {
        result.message = "The command ran, but the state after it could not be read.";
    }
    if (!dryRun) {
        result.affectedWindowIds = sortedWindowIds(result.affectedWindowIds);
    }
    // An error is set beside the result, not in place of it, so the caller can still see which
    // windows were completed.
    if (!result.failedWindowIds.empty()) {
        reply.error =
            partialFailure("Some native window updates failed; inspect completed and failed window IDs.");
    }
    reply.result = std::move(result);
    return reply;
}

// The reply to an environment call that failed with `failure`, given the state after it.
CLIResponse failureReply(const CLIResolvedCommand& command, const VantrelCommandService::MutationKey& key,
                         const CLIError& failure, CLIState after) {
    auto reply = replyTo(command);
    auto changedIds = VantrelCommandService::changedWindowIds(command.state, after, key.window);
    // If the host threw but the state moved, the code becomes partial_failure and the original
    // code survives as a prefix of the message, as in "cancelled: ...".
    const bool changed = stateChanged(changedIds, command.state, after, key);
    // Something was done after all: the caller must not take it for a clean failure.
    reply.error = changed ? partialFailure(failure.code() + ": " + failure.message()) : failure;
    CLIMutationResult result;
    result.affectedWindowIds = sortedWindowIds(changedIds);
    // Which windows failed is not known from an exception, so all of the command's windows are
    // listed, even those that also appear as affected.
    for (const auto& window : command.windows) {
        result.failedWindowIds.push_back(window.id);
    }
    result.message = failure.message();
    reply.result = std::move(result);
    reply.changed = changed;
    reply.afterRevision = after.revision;
    reply.state = std::move(after);
    return reply;
}

} // namespace

// The parameters are taken by value because they live in the coroutine frame: the host stays alive
// and the references into the command stay valid across each suspension.
Task<CLIResponse> VantrelCommandService::execute(std::shared_ptr<VantrelCLIEnvironment> environment,
                                                 CLIResolvedCommand command, MutationKey key) {
    // Must come before the first host call: a refusal thrown here leaves nothing done.
    checkReadiness(command, key);
    const auto& request = command.request;

    std::optional<CLIMutationResult> result;
    std::exception_ptr failure;
    try {
        // Tested before the family, so a dry run of a flow or snap operation also goes to the
        // preview and not to the real work.
        if (request.dryRun) {
            result = co_await environment->previewCommand(command);
        } else if (auto family = layoutMode(request.operation); family == CLIMode::flow) {
            result = co_await environment->executeFlowCommand(command);
        } else if (family == CLIMode::snap) {
            result = co_await environment->executeSnapCommand(command);
        } else {
            result = co_await environment->executeCommand(command);
        }
    } catch (...) {
        // Stored because co_await is not allowed inside a handler, and the state still has to be
        // read after a failure.
        failure = std::current_exception();
    }
    // A failed preview changed nothing by contract, so there is no partial effect to look for and
    // no second read.
    if (failure && request.dryRun) {
        throw cliError(failure);
    }

    std::optional<CLIState> after;
    std::exception_ptr readFailure;
    try {
        after = co_await environment->currentState();
    } catch (...) {
        readFailure = std::current_exception();
    }

    if (failure) {
        auto mapped = cliError(failure);
        // Without a state to compare, a partial effect cannot be told from a clean failure, so the
        // host's own error is thrown.
        if (!after) {
            throw mapped;
        }
        co_return failureReply(command, key, mapped, std::move(*after));
    }
    if (!after) {
        // The work is done: reported as done, so that nobody runs it again, without the state after it.
        CoreSupport::Logger::warning("CLI state unreadable after command request:" + request.id.uuidString() +
                                     " operation:" + std::string(rawValue(request.operation)) +
                                     " error:" + cliError(readFailure).message());
    }
    // The result is set by now: the calls above either assigned it or stored an exception, and the
    // paths with an exception have already left.
    co_return resultReply(command, key, std::move(*result), std::move(after));
}

} // namespace VantrelCLI
