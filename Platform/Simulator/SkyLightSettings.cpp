#include "Platform/Simulator/SkyLightSettings.hpp"

namespace Simulator {

void SkyLightSettings::setFrameworkAvailable(bool available) {
    std::lock_guard lock(mutex_);
    frameworkAvailable_ = available;
}

bool SkyLightSettings::isFrameworkAvailable() const {
    std::lock_guard lock(mutex_);
    return frameworkAvailable_;
}

void SkyLightSettings::removeSymbol(const std::string& name) {
    std::lock_guard lock(mutex_);
    removed_.insert(name);
}

void SkyLightSettings::restoreSymbol(const std::string& name) {
    std::lock_guard lock(mutex_);
    removed_.erase(name);
}

bool SkyLightSettings::isSymbolRemoved(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return removed_.count(name) != 0;
}

void SkyLightSettings::failNextCall(const std::string& name) {
    std::lock_guard lock(mutex_);
    failNext_.insert(name);
}

bool SkyLightSettings::beginCall(std::string_view name) {
    runChangesAt(name);
    std::lock_guard lock(mutex_);
    auto known = callNames_.find(name);
    if (known == callNames_.end()) {
        known = callNames_.emplace(name).first;
    }
    calls_.append(&*known);
    if (auto found = failNext_.find(name); found != failNext_.end()) {
        failNext_.erase(found);
        return true;
    }
    return false;
}

std::vector<std::string> SkyLightSettings::callLog() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> log;
    for (const auto* name : calls_.entries()) {
        log.push_back(*name);
    }
    return log;
}

void SkyLightSettings::clearCallLog() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void SkyLightSettings::runAtNextCall(const std::string& name, std::function<void()> change) {
    std::lock_guard lock(mutex_);
    changes_.emplace(name, std::move(change));
}

void SkyLightSettings::runChangesAt(std::string_view name) const {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = changes_.equal_range(name);
        for (auto it = first; it != last; ++it) {
            due.push_back(std::move(it->second));
        }
        changes_.erase(first, last);
    }
    for (auto& change : due) {
        change();
    }
}

} // namespace Simulator
