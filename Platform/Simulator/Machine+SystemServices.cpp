#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/OpenedURLs.hpp"
#include "Platform/Simulator/RecentLog.hpp"

namespace Simulator {

// MARK: - Opened addresses

std::vector<std::string> Machine::openedURLs() const {
    std::vector<std::string> addresses;
    for (auto& request : OpenedURLs::of(const_cast<Machine&>(*this)).requests()) {
        addresses.push_back(std::move(request.address));
    }
    return addresses;
}

std::vector<Machine::ApplicationOpening> Machine::applicationOpenings() const {
    std::lock_guard lock(mutex_);
    return applicationOpenings_;
}

void Machine::noteApplicationOpeningLocked(std::string path, bool activates) {
    appendKeepingLatest(applicationOpenings_, ApplicationOpening{std::move(path), activates}, 4096);
}

std::map<std::string, Machine::Installed>::iterator Machine::installedAtLocked(const Foundation::URL& bundleURL) {
    auto path = bundleURL.standardized().path();
    auto found = installed_.find(path);
    if (found == installed_.end() && path.rfind("/System/", 0) == 0) {
        auto onStartupDisk = root_.path();
        while (!onStartupDisk.empty() && onStartupDisk.back() == '/') {
            onStartupDisk.pop_back();
        }
        found = installed_.find(onStartupDisk + path);
    }
    return found;
}

// MARK: - The Mission Control application

bool Machine::isMissionControlApplication(const Foundation::URL& bundleURL) const {
    auto path = bundleURL.standardized().path();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path == missionControlApplicationPath;
}

void Machine::openMissionControlApplication(bool activates,
                                            std::function<void(std::optional<std::string> failure)> completion) {
    std::optional<std::string> failure;
    Concurrency::Duration duration{};
    {
        std::lock_guard lock(mutex_);
        noteApplicationOpeningLocked(missionControlApplicationPath, activates);
        failure = std::exchange(missionControlOpenFailure_, std::nullopt);
        if (!failure) {
            requestMissionControlLocked(MissionControlMode::allWindows);
            duration = settings_.missionControlOpenDuration;
        }
    }
    effects_.after(duration, [completion = std::move(completion), failure] {
        if (completion) {
            completion(failure);
        }
    });
}

void Machine::failNextMissionControlApplicationOpen(std::string reason) {
    std::lock_guard lock(mutex_);
    missionControlOpenFailure_ = std::move(reason);
}

} // namespace Simulator
