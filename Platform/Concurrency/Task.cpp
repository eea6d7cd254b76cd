#include "Platform/Concurrency/Task.hpp"

#include <unordered_map>

namespace Concurrency::detail {
namespace {
struct RootRegistry {
    std::mutex mutex;
    std::unordered_map<const TaskContext*, std::weak_ptr<TaskContext>> roots;
};
RootRegistry& registry() {
    static RootRegistry* r = new RootRegistry();
    return *r;
}
} // namespace

void registerRoot(const std::shared_ptr<TaskContext>& context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.roots.emplace(context.get(), context);
}

void unregisterRoot(const TaskContext* context) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.roots.erase(context);
}

std::vector<std::shared_ptr<TaskContext>> liveRoots() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<TaskContext>> result;
    for (auto& [key, weak] : r.roots) {
        if (auto strong = weak.lock()) {
            result.push_back(std::move(strong));
        }
    }
    return result;
}

} // namespace Concurrency::detail

#include "Platform/Concurrency/TaskLocal.hpp"

namespace Concurrency::detail {
std::shared_ptr<const TaskLocalBinding>& threadLocalBindings() {
    thread_local std::shared_ptr<const TaskLocalBinding> bindings;
    return bindings;
}
} // namespace Concurrency::detail
