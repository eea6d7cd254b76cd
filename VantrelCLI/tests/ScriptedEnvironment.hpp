#pragma once

#include "VantrelCLI/Request/CLIOperation.hpp"
#include "VantrelCLI/VantrelCommandService/VantrelCLIEnvironment.hpp"

#include "Platform/Concurrency/CheckedContinuation.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A host the test scripts. Every call is written down as "<operation> <request's operation>" ("currentState"
// alone for state reads); a kind of call can be held until the test releases it, can fail, and a mutation can
// change the state through `effect` before it returns its result.
class ScriptedEnvironment : public VantrelCLI::VantrelCLIEnvironment {
public:
    using Result = VantrelCLI::CLIMutationResult;

    VantrelCLI::CLIState state;
    std::vector<std::string> calls;
    // The commands the four mutation operations received, in order.
    std::vector<VantrelCLI::CLIResolvedCommand> commands;
    // Kinds of call ("currentState", "executeCommand", …) that wait for `release`.
    std::set<std::string> held;
    // Kinds of call that fail, once each, after any hold.
    std::map<std::string, std::exception_ptr> failures;
    // Run by a mutation operation once released: changes `state` and says what it did.
    std::function<Result(const VantrelCLI::CLIResolvedCommand&, VantrelCLI::CLIState&)> effect;

    ~ScriptedEnvironment() override { releaseAll(); }

    // Lets the oldest held call of `kind` go on.
    void releaseOne(const std::string& kind) {
        auto& waiting = gates_[kind];
        if (!waiting.empty()) {
            auto gate = waiting.front();
            waiting.pop_front();
            gate.resume();
        }
    }
    // Lets every held call of `kind` go on, and holds no further ones.
    void release(const std::string& kind) {
        held.erase(kind);
        auto waiting = std::move(gates_[kind]);
        gates_.erase(kind);
        for (auto& gate : waiting) {
            gate.resume();
        }
    }
    void releaseAll() {
        held.clear();
        while (!gates_.empty()) {
            release(gates_.begin()->first);
        }
    }
    std::size_t waiting(const std::string& kind) const {
        auto found = gates_.find(kind);
        return found == gates_.end() ? 0 : found->second.size();
    }
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The mutation calls alone, in order.
    std::vector<std::string> mutationCalls() const {
        std::vector<std::string> mutations;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(mutations),
                     [](const std::string& call) { return call != "currentState"; });
        return mutations;
    }

    Concurrency::Task<VantrelCLI::CLIState> currentState() override {
        co_await step("currentState", "currentState");
        co_return state;
    }
    Concurrency::Task<Result> executeCommand(const VantrelCLI::CLIResolvedCommand& command) override {
        co_return co_await mutate("executeCommand", command);
    }
    Concurrency::Task<Result> executeFlowCommand(const VantrelCLI::CLIResolvedCommand& command) override {
        co_return co_await mutate("executeFlowCommand", command);
    }
    Concurrency::Task<Result> executeSnapCommand(const VantrelCLI::CLIResolvedCommand& command) override {
        co_return co_await mutate("executeSnapCommand", command);
    }
    Concurrency::Task<Result> previewCommand(const VantrelCLI::CLIResolvedCommand& command) override {
        co_return co_await mutate("previewCommand", command);
    }

private:
    Concurrency::Task<Result> mutate(std::string kind, const VantrelCLI::CLIResolvedCommand& command) {
        commands.push_back(command);
        co_await step(kind, kind + " " + std::string(VantrelCLI::rawValue(command.request.operation)));
        if (effect) {
            co_return effect(command, state);
        }
        co_return Result{};
    }

    Concurrency::Task<void> step(std::string kind, std::string call) {
        calls.push_back(call);
        if (held.contains(kind)) {
            auto gate = Concurrency::withCheckedContinuation<void>(
                [this, kind](Concurrency::CheckedContinuation<void> waiting) {
                    gates_[kind].push_back(waiting);
                },
                kind);
            co_await std::move(gate);
        }
        if (auto failure = failures.find(kind); failure != failures.end()) {
            auto error = failure->second;
            failures.erase(failure);
            std::rethrow_exception(error);
        }
    }

    std::map<std::string, std::deque<Concurrency::CheckedContinuation<void>>> gates_;
};
