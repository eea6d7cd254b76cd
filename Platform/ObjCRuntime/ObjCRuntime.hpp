#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A small object runtime for the classes and selectors the product finds by name: a class is registered under
// its name with the selectors it answers; looking a name up finds it or nothing, so the product's fallbacks run
// when a class or a method is missing.

// A selector: its name, the same object for the same name.
struct objc_selector {
    std::string name;
};
using SEL = const objc_selector*;

// A method: the call takes the receiver (or nothing for a class method) and the arguments, and answers a value.
using IMP = std::function<std::any(std::any receiver, const std::vector<std::any>& arguments)>;

struct objc_class {
    std::string name;
    const objc_class* superclass = nullptr;
    std::map<SEL, IMP> instanceMethods;
    std::map<SEL, IMP> classMethods;
};
using Class = const objc_class*;

SEL sel_registerName(const char* name);
const char* sel_getName(SEL selector);
// Null when no class has that name.
Class objc_getClass(const char* name);
Class NSClassFromString(const std::string& name);
const char* class_getName(Class cls);
// Searches the class and its superclasses.
bool class_respondsToSelector(Class cls, SEL selector);
IMP class_getMethodImplementation(Class cls, SEL selector);
IMP class_getClassMethodImplementation(Class cls, SEL selector);

namespace ObjCRuntime {

// Registration, for the platform layer (and tests) that provide classes.
struct ClassDescription {
    std::string name;
    std::string superclass;
    std::map<std::string, IMP> instanceMethods;
    std::map<std::string, IMP> classMethods;
};

// Replaces a class of the same name. Throws std::invalid_argument for an unknown superclass.
Class registerClass(const ClassDescription& description);
void unregisterClass(const std::string& name);

} // namespace ObjCRuntime
