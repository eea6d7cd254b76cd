/*
 * Answers the I/O registry calls from the simulated machine. The platform expert device is a fixed
 * handle whose properties are read from the machine's hardware description, while ports, iterators
 * and interest notifications live on the machine's display bus. Calls that take a port go to the
 * machine the port was made on, but calls that take a bare object go to the current machine, so a
 * handle has to be used while its own machine is current. Empty results from the bus are turned
 * into null or kIOReturn codes.
 */
#include "Platform/IOKit/IOKitLib.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <cstring>
#include <memory>

namespace {
// IOObjectRelease compares a handle with this value before it asks the bus, so the bus must not
// give the same number to one of its own objects.
constexpr io_service_t platformExpertDevice = 0x1103;

// A null dictionary, a missing key and a value that is not a string all give an empty result, so
// callers have a single case to test.
std::optional<std::string> providerClass(const CFDictionaryRef& matching) {
    const CFValue* provider = matching ? matching->valueForKey("IOProviderClass") : nullptr;
    const auto* name = provider ? provider->getIf<std::string>() : nullptr;
    return name ? std::optional(*name) : std::nullopt;
}
} // namespace

// The port of one client on the bus of the machine it was made on.
struct IONotificationPort {
    // Held weakly so that a port does not keep its machine alive. Once the machine is gone,
    // registrations on the port fail with kIOReturnBadArgument and setting a queue does nothing.
    std::weak_ptr<Simulator::Machine> machine;
    Simulator::DisplayBus::Object object = 0;
};

// A null name gives a null dictionary, which providerClass later reads as naming no class.
CFDictionaryRef IOServiceMatching(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return CFValueCreate(CFValue(CFValue::Dictionary{{"IOProviderClass", CFValue(name)}}));
}

io_service_t IOServiceGetMatchingService(mach_port_t, CFDictionaryRef matching) {
    auto name = providerClass(matching);
    // Display classes give IO_OBJECT_NULL here. Their services are reached through the iterators
    // that IOServiceAddMatchingNotification returns.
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
    if (object == IO_OBJECT_NULL) {
        return kIOReturnNotFound;
    }
    // The device is not counted, so releasing it succeeds however often it is done. A bus object
    // can be released once, and a second attempt gives kIOReturnNotFound.
    if (object == platformExpertDevice) {
        return KERN_SUCCESS;
    }
    return Simulator::Machine::current()->displayBus().release(object) ? KERN_SUCCESS : kIOReturnNotFound;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t) {
    auto machine = Simulator::Machine::current();
    auto object = machine->displayBus().createPort();
    if (!object) {
        return nullptr;
    }
    // The caller owns the port and must end it with IONotificationPortDestroy, which removes it
    // from the bus as well as freeing it.
    return new IONotificationPort{machine, *object};
}

void IONotificationPortDestroy(IONotificationPortRef notify) {
    if (notify == nullptr) {
        return;
    }
    // If the machine has already gone, there is no bus left to tell, but the port itself must
    // still be freed.
    if (auto machine = notify->machine.lock()) {
        machine->displayBus().destroyPort(notify->object);
    }
    delete notify;
}

void IONotificationPortSetDispatchQueue(IONotificationPortRef notify, Foundation::DispatchQueue* queue) {
    if (notify == nullptr) {
        return;
    }
    if (auto machine = notify->machine.lock()) {
        machine->displayBus().setPortQueue(notify->object, queue);
    }
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification) {
    auto name = providerClass(matching);
    auto machine = notifyPort ? notifyPort->machine.lock() : nullptr;
    // Everything is checked before the bus is asked, so a bad argument registers nothing and
    // leaves the caller's iterator variable unwritten.
    if (!machine || !name || notificationType == nullptr || callback == nullptr || notification == nullptr) {
        return kIOReturnBadArgument;
    }
    Simulator::DisplayBus::Matching kind;
    if (std::strcmp(notificationType, kIOFirstMatchNotification) == 0) {
        kind = Simulator::DisplayBus::Matching::firstMatch;
    } else if (std::strcmp(notificationType, kIOTerminatedNotification) == 0) {
        kind = Simulator::DisplayBus::Matching::terminated;
    } else {
        return kIOReturnBadArgument;
    }
    // The callback keeps refCon as a bare pointer, so what it points to must outlive the
    // registration and any call already waiting on the queue.
    auto iterator = machine->displayBus().addMatchingNotification(
        notifyPort->object, *name, kind,
        [callback, refCon](io_iterator_t fired) { callback(refCon, fired); });
    if (!iterator) {
        return kIOReturnNoResources;
    }
    *notification = *iterator;
    return KERN_SUCCESS;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification) {
    auto machine = notifyPort ? notifyPort->machine.lock() : nullptr;
    if (!machine || interestType == nullptr || std::strcmp(interestType, kIOGeneralInterest) != 0 ||
        callback == nullptr || notification == nullptr) {
        return kIOReturnBadArgument;
    }
    auto object = machine->displayBus().addInterestNotification(
        notifyPort->object, service, [callback, refCon](io_service_t sender, std::uint32_t message) {
            // The last argument is always null: the bus passes on only the sender and the message
            // number.
            callback(refCon, sender, message, nullptr);
        });
    if (!object) {
        return kIOReturnNoResources;
    }
    *notification = *object;
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    return Simulator::Machine::current()->displayBus().iteratorNext(iterator);
}

kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, std::uint64_t* entryID) {
    if (entryID == nullptr) {
        return kIOReturnBadArgument;
    }
    // The ID is written only when the bus knows the entry, so on failure the caller's variable
    // keeps its old value.
    auto found = Simulator::Machine::current()->displayBus().registryEntryID(entry);
    if (!found) {
        return kIOReturnNotFound;
    }
    *entryID = *found;
    return KERN_SUCCESS;
}
