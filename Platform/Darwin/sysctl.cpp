#include "Platform/Darwin/sysctl.hpp"

#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

int sysctlbyname(const char* name, void* oldValue, std::size_t* oldLength, const void* newValue, std::size_t) {
    if (name == nullptr || oldLength == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (newValue != nullptr) {
        errno = EPERM;
        return -1;
    }
    std::variant<std::string, std::int32_t> value;
    std::string key = name;
    auto& info = Foundation::ProcessInfo::processInfo();
    if (key == "hw.model") {
        value = Simulator::Machine::current()->hardware().model;
    } else if (key == "kern.osversion") {
        value = info.operatingSystemBuild();
    } else if (key == "kern.osproductversion") {
        auto version = info.operatingSystemVersion();
        value = std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) +
                (version.patchVersion ? "." + std::to_string(version.patchVersion) : "");
    } else if (key == "hw.ncpu") {
        value = std::int32_t{10};
    } else {
        errno = ENOENT;
        return -1;
    }
    const void* bytes;
    std::size_t size;
    if (const auto* text = std::get_if<std::string>(&value)) {
        bytes = text->c_str();
        size = text->size() + 1;
    } else {
        bytes = &std::get<std::int32_t>(value);
        size = sizeof(std::int32_t);
    }
    if (oldValue == nullptr) {
        *oldLength = size;
        return 0;
    }
    if (*oldLength < size) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(oldValue, bytes, size);
    *oldLength = size;
    return 0;
}
