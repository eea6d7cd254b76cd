/*
 * Copies the machine's symbolic hot keys into an array of dictionaries, with each key's modifier
 * flags turned into Carbon bits. The entries from the machine's table come first and the
 * keyboard's extra ones follow unchanged. The output is written only after the whole array is
 * built, so an early return leaves the caller's variable as it was.
 */
#include "Platform/Carbon/HIToolbox.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <array>
#include <utility>

namespace {

// Device-independent modifier flags and their Carbon bits.
constexpr std::array<std::pair<std::uint64_t, std::uint32_t>, 6> carbonBits{{
    {0x10000, alphaLock},
    {0x20000, shiftKey},
    {0x40000, controlKey},
    {0x80000, optionKey},
    {0x100000, cmdKey},
    {0x800000, kEventKeyModifierFnMask},
}};

// Flags that the table does not list are dropped. For example 0x50000 holds 0x40000 and 0x10000,
// which give controlKey | alphaLock, that is 0x1000 | 0x400 = 0x1400.
std::int64_t carbonModifiers(std::uint64_t flags) {
    std::int64_t bits = 0;
    for (const auto& [flag, bit] : carbonBits) {
        if (flags & flag) {
            bits |= bit;
        }
    }
    return bits;
}

} // namespace

OSStatus CopySymbolicHotKeys(CFArrayRef* outHotKeyArray) {
    if (!outHotKeyArray) {
        return paramErr;
    }
    auto machine = Simulator::Machine::current();
    auto& keyboard = machine->keyboard();
    if (auto status = keyboard.symbolicHotKeysStatus(); status != noErr) {
        return status;
    }
    CFValue::Array entries;
    for (const auto& [number, key] : machine->symbolicHotKeys()) {
        // Built in place: copied out of an initialiser list, the values made the optimiser warn of an
        // uninitialised variant.
        CFValue::Dictionary entry;
        entry.emplace(kHISymbolicHotKeyCode, static_cast<std::int64_t>(key.keyCode));
        entry.emplace(kHISymbolicHotKeyModifiers, carbonModifiers(key.modifiers));
        entry.emplace(kHISymbolicHotKeyEnabled, key.enabled);
        entries.emplace_back(std::move(entry));
    }
    for (auto& extra : keyboard.extraSymbolicHotKeyEntries()) {
        entries.push_back(std::move(extra));
    }
    *outHotKeyArray = CFValueCreate(CFValue(std::move(entries)));
    return noErr;
}
