/*
 * Asks the machine for the window number of an element, and rebuilds an element from the fixed
 * fields of a binary token.
 */
#include "Platform/Accessibility/AXPrivate.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <cstring>

namespace {
constexpr std::size_t tokenLength = 20;
constexpr std::uint32_t tokenMagic = 0x636f636f;
} // namespace

AXError _AXUIElementGetWindow(const AXUIElementRef& element, CGWindowID* window) {
    if (!element || window == nullptr) {
        return kAXErrorIllegalArgument;
    }
    Simulator::AccessibilityMessage message;
    message.kind = Simulator::AccessibilityMessage::Kind::windowNumber;
    AXError result = Simulator::Machine::current()->sendAccessibilityMessage(*element, message);
    // On failure the caller's window number is left unchanged.
    if (result == kAXErrorSuccess) {
        *window = message.windowNumber;
    }
    return result;
}

AXUIElementRef _AXUIElementCreateWithRemoteToken(const Foundation::Data& token) {
    // The exact length is checked first because the copies below read at fixed offsets up to byte
    // 20.
    if (token.size() != tokenLength) {
        return nullptr;
    }
    std::int32_t pid = 0;
    std::uint32_t zero = 0;
    std::uint32_t magic = 0;
    std::uint64_t element = 0;
    // Copied bytewise because the token promises no alignment; the 64-bit field at offset 12 is
    // not on a multiple of 8.
    std::memcpy(&pid, token.data(), sizeof pid);
    std::memcpy(&zero, token.data() + 4, sizeof zero);
    std::memcpy(&magic, token.data() + 8, sizeof magic);
    std::memcpy(&element, token.data() + 12, sizeof element);
    if (magic != tokenMagic || zero != 0 || pid <= 0) {
        return nullptr;
    }
    return AXUIElement::make(AXUIElement::Kind::element, pid, element);
}
