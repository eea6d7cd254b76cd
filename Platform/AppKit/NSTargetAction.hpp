#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <functional>
#include <memory>
#include <typeindex>

// Target-action: a control sends its action (a selector) to its target with itself as the sender. An object
// answers the selectors registered for its class (its own action methods and those an extension adds), so a
// target that does not answer an action is possible and the send reports it.
class NSTargetAction {
public:
    template <class T> using Method = std::function<void(T& receiver, const std::shared_ptr<NSObject>& sender)>;

    // Registers (or replaces) the method for objects whose dynamic type is exactly T.
    template <class T> static void addMethod(SEL action, Method<T> method) {
        addMethod(std::type_index(typeid(T)), action,
                  [method = std::move(method)](NSObject& receiver, const std::shared_ptr<NSObject>& sender) {
                      method(static_cast<T&>(receiver), sender);
                  });
    }

    // False when there is no target or action, or the target does not answer the action.
    static bool send(SEL action, const std::shared_ptr<NSObject>& target, const std::shared_ptr<NSObject>& sender);

private:
    static void addMethod(std::type_index type, SEL action, Method<NSObject> method);
};
