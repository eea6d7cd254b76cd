#include "Platform/Simulator/AutomationConsent.hpp"

#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/URL.hpp"
#include "Platform/Simulator/HostMainThreadWait.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace Simulator {

namespace {

const char* decisionName(AutomationPermission permission) {
    switch (permission) {
    case AutomationPermission::granted:
        return "granted";
    case AutomationPermission::denied:
        return "denied";
    case AutomationPermission::undecided:
        break;
    }
    return "undecided";
}

} // namespace

void AutomationConsent::keepDecisionsIn(std::string file) {
    std::map<std::string, AutomationPermission> kept;
    std::ifstream stream(file);
    if (stream) {
        try {
            auto stored = nlohmann::json::parse(stream);
            for (const auto& [target, decision] : stored.at("decisions").items()) {
                auto name = decision.get<std::string>();
                if (name == "granted" || name == "denied") {
                    kept[target] =
                        name == "granted" ? AutomationPermission::granted : AutomationPermission::denied;
                }
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr,
                         "deskloom: the simulated Mac's privacy decisions in %s cannot be read (%s); "
                         "it starts with none\n",
                         file.c_str(), failure.what());
            kept.clear();
        }
    }
    std::lock_guard lock(mutex_);
    decisionsFile_ = std::move(file);
    for (const auto& [target, permission] : kept) {
        permissions_[target] = permission;
    }
}

void AutomationConsent::decideLocked(const std::string& target, AutomationPermission permission) {
    permissions_[target] = permission;
}

void AutomationConsent::save() {
    std::lock_guard saving(saveMutex_);
    std::string file;
    nlohmann::json decisions = nlohmann::json::object();
    {
        std::lock_guard lock(mutex_);
        if (decisionsFile_.empty()) {
            return;
        }
        file = decisionsFile_;
        for (const auto& [target, permission] : permissions_) {
            if (permission != AutomationPermission::undecided) {
                decisions[target] = decisionName(permission);
            }
        }
    }
    auto text = nlohmann::json{{"decisions", decisions}}.dump(2) + "\n";
    if (!Foundation::FileManager::defaultManager().createFile(Foundation::URL::fileURLWithPath(file),
                                                              Foundation::Data(text))) {
        std::fprintf(stderr, "deskloom: the simulated Mac's privacy decisions cannot be written to %s\n",
                     file.c_str());
    }
}

void AutomationConsent::setPermission(const std::string& target, AutomationPermission permission) {
    {
        std::lock_guard lock(mutex_);
        decideLocked(target, permission);
    }
    save();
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
        decideLocked(prompt->target, allow ? AutomationPermission::granted : AutomationPermission::denied);
    }
    save();
    prompt->answered->signal();
    wakeHostMainThreadWait();
    notePromptChange();
    return true;
}

bool AutomationConsent::hasAnswer(const Prompt& prompt) const {
    std::lock_guard lock(mutex_);
    return prompt.allowed.has_value();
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

AutomationConsent::Answer AutomationConsent::determine(const std::string& target, bool askUserIfNeeded,
                                                       std::optional<Concurrency::Instant> deadline) {
    auto prompt = std::make_shared<Prompt>();
    // A scripted answer, given at once.
    std::optional<bool> allow;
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
        // One prompt for a target, however many ask meanwhile.
        auto asked =
            std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const std::shared_ptr<Prompt>& waiting) { return waiting->target == target; });
        if (asked != waiting_.end()) {
            prompt = *asked;
        } else {
            prompts_.push_back(target);
            if (!scriptedAnswers_.empty()) {
                allow = scriptedAnswers_.front();
                scriptedAnswers_.pop_front();
                decideLocked(target, *allow ? AutomationPermission::granted : AutomationPermission::denied);
            } else {
                prompt->target = target;
                waiting_.push_back(prompt);
            }
        }
    }
    if (allow) {
        save();
        return *allow ? Answer::granted : Answer::denied;
    }
    notePromptChange();
    const auto until = deadline.value_or(Concurrency::Instant::distantFuture());
    // The main thread draws the screens the prompt shows on: it waits with its host's loop serving them, so the
    // person can see and answer the prompt; without a host nothing could answer it meanwhile.
    if (Concurrency::Runtime::isMainThread()) {
        auto wait = hostMainThreadWait();
        if (!wait) {
            return Answer::wouldRequireConsent;
        }
        if (!wait([this, prompt] { return hasAnswer(*prompt); }, until)) {
            return Answer::notAnswered;
        }
    } else {
        if (!prompt->answered->wait(until)) {
            return Answer::notAnswered;
        }
        // Another asker of the same prompt wakes too.
        prompt->answered->signal();
    }
    std::lock_guard lock(mutex_);
    return prompt->allowed.value_or(false) ? Answer::granted : Answer::denied;
}

} // namespace Simulator
