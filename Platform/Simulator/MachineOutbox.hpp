#pragma once

#include "Platform/Simulator/Machine.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Simulator {

// What a change of the machine tells the world, collected while the lock is held and delivered after it is
// released: notifications (posted on the main queue), display reconfiguration callbacks (on the effect
// executor) and exit watchers (called directly).
struct Machine::Outbox {
    enum class Center { workspace, distributed, standard };
    struct Note {
        Center center;
        std::string name;
        std::optional<ProcessRecord> application;
    };

    std::vector<Note> notes;
    std::vector<std::pair<DisplayID, std::uint32_t>> reconfigurations;
    std::vector<std::function<void()>> calls;

    // Nothing to tell anyone.
    bool empty() const { return notes.empty() && reconfigurations.empty() && calls.empty(); }

    void workspace(std::string name, std::optional<ProcessRecord> application = std::nullopt) {
        notes.push_back(Note{Center::workspace, std::move(name), application});
    }
    void distributed(std::string name) { notes.push_back(Note{Center::distributed, std::move(name), std::nullopt}); }
    void standard(std::string name) { notes.push_back(Note{Center::standard, std::move(name), std::nullopt}); }
};

} // namespace Simulator
