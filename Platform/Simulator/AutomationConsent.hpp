#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Simulator {

// What the user decided about this program sending Apple events to one application.
enum class AutomationPermission { undecided, granted, denied };

// The system's Automation privacy setting: a decision per target application (by bundle identifier), and the
// consent prompt it shows when the program asks with asking allowed while nothing is decided. A prompt blocks the
// asking thread until it is answered (the thread does not count as busy meanwhile, so virtual time moves on); the
// answer is kept as the target's decision. Callable from any thread.
class AutomationConsent {
public:
    enum class Answer { granted, denied, wouldRequireConsent };

    // MARK: Control

    void setPermission(const std::string& target, AutomationPermission permission);
    AutomationPermission permission(const std::string& target) const;
    // The next prompt is answered as soon as it shows: allowed or not. Answers are used in order.
    void answerNextPrompt(bool allow);
    // Answers the oldest prompt that waits; false when none waits.
    bool answerPrompt(bool allow);
    std::size_t waitingPromptCount() const;
    // The target of every prompt shown, in order, answered or not.
    std::vector<std::string> prompts() const;
    // How many times the program asked, for any target.
    std::size_t checkCount() const;
    // The target of the oldest prompt that waits: the one the screen shows.
    std::optional<std::string> shownPromptTarget() const;
    // Called, outside the lock, whenever a prompt starts to wait or is answered (the machine repaints its screens).
    void setPromptChangeHandler(std::function<void()> handler);

    // MARK: The platform's side

    // One question about `target`: its decision, or the prompt's answer when it is undecided and `askUserIfNeeded`
    // (blocking until the user answers), or `wouldRequireConsent` when it is undecided and asking is not allowed.
    Answer determine(const std::string& target, bool askUserIfNeeded);

private:
    struct Prompt {
        std::string target;
        std::optional<bool> allowed;
        std::shared_ptr<Foundation::DispatchSemaphore> answered = std::make_shared<Foundation::DispatchSemaphore>(0);
    };

    mutable std::mutex mutex_;
    std::map<std::string, AutomationPermission> permissions_;
    std::deque<bool> scriptedAnswers_;
    std::deque<std::shared_ptr<Prompt>> waiting_;
    std::vector<std::string> prompts_;
    std::size_t checks_ = 0;
    std::function<void()> promptChanged_;
    void notePromptChange() const;
};

} // namespace Simulator
