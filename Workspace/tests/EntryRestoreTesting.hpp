#pragma once

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <string>

namespace EntryRestoreTesting {

// What a restore through the restorer's entry needs of a simulated Mac while it lives: desktops that switch by
// their hot keys (the system version that uses them) and Automation of System Events granted, which the entry
// asks for before anything else. The process's system version is put back afterwards.
class EntryRestoreSettings {
public:
    explicit EntryRestoreSettings(Simulator::Machine& machine) {
        auto& info = Foundation::ProcessInfo::processInfo();
        savedVersion_ = info.operatingSystemVersion();
        savedBuild_ = info.operatingSystemBuild();
        info.setOperatingSystemVersion({27, 0, 0}, "24A335");
        machine.automation().setPermission("com.apple.systemevents", Simulator::AutomationPermission::granted);
    }
    ~EntryRestoreSettings() {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion_, savedBuild_);
    }
    EntryRestoreSettings(const EntryRestoreSettings&) = delete;
    EntryRestoreSettings& operator=(const EntryRestoreSettings&) = delete;

private:
    Foundation::OperatingSystemVersion savedVersion_;
    std::string savedBuild_;
};

} // namespace EntryRestoreTesting
