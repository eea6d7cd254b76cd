#pragma once

#include "Platform/Concurrency/Clock.hpp"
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
    // `notAnswered`: the prompt shows, but no answer came by the asker's deadline.
    enum class Answer { granted, denied, wouldRequireConsent, notAnswered };

    // MARK: Control

    // Keeps the decisions in a file of the user's, as the system keeps its privacy database: the decisions it
    // holds are taken now (a file that cannot be read holds none), and every decision from then on is written
    // to it (atomically). A decision set later still wins for its target.
    void keepDecisionsIn(std::string file);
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

    // One question about `target`: its decision, or the prompt's answer when it is undecided and
    // `askUserIfNeeded` (blocking until the user answers, or until `deadline` on the runtime's clock), or
    // `wouldRequireConsent` when it is undecided and asking is not allowed. One prompt shows for a target
    // however many ask. The main thread draws the screens the prompt shows on: it waits in its host's loop
    // (`HostMainThreadWait`), which keeps them drawing and taking input; without a host it hears
    // `wouldRequireConsent` while the prompt stays, and the answer is kept for the next time.
    Answer determine(const std::string& target, bool askUserIfNeeded,
                     std::optional<Concurrency::Instant> deadline = std::nullopt);

private:
    struct Prompt {
        std::string target;
        std::optional<bool> allowed;
        std::shared_ptr<Foundation::DispatchSemaphore> answered = std::make_shared<Foundation::DispatchSemaphore>(0);
    };

    // Whether the prompt has its answer.
    bool hasAnswer(const Prompt& prompt) const;
    // With `mutex_` held: records a decision; the caller saves after letting the lock go.
    void decideLocked(const std::string& target, AutomationPermission permission);
    // Writes the decisions to the kept file, when there is one.
    void save();

    mutable std::mutex mutex_;
    std::map<std::string, AutomationPermission> permissions_;
    std::string decisionsFile_;
    // Saves in turn, each writing the decisions as they stand when it takes this.
    std::mutex saveMutex_;
    std::deque<bool> scriptedAnswers_;
    std::deque<std::shared_ptr<Prompt>> waiting_;
    std::vector<std::string> prompts_;
    std::size_t checks_ = 0;
    std::function<void()> promptChanged_;
    void notePromptChange() const;
};

} // namespace Simulator
