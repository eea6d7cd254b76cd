#pragma once

#include <any>
#include <cstddef>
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

// A method as the runtime hands it out: its selector and implementation, valid as long as its class.
struct objc_method {
    SEL name = nullptr;
    IMP implementation;
    // The method's type encoding ("q16@0:8"); empty when the class gave none.
    std::string types;
};
using Method = const objc_method*;

struct objc_class {
    std::string name;
    const objc_class* superclass = nullptr;
    std::map<SEL, objc_method> instanceMethods;
    std::map<SEL, objc_method> classMethods;
    // A class the system may lack: looking its name up finds nothing while this answers false.
    std::function<bool()> isAvailable;
};
using Class = const objc_class*;

// An instance of a registered class: it knows its class, so methods can be looked up on what an operation
// answered. Instances travel as `id` inside `std::any`; a null `id` is "no object".
struct objc_object {
    Class isa = nullptr;
    virtual ~objc_object() = default;
};
using id = std::shared_ptr<objc_object>;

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
SEL NSSelectorFromString(const std::string& name);
// Null when neither the class nor a superclass has the method.
Method class_getInstanceMethod(Class cls, SEL selector);
Method class_getClassMethod(Class cls, SEL selector);
IMP method_getImplementation(Method method);
// The class of an object; null for no object.
Class object_getClass(const id& object);
// The object inside a method's answer or argument; null when it holds none.
id objc_objectFromAny(const std::any& value);

namespace ObjCRuntime {

// Registration, for the platform layer (and tests) that provide classes.
struct ClassDescription {
    std::string name;
    std::string superclass;
    std::map<std::string, IMP> instanceMethods;
    std::map<std::string, IMP> classMethods;
    std::function<bool()> isAvailable = nullptr;
};

// Replaces a class of the same name. Throws std::invalid_argument for an unknown superclass.
Class registerClass(const ClassDescription& description);
void unregisterClass(const std::string& name);

} // namespace ObjCRuntime

// MARK: Classes made at run time

// Null when the method has no type encoding.
const char* method_getTypeEncoding(Method method);
Class class_getSuperclass(Class cls);
// A new class of that name under `superclass`, to fill and register; null when a class (or a pair being made)
// already has the name.
Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extraBytes);
// False when the class itself already has the method (a superclass's is overridden).
bool class_addMethod(Class cls, SEL name, IMP implementation, const char* types);
void objc_registerClassPair(Class cls);
// Drops a pair that was allocated and not registered.
void objc_disposeClassPair(Class cls);
// Gives the object another class; answers the old one.
Class object_setClass(const id& object, Class cls);

namespace ObjCRuntime {

// For tests: a system whose class lacks a method of its own (the class stays the same object).
bool removeInstanceMethod(Class cls, SEL selector);
// Gives a registered class's own instance method its type encoding; false when it has no such method.
bool setInstanceMethodTypeEncoding(Class cls, SEL selector, const std::string& types);

} // namespace ObjCRuntime
