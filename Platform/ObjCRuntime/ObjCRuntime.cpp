/*
 * Keeps a process-wide table of selectors and classes behind one mutex and answers lookups by name
 * or by walking a superclass chain. Classes enter it either complete, through registerClass, or in
 * steps: allocate a pair, add methods, then register or dispose of it. Callers hold raw pointers
 * into the table, so replaced and unregistered classes are set aside rather than destroyed. Code
 * that changes a class first finds it by name and then compares addresses, since a newer class may
 * have taken the name.
 */
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <stdexcept>

namespace {

struct Registry {
    std::mutex mutex;
    // Selectors and classes live as long as the process, so their pointers stay valid.
    std::map<std::string, std::unique_ptr<objc_selector>> selectors;
    std::map<std::string, std::unique_ptr<objc_class>> classes;
    // Owns classes that were replaced or unregistered, because subclasses and objects may still
    // point to them.
    std::vector<std::unique_ptr<objc_class>> retired;
    // Pairs allocated and not yet registered or disposed of.
    std::map<std::string, std::unique_ptr<objc_class>> pendingPairs;
};

// The function-local static is built on first use, so classes can also be registered while other
// globals are being initialised.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The caller must already hold the mutex, which is not recursive. One object per name means
// selectors can be compared, and used as map keys, by address.
SEL selectorLocked(Registry& shared, const std::string& name) {
    auto& slot = shared.selectors[name];
    if (!slot) {
        slot = std::make_unique<objc_selector>(objc_selector{name});
    }
    return slot.get();
}

// Searches from the class upwards, so the nearest definition wins and a subclass overrides its
// base. The result points into that class's map: adding other methods leaves it valid, but
// removing this method does not.
Method lookup(Class cls, SEL selector, bool classSide) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (Class current = cls; current != nullptr; current = current->superclass) {
        const auto& methods = classSide ? current->classMethods : current->instanceMethods;
        if (auto found = methods.find(selector); found != methods.end()) {
            return &found->second;
        }
    }
    return nullptr;
}

} // namespace

SEL sel_registerName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    return selectorLocked(shared, name);
}

const char* sel_getName(SEL selector) { return selector ? selector->name.c_str() : nullptr; }

// An empty isAvailable counts as available. Since the callback runs with the mutex released, it
// may itself call runtime functions; under the lock that would deadlock.
Class objc_getClass(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    Class cls = nullptr;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        auto found = shared.classes.find(name);
        cls = found == shared.classes.end() ? nullptr : found->second.get();
    }
    // Asked outside the lock: the answer may come from elsewhere in the platform.
    return cls && cls->isAvailable && !cls->isAvailable() ? nullptr : cls;
}

Class NSClassFromString(const std::string& name) { return objc_getClass(name.c_str()); }

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : nullptr; }

bool class_respondsToSelector(Class cls, SEL selector) {
    return cls != nullptr && selector != nullptr && lookup(cls, selector, false) != nullptr;
}

// A missing method or a null argument passes through both calls as null and comes out as an empty
// IMP. Test it before use, because calling an empty std::function throws std::bad_function_call.
IMP class_getMethodImplementation(Class cls, SEL selector) {
    return method_getImplementation(class_getInstanceMethod(cls, selector));
}

IMP class_getClassMethodImplementation(Class cls, SEL selector) {
    return method_getImplementation(class_getClassMethod(cls, selector));
}

SEL NSSelectorFromString(const std::string& name) { return sel_registerName(name.c_str()); }

Method class_getInstanceMethod(Class cls, SEL selector) {
    return cls && selector ? lookup(cls, selector, false) : nullptr;
}

Method class_getClassMethod(Class cls, SEL selector) {
    return cls && selector ? lookup(cls, selector, true) : nullptr;
}

// Returns a copy of the function, so it can still be called after the method is removed from its
// class.
IMP method_getImplementation(Method method) { return method ? method->implementation : nullptr; }

Class object_getClass(const id& object) { return object ? object->isa : nullptr; }

// The pointer form of any_cast gives null on a type mismatch instead of throwing. The match is
// exact: a shared_ptr to a derived type stored without converting it to `id` is not found.
id objc_objectFromAny(const std::any& value) {
    if (const auto* object = std::any_cast<id>(&value)) {
        return *object;
    }
    return nullptr;
}

namespace ObjCRuntime {

// The new class is completed before it is listed, so an unknown superclass throws and leaves a
// current class of that name in place. Existing subclasses keep pointing to the class they were
// registered under, even after it is replaced.
Class registerClass(const ClassDescription& description) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto made = std::make_unique<objc_class>();
    made->name = description.name;
    made->isAvailable = description.isAvailable;
    if (!description.superclass.empty()) {
        auto super = shared.classes.find(description.superclass);
        if (super == shared.classes.end()) {
            throw std::invalid_argument("unknown superclass " + description.superclass);
        }
        made->superclass = super->second.get();
    }
    for (const auto& entry : description.instanceMethods) {
        SEL selector = selectorLocked(shared, entry.first);
        // The encoding starts empty, so method_getTypeEncoding answers null until
        // setInstanceMethodTypeEncoding fills it in.
        made->instanceMethods[selector] = objc_method{selector, entry.second, ""};
    }
    for (const auto& entry : description.classMethods) {
        SEL selector = selectorLocked(shared, entry.first);
        made->classMethods[selector] = objc_method{selector, entry.second, ""};
    }
    // The lookup creates an empty slot for a new name, so a filled slot means that a class is
    // being replaced.
    auto& slot = shared.classes[description.name];
    if (slot) {
        // Someone may still hold the old class; it stays valid, only unlisted.
        shared.retired.push_back(std::move(slot));
    }
    slot = std::move(made);
    return slot.get();
}

