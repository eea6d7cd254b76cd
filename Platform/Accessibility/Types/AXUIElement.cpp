/*
 * Makes elements and gives them value identity: `CFEqual` compares kind, process and number, and
 * `CFHash` draws on the same three, so equal elements hash alike.
 */
#include "Platform/Accessibility/Types/AXUIElement.hpp"

std::shared_ptr<AXUIElement> AXUIElement::make(Kind kind, pid_t pid, std::uint64_t elementID) {
    return std::make_shared<AXUIElement>(kind, pid, elementID);
}

bool CFEqual(const AXUIElementRef& a, const AXUIElementRef& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->kind() == b->kind() && a->pid() == b->pid() && a->elementID() == b->elementID();
}

CFHashCode CFHash(const AXUIElementRef& element) {
    if (!element) {
        return 0;
    }
    if (element->kind() == AXUIElement::Kind::systemWide) {
        return 0x5157A11Du;
    }
    auto id = element->elementID();
    std::uint32_t digest = static_cast<std::uint32_t>(element->pid()) * 0x9E3779B1u;
    // Folds both halves of the 64-bit number in; under one pid, the numbers 1 and 2^32 therefore
    // share a digest.
    digest ^= static_cast<std::uint32_t>(id) ^ static_cast<std::uint32_t>(id >> 32);
    return digest;
}

AXUIElementRef AXUIElementFromCFValue(const CFValue& value) { return value.object<AXUIElement>(); }
