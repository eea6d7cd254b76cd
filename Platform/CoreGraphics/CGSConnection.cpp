/*
 * Answers queries about connections, desktops, the menu bar display, processes and hot keys from
 * the current simulated machine, which each call looks up anew. The functions that take or return
 * a connection start with the window server's pacing, before the connection is checked, so a call
 * with an unknown connection is paced too. The process and hot key functions read the machine
 * without pacing. Failure comes back as 0, null, false or an error code.
 */
#include "Platform/CoreGraphics/CGSConnection.hpp"

#include "Platform/Simulator/Machine.hpp"

CGSConnectionID CGSMainConnectionID() {
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    // The connection belongs to the host's process; 0 means the host has no process entry.
    auto host = machine->process(machine->hostPID());
    return host ? host->connection : 0;
}

CGSSpaceID CGSGetActiveSpace(CGSConnectionID connection) {
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    if (!machine->processForConnection(connection)) {
        return 0;
    }
    return machine->activeSpace();
}

CFArrayRef CGSCopyManagedDisplaySpaces(CGSConnectionID connection) {
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    if (!machine->processForConnection(connection)) {
        return nullptr;
    }
    return CFValueCreate(machine->managedDisplaySpaces());
}

CFStringRef CGSCopyActiveMenuBarDisplayIdentifier(CGSConnectionID connection) {
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    if (!machine->processForConnection(connection)) {
        return nullptr;
    }
    auto id = machine->activeMenuBarDisplay();
    // Both steps can come up empty: no active display, or an identifier that no display answers
    // to.
    auto display = id ? machine->display(*id) : std::nullopt;
    if (!display) {
        return nullptr;
    }
    return CFValueCreate(CFValue(Simulator::Machine::displayIdentifier(*display)));
}

OSStatus GetProcessForPID(std::int32_t pid, ProcessSerialNumber* psn) {
    auto process = Simulator::Machine::current()->process(pid);
    // A null `psn` is reported with the same code as an unknown pid.
    if (!process || !process->isApplication || psn == nullptr) {
        return procNotFound;
    }
    // The pid itself is the low half, so pid 501 gives {0, 501}.
    psn->highLongOfPSN = 0;
    psn->lowLongOfPSN = static_cast<std::uint32_t>(pid);
    return noErr;
}

CGError CGSGetSymbolicHotKeyValue(int hotKey, std::uint16_t* keyEquivalent, std::uint32_t* keyCode,
                                  std::uint32_t* modifiers) {
    auto value = Simulator::Machine::current()->symbolicHotKey(hotKey);
    if (!value) {
        return kCGErrorIllegalArgument;
    }
    // Each output is optional, and none is touched when the lookup fails.
    if (keyEquivalent != nullptr) {
        *keyEquivalent = 0xFFFF;
    }
    if (keyCode != nullptr) {
        *keyCode = value->keyCode;
    }
    if (modifiers != nullptr) {
        *modifiers = static_cast<std::uint32_t>(value->modifiers);
    }
    return kCGErrorSuccess;
}

bool CGSIsSymbolicHotKeyEnabled(int hotKey) {
    auto value = Simulator::Machine::current()->symbolicHotKey(hotKey);
    // An unknown hot key counts as disabled.
    return value && value->enabled;
}
