#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "Platform/SkyLight/Host/SkyLightHost.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <cstdint>

namespace SkyLightStandIn {

namespace {

using Simulator::Machine;

// The framework's operation objects: what their initialisers were given.
struct BridgedOperation : objc_object {
    std::uint64_t spaceID = 0;
    std::string displayIdentifier;
    std::uint32_t index = 0;
    std::vector<CGWindowID> windows;
};

struct CreatedSpace : objc_object {
    std::uint64_t spaceID = 0;
};

std::shared_ptr<Machine> machine() { return Machine::current(); }

std::shared_ptr<BridgedOperation> operation(const std::any& receiver) {
    return std::dynamic_pointer_cast<BridgedOperation>(objc_objectFromAny(receiver));
}

template <class T> std::optional<T> argument(const std::vector<std::any>& arguments, std::size_t index) {
    if (index >= arguments.size()) {
        return std::nullopt;
    }
    if (const auto* value = std::any_cast<T>(&arguments[index])) {
        return *value;
    }
    return std::nullopt;
}

// "alloc" answers an operation of the receiving class; a test's failure request answers no object.
IMP allocator(const std::string& className) {
    return [className](std::any, const std::vector<std::any>&) -> std::any {
        if (machine()->skyLight().beginCall(className + ".alloc")) {
            return id();
        }
        auto made = std::make_shared<BridgedOperation>();
        made->isa = objc_getClass(className.c_str());
        return id(made);
    };
}

const char* const createClass = "SLSBridgedSpaceCreateOperation";
const char* const createdSpaceClass = "SLSBridgedSpaceCreateResult";
const char* const destroyClass = "SLSBridgedSpaceDestroyOperation";
const char* const moveSpaceClass = "SLSBridgedMoveManagedSpaceToDisplayIndexOperation";
const char* const moveWindowsClass = "SLSBridgedMoveWindowsToManagedSpaceOperation";

ObjCRuntime::ClassDescription createDescription() {
    ObjCRuntime::ClassDescription description{createClass, "", {}, {{"alloc", allocator(createClass)}}};
    description.instanceMethods["initWithOptions:values:"] = [](std::any self, const std::vector<std::any>&) {
        return std::any(objc_objectFromAny(self));
    };
    description.instanceMethods["performWithWMBridgeDelegate"] = [](std::any self,
                                                                    const std::vector<std::any>&) -> std::any {
        auto mac = machine();
        if (!operation(self) || mac->skyLight().beginCall(createClass)) {
            return id();
        }
        auto result = std::make_shared<CreatedSpace>();
        result->isa = objc_getClass(createdSpaceClass);
        result->spaceID = mac->beginSpaceCreation();
        return id(result);
    };
    return description;
}

ObjCRuntime::ClassDescription createdSpaceDescription() {
    ObjCRuntime::ClassDescription description{createdSpaceClass, "", {}, {}};
    description.instanceMethods["spaceID"] = [](std::any self, const std::vector<std::any>&) -> std::any {
        auto created = std::dynamic_pointer_cast<CreatedSpace>(objc_objectFromAny(self));
        return created ? created->spaceID : std::uint64_t{0};
    };
    return description;
}

ObjCRuntime::ClassDescription destroyDescription() {
    ObjCRuntime::ClassDescription description{destroyClass, "", {}, {{"alloc", allocator(destroyClass)}}};
    description.instanceMethods["initWithSpaceID:"] = [](std::any self,
                                                         const std::vector<std::any>& arguments) -> std::any {
        auto made = operation(self);
        auto space = argument<std::uint64_t>(arguments, 0);
        if (!made || !space) {
            return id();
        }
        made->spaceID = *space;
        return id(made);
    };
    description.instanceMethods["performWithWMBridgeDelegate"] = [](std::any self,
                                                                    const std::vector<std::any>&) -> std::any {
        auto made = operation(self);
        if (made && !machine()->skyLight().beginCall(destroyClass)) {
            machine()->beginSpaceRemoval(made->spaceID);
        }
        return id();
    };
    return description;
}

ObjCRuntime::ClassDescription moveSpaceDescription() {
    ObjCRuntime::ClassDescription description{moveSpaceClass, "", {}, {{"alloc", allocator(moveSpaceClass)}}};
    description.instanceMethods["initWithSpaceID:displayIdentifier:index:"] =
        [](std::any self, const std::vector<std::any>& arguments) -> std::any {
        auto made = operation(self);
        auto space = argument<std::uint64_t>(arguments, 0);
        auto display = argument<std::string>(arguments, 1);
        auto index = argument<std::uint32_t>(arguments, 2);
        if (!made || !space || !display || !index) {
            return id();
        }
        made->spaceID = *space;
        made->displayIdentifier = *display;
        made->index = *index;
        return id(made);
    };
    description.instanceMethods["performWithWMBridgeDelegate"] = [](std::any self,
                                                                    const std::vector<std::any>&) -> std::any {
        auto made = operation(self);
        if (made && !machine()->skyLight().beginCall(moveSpaceClass)) {
            machine()->beginSpaceMove(made->spaceID, made->displayIdentifier, made->index);
        }
        return id();
    };
    return description;
}

ObjCRuntime::ClassDescription moveWindowsDescription() {
    ObjCRuntime::ClassDescription description{moveWindowsClass, "", {}, {{"alloc", allocator(moveWindowsClass)}}};
    description.instanceMethods["initWithWindows:spaceID:"] = [](std::any self,
                                                                 const std::vector<std::any>& arguments) -> std::any {
        auto made = operation(self);
        auto windows = argument<std::vector<CGWindowID>>(arguments, 0);
        auto space = argument<std::uint64_t>(arguments, 1);
        if (!made || !windows || !space) {
            return id();
        }
        made->windows = *windows;
        made->spaceID = *space;
        return id(made);
    };
    return description;
}

} // namespace

void registerBridgedOperationClasses() {
    auto mac = machine();
    for (const auto& description : {createDescription(), createdSpaceDescription(), destroyDescription(),
                                    moveSpaceDescription(), moveWindowsDescription()}) {
        // A system without the class: the name finds nothing.
        if (mac->skyLight().isSymbolRemoved(description.name)) {
            ObjCRuntime::unregisterClass(description.name);
        } else {
            ObjCRuntime::registerClass(description);
        }
    }
}

void performBridgedWindowOperation(void* pointer) {
    auto* object = static_cast<objc_object*>(pointer);
    auto* move = dynamic_cast<BridgedOperation*>(object);
    if (move == nullptr || object->isa != objc_getClass(moveWindowsClass)) {
        return;
    }
    machine()->beginWindowsMove(move->windows, move->spaceID);
}

} // namespace SkyLightStandIn
