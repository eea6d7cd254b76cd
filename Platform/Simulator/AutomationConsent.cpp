#include "Platform/Simulator/AutomationConsent.hpp"

namespace Simulator {

void AutomationConsent::setPermission(const std::string& target, AutomationPermission permission) {
    std::lock_guard lock(mutex_);
    permissions_[target] = permission;
}

AutomationPermission AutomationConsent::permission(const std::string& target) const {
    std::lock_guard lock(mutex_);
    auto found = permissions_.find(target);
    return found == permissions_.end() ? AutomationPermission::undecided : found->second;
}

void AutomationConsent::answerNextPrompt(bool allow) {
    std::lock_guard lock(mutex_);
    scriptedAnswers_.push_back(allow);
}

bool AutomationConsent::answerPrompt(bool allow) {
    std::shared_ptr<Prompt> prompt;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            return false;
        }
        prompt = waiting_.front();
        waiting_.pop_front();
        prompt->allowed = allow;
        permissions_[prompt->target] = allow ? AutomationPermission::granted : AutomationPermission::denied;
    }
    prompt->answered->signal();
    notePromptChange();
    return true;
}

std::optional<std::string> AutomationConsent::shownPromptTarget() const {
    std::lock_guard lock(mutex_);
    return waiting_.empty() ? std::nullopt : std::optional<std::string>(waiting_.front()->target);
}

void AutomationConsent::setPromptChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    promptChanged_ = std::move(handler);
}

void AutomationConsent::notePromptChange() const {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = promptChanged_;
    }
    if (handler) {
        handler();
    }
}

std::size_t AutomationConsent::waitingPromptCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

std::vector<std::string> AutomationConsent::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::size_t AutomationConsent::checkCount() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

AutomationConsent::Answer AutomationConsent::determine(const std::string& target, bool askUserIfNeeded) {
    auto prompt = std::make_shared<Prompt>();
    {
        std::lock_guard lock(mutex_);
        ++checks_;
        auto found = permissions_.find(target);
        auto decided = found == permissions_.end() ? AutomationPermission::undecided : found->second;
        if (decided == AutomationPermission::granted) {
            return Answer::granted;
        }
        if (decided == AutomationPermission::denied) {
            return Answer::denied;
        }
        if (!askUserIfNeeded) {
            return Answer::wouldRequireConsent;
        }
        prompts_.push_back(target);
        if (!scriptedAnswers_.empty()) {
            bool allow = scriptedAnswers_.front();
            scriptedAnswers_.pop_front();
            permissions_[target] = allow ? AutomationPermission::granted : AutomationPermission::denied;
            return allow ? Answer::granted : Answer::denied;
        }
        prompt->target = target;
        waiting_.push_back(prompt);
    }
    notePromptChange();
    prompt->answered->wait();
    std::lock_guard lock(mutex_);
    return prompt->allowed.value_or(false) ? Answer::granted : Answer::denied;
}

} // namespace Simulator
