#include "Platform/IOKit/IOKitLib.hpp"

#include "Platform/Simulator/Machine.hpp"

namespace {
constexpr io_service_t platformExpertDevice = 0x1103;
}

CFDictionaryRef IOServiceMatching(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return CFValueCreate(CFValue(CFValue::Dictionary{{"IOProviderClass", CFValue(name)}}));
}

io_service_t IOServiceGetMatchingService(mach_port_t, CFDictionaryRef matching) {
    const CFValue* provider = matching ? matching->valueForKey("IOProviderClass") : nullptr;
    const auto* name = provider ? provider->getIf<std::string>() : nullptr;
    return name && *name == "IOPlatformExpertDevice" ? platformExpertDevice : IO_OBJECT_NULL;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, const std::string& key, const void*,
                                          IOOptionBits) {
    if (entry != platformExpertDevice) {
        return nullptr;
    }
    auto hardware = Simulator::Machine::current()->hardware();
    if (key == "IOPlatformUUID") {
        return CFValueCreate(CFValue(hardware.platformUUID));
    }
    if (key == "IOPlatformSerialNumber") {
        return CFValueCreate(CFValue(hardware.serialNumber));
    }
    if (key == "model") {
        return CFValueCreate(CFValue(hardware.model));
    }
    return nullptr;
}

kern_return_t IOObjectRelease(io_object_t object) {
    return object == IO_OBJECT_NULL ? kIOReturnNotFound : KERN_SUCCESS;
}
