#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <memory>
#include <mutex>

namespace WindowTools {

// One observation of a window's badge, as it travels to the Dock badge reader: a fresh id, and a flag that every
// copy shares, set false once when the observation ends (possibly while a reading is under way).
struct WindowBadgeRegistration {
    Foundation::UUID id;

    WindowBadgeRegistration() : active_(std::make_shared<Flag>()) {}

    bool isActive() const {
        std::lock_guard lock(active_->mutex);
        return active_->value;
    }
    void deactivate() const {
        std::lock_guard lock(active_->mutex);
        active_->value = false;
    }

private:
    struct Flag {
        std::mutex mutex;
        bool value = true;
    };
    std::shared_ptr<Flag> active_;
};

} // namespace WindowTools
