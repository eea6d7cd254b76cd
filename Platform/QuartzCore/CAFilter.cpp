#include "Platform/QuartzCore/CAFilter.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

struct CAPrivateClassState {
    std::mutex mutex;
    std::set<std::string> missingClasses;
    std::set<std::string> missingTypes;

    static CAPrivateClassState& shared() {
        static CAPrivateClassState state;
        return state;
    }
    bool hasClass(const std::string& name) {
        std::lock_guard lock(mutex);
        return !missingClasses.count(name);
    }
    bool hasType(const std::string& type) {
        std::lock_guard lock(mutex);
        return !missingTypes.count(type) &&
               std::find(std::begin(CAPrivateClasses::knownFilterTypes), std::end(CAPrivateClasses::knownFilterTypes),
                         type) != std::end(CAPrivateClasses::knownFilterTypes);
    }
};

const bool quartzCoreClassesRegistered = [] {
    ObjCRuntime::ClassDescription layer;
    layer.name = "CALayer";
    layer.classMethods["layer"] = [](std::any, const std::vector<std::any>&) -> std::any {
        return id(CALayer::layer());
    };
    ObjCRuntime::registerClass(layer);

    ObjCRuntime::ClassDescription filter;
    filter.name = CAPrivateClasses::filterClassName;
    filter.classMethods["filterWithType:"] = [](std::any, const std::vector<std::any>& arguments) -> std::any {
        const auto* type = arguments.empty() ? nullptr : std::any_cast<std::string>(&arguments[0]);
        return id(type ? CAFilter::filterWithType(*type) : nullptr);
    };
    filter.isAvailable = [] { return CAPrivateClassState::shared().hasClass(CAPrivateClasses::filterClassName); };
    ObjCRuntime::registerClass(filter);

    ObjCRuntime::ClassDescription backdrop;
    backdrop.name = CAPrivateClasses::backdropLayerClassName;
    backdrop.superclass = "CALayer";
    backdrop.classMethods["layer"] = [](std::any, const std::vector<std::any>&) -> std::any {
        return id(CABackdropLayer::makeIfAvailable());
    };
    backdrop.isAvailable = [] {
        return CAPrivateClassState::shared().hasClass(CAPrivateClasses::backdropLayerClassName);
    };
    ObjCRuntime::registerClass(backdrop);
    return true;
}();

} // namespace

CAFilter::CAFilter(std::string type) : type_(std::move(type)), name_(type_) {
    isa = objc_getClass(CAPrivateClasses::filterClassName);
}

std::shared_ptr<CAFilter> CAFilter::filterWithType(const std::string& type) {
    (void)quartzCoreClassesRegistered;
    auto& state = CAPrivateClassState::shared();
    if (!state.hasClass(CAPrivateClasses::filterClassName) || !state.hasType(type)) {
        return nullptr;
    }
    return std::make_shared<CAFilter>(type);
}

CAValue CAFilter::valueForKey(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? CAValue() : found->second;
}

CABackdropLayer::CABackdropLayer() { isa = objc_getClass(CAPrivateClasses::backdropLayerClassName); }

std::shared_ptr<CABackdropLayer> CABackdropLayer::makeIfAvailable() {
    (void)quartzCoreClassesRegistered;
    if (!CAPrivateClassState::shared().hasClass(CAPrivateClasses::backdropLayerClassName)) {
        return nullptr;
    }
    return std::make_shared<CABackdropLayer>();
}

void CAPrivateClasses::setClassAvailable(const std::string& className, bool available) {
    auto& state = CAPrivateClassState::shared();
    std::lock_guard lock(state.mutex);
    if (available) {
        state.missingClasses.erase(className);
    } else {
        state.missingClasses.insert(className);
    }
}

void CAPrivateClasses::setFilterTypeAvailable(const std::string& type, bool available) {
    auto& state = CAPrivateClassState::shared();
    std::lock_guard lock(state.mutex);
    if (available) {
        state.missingTypes.erase(type);
    } else {
        state.missingTypes.insert(type);
    }
}

void CAPrivateClasses::ensureRegistered() { (void)quartzCoreClassesRegistered; }

void CAPrivateClasses::reset() {
    auto& state = CAPrivateClassState::shared();
    std::lock_guard lock(state.mutex);
    state.missingClasses.clear();
    state.missingTypes.clear();
}

std::shared_ptr<CAFilter> CABackdropLayer::filterNamed(const std::string& name) const {
    for (const auto& filter : filters()) {
        if (filter && filter->name() == name) {
            return filter;
        }
    }
    return nullptr;
}
