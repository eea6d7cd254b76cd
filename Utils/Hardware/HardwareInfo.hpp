#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Utils {

// Two facts about the machine, for usage reports. Each is computed on its first read (concurrent first readers
// wait for the one computation) and kept for the life of the process; a failure is kept too.
struct HardwareInfo {
    // The model identifier under "hw.model"; nothing when it cannot be read.
    static const std::optional<std::string>& deviceModel();
    // 64 lower-case hexadecimal digits: the SHA-256 of the lower-cased platform UUID; nothing without a UUID.
    static const std::optional<std::string>& machineFingerprint();

    // The computations behind the kept values, each time anew. `sysctlbyname` stands for the system's lookup.
    using SysctlByName = std::function<int(const char* name, void* value, std::size_t* length, const void* newValue,
                                           std::size_t newLength)>;
    static std::optional<std::string> readDeviceModel(const SysctlByName& sysctlbyname);
    static std::optional<std::string> readMachineFingerprint();
    // The fingerprint of a platform UUID as text.
    static std::string fingerprint(std::string_view platformUUID);
};

} // namespace Utils
