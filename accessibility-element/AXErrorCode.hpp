#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace AccessibilityElement {

// An Accessibility result code as a thrown error: domain "ApplicationServices.AXError", the code as its number.
// Two are equal when domain and code are.
class AXErrorCode : public Foundation::Error {
public:
    static constexpr const char* domain = "ApplicationServices.AXError";

    explicit AXErrorCode(AXError code);

    AXError code() const noexcept { return code_; }

    friend bool operator==(const AXErrorCode& a, const AXErrorCode& b) { return a.code_ == b.code_; }

private:
    AXError code_;
};

// Nothing for success; throws the code as `AXErrorCode` for any other.
void throwIfFailure(AXError code);

} // namespace AccessibilityElement
