#include "Platform/QuartzCore/CATransaction.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <optional>
#include <utility>

struct CATransaction::CompletionGroup {
    int pending = 0;
    bool committed = false;
    std::function<void()> completion;
};

namespace {

struct OpenTransaction {
    std::optional<double> duration;
    std::shared_ptr<CAMediaTimingFunction> timingFunction;
    std::optional<bool> disableActions;
    std::optional<bool> allowsImplicitAnimation;
    std::shared_ptr<CATransaction::CompletionGroup> group = std::make_shared<CATransaction::CompletionGroup>();
};

// Main thread only, like the transactions themselves.
std::vector<OpenTransaction>& openTransactions() {
    static std::vector<OpenTransaction> stack;
    return stack;
}

template <class T, class Read> T innermost(Read read, T fallback) {
    auto& stack = openTransactions();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (auto value = read(*it)) {
            return *value;
        }
    }
    return fallback;
}

void runCompletionLater(std::function<void()> completion) {
    if (completion) {
        Foundation::DispatchQueue::main().async(std::move(completion));
    }
}

} // namespace

void CATransaction::begin() { openTransactions().emplace_back(); }

void CATransaction::commit() {
    auto& stack = openTransactions();
    if (stack.empty()) {
        return;
    }
    auto group = stack.back().group;
    stack.pop_back();
    group->committed = true;
    if (group->pending == 0) {
        runCompletionLater(std::exchange(group->completion, nullptr));
    }
}

double CATransaction::animationDuration() {
    return innermost<double>([](const OpenTransaction& open) { return open.duration; }, 0.25);
}

void CATransaction::setAnimationDuration(double duration) {
    if (!openTransactions().empty()) {
        openTransactions().back().duration = duration;
    }
}

std::shared_ptr<CAMediaTimingFunction> CATransaction::animationTimingFunction() {
    auto& stack = openTransactions();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->timingFunction) {
            return it->timingFunction;
        }
    }
    return nullptr;
}

void CATransaction::setAnimationTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) {
    if (!openTransactions().empty()) {
        openTransactions().back().timingFunction = std::move(function);
    }
}

bool CATransaction::disableActions() {
    return innermost<bool>([](const OpenTransaction& open) { return open.disableActions; }, false);
}

void CATransaction::setDisableActions(bool disable) {
    if (!openTransactions().empty()) {
        openTransactions().back().disableActions = disable;
    }
}

void CATransaction::setCompletionBlock(std::function<void()> block) {
    if (!openTransactions().empty()) {
        openTransactions().back().group->completion = std::move(block);
    } else {
        runCompletionLater(std::move(block));
    }
}

bool CATransaction::allowsImplicitAnimation() {
    return innermost<bool>([](const OpenTransaction& open) { return open.allowsImplicitAnimation; }, false);
}

void CATransaction::setAllowsImplicitAnimation(bool allows) {
    if (!openTransactions().empty()) {
        openTransactions().back().allowsImplicitAnimation = allows;
    }
}

bool CATransaction::isInExplicitTransaction() { return !openTransactions().empty(); }

std::vector<std::shared_ptr<CATransaction::CompletionGroup>> CATransaction::openCompletionGroups() {
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    for (auto& open : openTransactions()) {
        ++open.group->pending;
        groups.push_back(open.group);
    }
    return groups;
}

void CATransaction::animationEnded(const std::vector<std::shared_ptr<CompletionGroup>>& groups) {
    for (const auto& group : groups) {
        if (--group->pending == 0 && group->committed && group->completion) {
            auto completion = std::exchange(group->completion, nullptr);
            completion();
        }
    }
}
