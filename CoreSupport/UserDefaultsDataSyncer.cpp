#include "CoreSupport/UserDefaultsDataSyncer.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <unordered_map>
#include <vector>

namespace CoreSupport {
namespace {

// Every living syncer, by address. Held weakly: the registry never keeps a syncer alive.
struct FlushRegistry {
    std::mutex mutex;
    std::unordered_map<const UserDefaultsDataSyncerBase*, std::weak_ptr<UserDefaultsDataSyncerBase>> syncers;
};

FlushRegistry& registry() {
    static auto* shared = new FlushRegistry();
    return *shared;
}

} // namespace

UserDefaultsDataSyncerBase::UserDefaultsDataSyncerBase(std::string_view key)
    : cacheKey_(Foundation::Bundle::main().bundleIdentifier().value_or("") + "." + std::string(key)),
      saveQueue_("com.userDefaultsDataSyncer.save." + cacheKey_) {
}

UserDefaultsDataSyncerBase::~UserDefaultsDataSyncerBase() {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.syncers.erase(this);
}

void UserDefaultsDataSyncerBase::registerForFlush(const std::shared_ptr<UserDefaultsDataSyncerBase>& syncer) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.syncers[syncer.get()] = syncer;
}

void UserDefaultsDataSyncerBase::flushAllPendingSaves() {
    std::vector<std::shared_ptr<UserDefaultsDataSyncerBase>> living;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& entry : shared.syncers) {
            if (auto syncer = entry.second.lock()) {
                living.push_back(std::move(syncer));
            }
        }
    }
    for (const auto& syncer : living) {
        syncer->flushPendingSave();
    }
}

} // namespace CoreSupport