void unregisterClass(const std::string& name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (auto found = shared.classes.find(name); found != shared.classes.end()) {
        // Ownership moves to the retired list before the erase; erasing first would destroy a
        // class that callers may still hold.
        shared.retired.push_back(std::move(found->second));
        shared.classes.erase(found);
    }
}

} // namespace ObjCRuntime

// MARK: - Classes made at run time

const char* method_getTypeEncoding(Method method) {
    return method && !method->types.empty() ? method->types.c_str() : nullptr;
}

Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }

// The pair stays in pendingPairs, where objc_getClass does not look, until it is registered. Both
// maps are checked, so a name being built cannot be allocated twice. A null superclass makes a
// root class.
Class objc_allocateClassPair(Class superclass, const char* name, std::size_t) {
    if (name == nullptr) {
        return nullptr;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    if (shared.classes.count(name) != 0 || shared.pendingPairs.count(name) != 0) {
        return nullptr;
    }
    auto made = std::make_unique<objc_class>();
    made->name = name;
    made->superclass = superclass;
    auto& slot = shared.pendingPairs[name];
    slot = std::move(made);
    return slot.get();
}

bool class_addMethod(Class cls, SEL name, IMP implementation, const char* types) {
    if (!cls || !name || !implementation) {
        return false;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    // Only classes the runtime made at run time are changed here.
    auto pending = shared.pendingPairs.find(cls->name);
    // The caller's pointer is const; the matching owner in the registry supplies the one that can
    // be changed. Comparing addresses turns away a retired class whose name now belongs to
    // another.
    objc_class* target = pending != shared.pendingPairs.end() && pending->second.get() == cls ? pending->second.get()
                                                                                               : nullptr;
    if (!target) {
        auto found = shared.classes.find(cls->name);
        target = found != shared.classes.end() && found->second.get() == cls ? found->second.get() : nullptr;
    }
    // Only the class's own methods are checked, so an inherited method can be overridden but an
    // own one is not replaced.
    if (!target || target->instanceMethods.count(name) != 0) {
        return false;
    }
    target->instanceMethods[name] = objc_method{name, std::move(implementation), types ? types : ""};
    return true;
}

void objc_registerClassPair(Class cls) {
    if (!cls) {
        return;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto pending = shared.pendingPairs.find(cls->name);
    if (pending == shared.pendingPairs.end() || pending->second.get() != cls) {
        return;
    }
    // Moving the owner keeps the object's address, so the pointer from objc_allocateClassPair
    // remains the class's identity. The move must come before the erase, which would otherwise
    // free the class.
    shared.classes[cls->name] = std::move(pending->second);
    shared.pendingPairs.erase(pending);
}

// Frees a pending pair, after which its pointer and its methods must not be used. A class that is
// already registered is left alone.
void objc_disposeClassPair(Class cls) {
    if (!cls) {
        return;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto pending = shared.pendingPairs.find(cls->name);
    if (pending != shared.pendingPairs.end() && pending->second.get() == cls) {
        shared.pendingPairs.erase(pending);
    }
}

Class object_setClass(const id& object, Class cls) {
    if (!object) {
        return nullptr;
    }
    Class old = object->isa;
    // Only the class pointer changes; the C++ object and its data stay as they were, and later
    // lookups through object_getClass start at the new class.
    object->isa = cls;
    return old;
}

namespace ObjCRuntime {

namespace {

// Runs `change` on the registered class itself (not one retired under its name), under the lock.
template <class Change> bool changeRegisteredClass(Class cls, SEL selector, Change change) {
    if (!cls || !selector) {
        return false;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.classes.find(cls->name);
    if (found == shared.classes.end() || found->second.get() != cls) {
        return false;
    }
    // The mutex is held here, so `change` must not call runtime functions that lock it, such as
    // sel_registerName.
    return change(*found->second);
}

} // namespace

// Erases only the class's own entry, so the next lookup can fall through to a superclass. Method
// pointers to the erased entry become invalid.
bool removeInstanceMethod(Class cls, SEL selector) {
    return changeRegisteredClass(cls, selector, [selector](objc_class& registered) {
        return registered.instanceMethods.erase(selector) > 0;
    });
}

bool setInstanceMethodTypeEncoding(Class cls, SEL selector, const std::string& types) {
    return changeRegisteredClass(cls, selector, [selector, &types](objc_class& registered) {
        auto method = registered.instanceMethods.find(selector);
        if (method == registered.instanceMethods.end()) {
            return false;
        }
        // Assigning the string can invalidate a pointer obtained earlier from
        // method_getTypeEncoding.
        method->second.types = types;
        return true;
    });
}

} // namespace ObjCRuntime
