#pragma once

#include "Platform/Simulator/Machine.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// A list of what happened, in order, that any thread may add to.
class SharedLog {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // What was added since the last take.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(entries_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The key and pointer events a simulated Mac's applications receive, as "down 18", "up 18", "pointer 1".
class ReceivedEvents : public SharedLog {
public:
    explicit ReceivedEvents(Simulator::Machine& machine) : machine_(machine) {
        token_ =
            machine.input().addObserver([this](const Simulator::InputEvent& event) { add(name(event)); });
    }
    ~ReceivedEvents() { machine_.input().removeObserver(token_); }
    ReceivedEvents(const ReceivedEvents&) = delete;
    ReceivedEvents& operator=(const ReceivedEvents&) = delete;

    static std::string name(const Simulator::InputEvent& event) {
        switch (event.type) {
        case Simulator::InputEventType::keyDown:
            return "down " + std::to_string(event.keyCode);
        case Simulator::InputEventType::keyUp:
            return "up " + std::to_string(event.keyCode);
        default:
            return "pointer " + std::to_string(static_cast<int>(event.type));
        }
    }

private:
    Simulator::Machine& machine_;
    std::uint64_t token_ = 0;
};

} // namespace TestSupport
