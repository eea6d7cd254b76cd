#include "Platform/AppKit/NSTargetAction.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Methods {
    std::mutex mutex;
    std::map<std::pair<std::type_index, SEL>, NSTargetAction::Method<NSObject>> table;

    static Methods& shared() {
        static Methods methods;
        return methods;
    }
};

} // namespace

void NSTargetAction::addMethod(std::type_index type, SEL action, Method<NSObject> method) {
    auto& methods = Methods::shared();
    std::lock_guard lock(methods.mutex);
    methods.table.insert_or_assign(std::make_pair(type, action), std::move(method));
}

bool NSTargetAction::send(SEL action, const std::shared_ptr<NSObject>& target, const std::shared_ptr<NSObject>& sender) {
    if (!action || !target) {
        return false;
    }
    Method<NSObject> method;
    {
        auto& methods = Methods::shared();
        std::lock_guard lock(methods.mutex);
        auto found = methods.table.find(std::make_pair(std::type_index(typeid(*target)), action));
        if (found == methods.table.end()) {
            return false;
        }
        method = found->second;
    }
    method(*target, sender);
    return true;
}
