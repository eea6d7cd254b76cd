#include "Platform/Simulator/SystemFilesLocator.hpp"

#include "Platform/Foundation/Files/SystemFiles.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <mutex>

namespace Simulator {

SystemFilesLocatorInstallation::SystemFilesLocatorInstallation() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        Foundation::setSystemFilesRootLocator([]() -> std::optional<Foundation::URL> {
            auto machine = Machine::current();
            return machine ? std::optional(machine->root()) : std::nullopt;
        });
    });
}

} // namespace Simulator
