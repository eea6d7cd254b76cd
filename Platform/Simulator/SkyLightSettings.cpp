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

bool SkyLightSettings::beginCall(const std::string& name) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
    if (auto found = failNext_.find(name); found != failNext_.end()) {
        failNext_.erase(found);
        return true;
    }
    return false;
}

std::vector<std::string> SkyLightSettings::callLog() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SkyLightSettings::clearCallLog() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace Simulator
