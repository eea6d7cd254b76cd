/*
 * Both functions read the machine's setting at each call and cache nothing.
 */
#include "Platform/Accessibility/AXTrust.hpp"

#include "Platform/Simulator/Machine.hpp"

bool AXIsProcessTrusted() { return Simulator::Machine::current()->settings().accessibilityTrusted; }

bool AXIsProcessTrustedWithOptions(const CFDictionaryRef& options) {
    auto machine = Simulator::Machine::current();
    bool trusted = machine->settings().accessibilityTrusted;
    const CFValue* prompt = options ? options->valueForKey(kAXTrustedCheckOptionPrompt) : nullptr;
    // The answer was read before prompting, so permission granted through the prompt can show only
    // in a later call.
    if (!trusted && prompt && prompt->boolValue().value_or(false)) {
        machine->promptForAccessibilityTrust();
    }
    return trusted;
}
