#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>

namespace KeyboardShortcuts {

enum class AssociationPolicy { assign, retainNonatomic, copyNonatomic, retain, copy };

// The object runtime's value for a policy.
constexpr std::uintptr_t runtimeValue(AssociationPolicy policy) {
    switch (policy) {
    case AssociationPolicy::assign:
        return 0;
    case AssociationPolicy::retainNonatomic:
        return 1;
    case AssociationPolicy::copyNonatomic:
        return 3;
    case AssociationPolicy::retain:
        return 0x301;
    case AssociationPolicy::copy:
        return 0x303;
    }
    return 0;
}

// A value of type T attached to objects, keyed by this association's identity. Values are held as copies for
// every policy; the policy is kept for what reads it.
template <class T> class ObjectAssociation {
public:
    explicit ObjectAssociation(AssociationPolicy policy = AssociationPolicy::retainNonatomic)
        : policy(policy) {}
    ObjectAssociation(const ObjectAssociation&) = delete;
    ObjectAssociation& operator=(const ObjectAssociation&) = delete;

    const AssociationPolicy policy;

    // Nothing when the object has no value under this association, or one of another type.
    std::optional<T> get(const NSObject& object) const {
        auto stored = std::static_pointer_cast<std::any>(object.associatedObject(this));
        const T* value = stored ? std::any_cast<T>(stored.get()) : nullptr;
        return value ? std::optional<T>(*value) : std::nullopt;
    }
    // Nothing removes the association.
    void set(NSObject& object, std::optional<T> value) const {
        object.setAssociatedObject(this, value ? std::make_shared<std::any>(std::move(*value)) : nullptr);
    }
};

} // namespace KeyboardShortcuts
