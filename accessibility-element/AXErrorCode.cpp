/*
 * Turns result codes into exceptions; code -25204 gives a message ending in
 * "(ApplicationServices.AXError error -25204.)".
 */
#include "accessibility-element/AXErrorCode.hpp"

namespace AccessibilityElement {

AXErrorCode::AXErrorCode(AXError code)
    : Foundation::Error("The operation couldn’t be completed. (" + std::string(domain) + " error " +
                        std::to_string(code) + ".)"),
      code_(code) {}

void throwIfFailure(AXError code) {
    if (code != kAXErrorSuccess) {
        throw AXErrorCode(code);
    }
}

} // namespace AccessibilityElement
