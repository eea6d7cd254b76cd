#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <stdexcept>

namespace {

struct Registry {
    std::mutex mutex;
    // Selectors and classes live as long as the process, so their pointers stay valid.
    std::map<std::string, std::unique_ptr<objc_selector>> selectors;
    std::map<std::string, std::unique_ptr<objc_class>> classes;
    std::vector<std::unique_ptr<objc_class>> retired;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

SEL selectorLocked(Registry& shared, const std::string& name) {
    auto& slot = shared.selectors[name];
    if (!slot) {
        slot = std::make_unique<objc_selector>(objc_selector{name});
    }
    return slot.get();
}

IMP lookup(Class cls, SEL selector, bool classSide) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    for (Class current = cls; current != nullptr; current = current->superclass) {
        const auto& methods = classSide ? current->classMethods : current->instanceMethods;
        if (auto found = methods.find(selector); found != methods.end()) {
            return found->second;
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

Class objc_getClass(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.classes.find(name);
    return found == shared.classes.end() ? nullptr : found->second.get();
}

Class NSClassFromString(const std::string& name) { return objc_getClass(name.c_str()); }

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : nullptr; }

bool class_respondsToSelector(Class cls, SEL selector) {
    return cls != nullptr && selector != nullptr && lookup(cls, selector, false) != nullptr;
}

IMP class_getMethodImplementation(Class cls, SEL selector) {
    return cls && selector ? lookup(cls, selector, false) : nullptr;
}

IMP class_getClassMethodImplementation(Class cls, SEL selector) {
    return cls && selector ? lookup(cls, selector, true) : nullptr;
}

namespace ObjCRuntime {

Class registerClass(const ClassDescription& description) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto made = std::make_unique<objc_class>();
    made->name = description.name;
    if (!description.superclass.empty()) {
        auto super = shared.classes.find(description.superclass);
        if (super == shared.classes.end()) {
            throw std::invalid_argument("unknown superclass " + description.superclass);
        }
        made->superclass = super->second.get();
    }
    for (const auto& entry : description.instanceMethods) {
        made->instanceMethods[selectorLocked(shared, entry.first)] = entry.second;
    }
    for (const auto& entry : description.classMethods) {
        made->classMethods[selectorLocked(shared, entry.first)] = entry.second;
    }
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
        shared.retired.push_back(std::move(found->second));
        shared.classes.erase(found);
    }
}

} // namespace ObjCRuntime
