#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <sys/types.h>

// A reference to one user-interface element of an application (or to the system as a whole), as Accessibility
// hands it out: the process and the element's number inside it. Copies of one element are distinct objects that
// compare equal (`CFEqual`). Each object keeps its own messaging timeout and, as any platform object may, values
// attached to it.
class AXUIElement final : public CFObject, public NSObject {
public:
    enum class Kind { systemWide, element };
    // The number under which an application's own element is addressed.
    static constexpr std::uint64_t applicationElementID = ~std::uint64_t{0};

    static std::shared_ptr<AXUIElement> make(Kind kind, pid_t pid, std::uint64_t elementID);

    Kind kind() const { return kind_; }
    pid_t pid() const { return pid_; }
    std::uint64_t elementID() const { return elementID_; }
    bool isApplication() const { return kind_ == Kind::element && elementID_ == applicationElementID; }

    // Seconds; 0 when none was set on this object.
    float messagingTimeout() const { return messagingTimeout_.load(); }
    void setMessagingTimeout(float seconds) { messagingTimeout_.store(seconds); }

    AXUIElement(Kind kind, pid_t pid, std::uint64_t elementID) : kind_(kind), pid_(pid), elementID_(elementID) {}

private:
    const Kind kind_;
    const pid_t pid_;
    const std::uint64_t elementID_;
    std::atomic<float> messagingTimeout_{0};
};

using AXUIElementRef = std::shared_ptr<AXUIElement>;
using CFHashCode = unsigned long;

// Same process, same element. Two null references are equal.
bool CFEqual(const AXUIElementRef& a, const AXUIElementRef& b);
// A 32-bit digest of the process and the element number: distinct elements may share it.
CFHashCode CFHash(const AXUIElementRef& element);

// The element held by a copied value, when it holds one.
AXUIElementRef AXUIElementFromCFValue(const CFValue& value);
inline CFValue CFValueWithElement(AXUIElementRef element) { return CFValue(CFValue::Object(std::move(element))); }
