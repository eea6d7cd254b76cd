/*
 * Reads the Mac's model through sysctl and derives a hashed machine identifier from the I/O
 * Registry. The two accessors keep their first result in function-local statics; the read
 * functions do the work and keep nothing. The raw platform UUID is used only as hash input and is
 * not returned.
 */
#include "Utils/Hardware/HardwareInfo.hpp"

#include "Platform/CommonCrypto/CommonDigest.hpp"
#include "Platform/Darwin/sysctl.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/IOKit/IOKitLib.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace Utils {

const std::optional<std::string>& HardwareInfo::deviceModel() {
    static const std::optional<std::string> model = readDeviceModel(::sysctlbyname);
    return model;
}

const std::optional<std::string>& HardwareInfo::machineFingerprint() {
    static const std::optional<std::string> fingerprint = readMachineFingerprint();
    return fingerprint;
}

std::optional<std::string> HardwareInfo::readDeviceModel(const SysctlByName& sysctlbyname) {
    std::size_t length = 0;
    // With no buffer the call reports only the size needed, which sets the allocation for the
    // second call.
    if (sysctlbyname("hw.model", nullptr, &length, nullptr, 0) != 0 || length == 0) {
        return std::nullopt;
    }
    std::vector<char> buffer(length, '\0');
    if (sysctlbyname("hw.model", buffer.data(), &length, nullptr, 0) != 0) {
        return std::nullopt;
    }
    // The answer may be shorter than the first one said; never read past either.
    auto end = buffer.begin() + static_cast<std::ptrdiff_t>(std::min(length, buffer.size()));
    // Stops at the terminating zero: a reported length of 8 for "Mac14,2" gives 7 characters.
    // Without a zero the text runs to the end of the valid part.
    auto terminator = std::find(buffer.begin(), end, '\0');
    return Foundation::decodingUTF8(std::string_view(buffer.data(), static_cast<std::size_t>(terminator - buffer.begin())));
}

std::optional<std::string> HardwareInfo::readMachineFingerprint() {
    io_service_t service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    if (service == IO_OBJECT_NULL) {
        return std::nullopt;
    }
    auto property = IORegistryEntryCreateCFProperty(service, "IOPlatformUUID", nullptr, 0);
    // Released before the result is examined, so the early return below cannot leak the service.
    IOObjectRelease(service);
    const auto* uuid = property ? property->getIf<std::string>() : nullptr;
    if (!uuid || uuid->empty()) {
        return std::nullopt;
    }
    return fingerprint(*uuid);
}

std::string HardwareInfo::fingerprint(std::string_view platformUUID) {
    // Lower-casing first gives one fingerprint for a UUID whichever case it is written in.
    auto lowered = Foundation::lowercased(platformUUID);
    std::array<unsigned char, CC_SHA256_DIGEST_LENGTH> digest{};
    CC_SHA256(lowered.data(), static_cast<CC_LONG>(lowered.size()), digest.data());
    std::string hex;
    hex.reserve(2 * digest.size());
    for (unsigned char byte : digest) {
        // Two digits and the terminating zero; the padding turns byte 10 into "0a", which keeps
        // the length at 64.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

} // namespace Utils
