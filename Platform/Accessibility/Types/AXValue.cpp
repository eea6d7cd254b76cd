/*
 * Packs plain values behind untyped pointers into typed containers and unpacks them again. The
 * type tag decides how the caller's memory is read or written, so the pointer must address a value
 * of exactly that type; neither direction can check this. The contents are copied both ways, which
 * leaves the caller's variable free to go out of scope.
 */
#include "Platform/Accessibility/Types/AXValue.hpp"

namespace {

template <class T> AXValueRef make(AXValueType type, const void* valuePtr) {
    return std::make_shared<AXValue>(type, *static_cast<const T*>(valuePtr));
}

template <class T> bool copyOut(const AXValue::Storage& storage, void* valuePtr) {
    // Looks the alternative up instead of assuming it: a container constructed with a tag that
    // does not match its storage gives false and leaves the caller's memory untouched.
    const auto* held = std::get_if<T>(&storage);
    if (!held) {
        return false;
    }
    *static_cast<T*>(valuePtr) = *held;
    return true;
}

} // namespace

AXValueRef AXValueCreate(AXValueType type, const void* valuePtr) {
    // Comes before the null check because an illegal-type container needs no pointer.
    if (type == kAXValueIllegalType) {
        return std::make_shared<AXValue>(type, std::monostate{});
    }
    if (valuePtr == nullptr) {
        return nullptr;
    }
    switch (type) {
    case kAXValueCGPointType:
        return make<CGPoint>(type, valuePtr);
    case kAXValueCGSizeType:
        return make<CGSize>(type, valuePtr);
    case kAXValueCGRectType:
        return make<CGRect>(type, valuePtr);
    case kAXValueCFRangeType:
        return make<CFRange>(type, valuePtr);
    case kAXValueAXErrorType:
        return make<AXError>(type, valuePtr);
    default:
        return nullptr;
    }
}

AXValueType AXValueGetType(const AXValueRef& value) { return value ? value->type() : kAXValueIllegalType; }

bool AXValueGetValue(const AXValueRef& value, AXValueType type, void* valuePtr) {
    if (!value || valuePtr == nullptr || type != value->type()) {
        return false;
    }
    switch (type) {
    case kAXValueCGPointType:
        return copyOut<CGPoint>(value->storage(), valuePtr);
    case kAXValueCGSizeType:
        return copyOut<CGSize>(value->storage(), valuePtr);
    case kAXValueCGRectType:
        return copyOut<CGRect>(value->storage(), valuePtr);
    case kAXValueCFRangeType:
        return copyOut<CFRange>(value->storage(), valuePtr);
    case kAXValueAXErrorType:
        return copyOut<AXError>(value->storage(), valuePtr);
    default:
        return false;
    }
}

AXValueRef AXValueFromCFValue(const CFValue& value) { return value.object<AXValue>(); }
