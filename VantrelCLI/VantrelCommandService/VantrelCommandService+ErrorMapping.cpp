/*
 * Turns whatever a host throws into an error with a wire code, and finds which windows differ
 * between two states. Both serve the execution of mutations, where the comparison decides whether
 * a failed command still had an effect. Windows are matched by canonical identifier, so two
 * spellings of the same id count as one window.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Foundation/Errors/Error.hpp"

#include <unordered_map>

namespace VantrelCLI {
namespace {

CLIError operationFailed(std::string description) {
    return CLIError("operation_failed", std::move(description));
}

// The windows of a state by canonical identifier; the first of a repeated identifier stands for it.
std::unordered_map<std::string, const CLIWindow*> windowsById(const CLIState& state) {
    std::unordered_map<std::string, const CLIWindow*> windows;
    windows.reserve(state.windows.size());
    for (const auto& window : state.windows) {
        // The map points into the state's own vector, so the state must outlive it and its windows
        // must not be moved meanwhile.
        windows.try_emplace(canonicalForm(window.id), &window);
    }
    return windows;
}

const CLIWindow* firstWindow(const CLIState& state, std::string_view id) {
    for (const auto& window : state.windows) {
        if (canonicallyEqual(window.id, id)) {
            return &window;
        }
    }
    return nullptr;
}

// Absence is a value of its own: missing on both sides is no difference, missing on one side is.
bool differ(const CLIWindow* before, const CLIWindow* after) {
    if (before == nullptr || after == nullptr) {
        return before != after;
    }
    return !(*before == *after);
}

} // namespace

CLIError VantrelCommandService::cliError(std::exception_ptr error) {
    // Rethrowing an empty exception_ptr is undefined behaviour, so it is answered before the try.
    if (!error) {
        return operationFailed("The operation couldn’t be completed.");
    }
    try {
        // The first matching handler wins, so the specific types must stand before std::exception.
        // A CLIError passes through with its own code; the failures without one become
        // operation_failed.
        std::rethrow_exception(error);
    } catch (const CLIError& cliError) {
        return cliError;
    } catch (const Concurrency::CancellationError&) {
        return CLIError("cancelled", "The operation was cancelled at a safe boundary.");
    } catch (const Foundation::Error& failure) {
        return operationFailed(failure.errorDescription());
    } catch (const std::exception& failure) {
        return operationFailed(failure.what());
    } catch (...) {
        return operationFailed("The operation couldn’t be completed.");
    }
}

std::unordered_set<std::string>
VantrelCommandService::changedWindowIds(const CLIState& before, const CLIState& after,
                                        const std::optional<std::string>& window) {
    std::unordered_set<std::string> changed;
    // With a window given, the result holds at most that id, spelled as the caller gave it;
    // changes to other windows are ignored.
    if (window) {
        if (differ(firstWindow(before, *window), firstWindow(after, *window))) {
            changed.insert(*window);
        }
        return changed;
    }
    auto beforeWindows = windowsById(before);
    auto afterWindows = windowsById(after);
    // This pass finds altered and vanished windows, the next one those that are new. Before {A, B}
    // and after {B, C} with B unaltered yields A and C.
    for (const auto& [id, previous] : beforeWindows) {
        auto current = afterWindows.find(id);
        if (differ(previous, current == afterWindows.end() ? nullptr : current->second)) {
            changed.insert(previous->id);
        }
    }
    for (const auto& [id, current] : afterWindows) {
        if (!beforeWindows.contains(id)) {
            changed.insert(current->id);
        }
    }
    return changed;
}

} // namespace VantrelCLI
