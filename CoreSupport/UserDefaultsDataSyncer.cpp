/*
 * Keeps the process-wide list of living syncers and does the work that does not depend on the
 * value's type: building the key, flushing pending saves and posting the save notifications. A
 * syncer is listed once a shared pointer owns it and takes itself out in its destructor. One mutex
 * guards the list and is released before any syncer is flushed.
 */
#include "CoreSupport/UserDefaultsDataSyncer.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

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
    // Never deleted, so a syncer destroyed during process exit still finds the mutex and the map.
    static auto* shared = new FlushRegistry();
    return *shared;
}

} // namespace

// With the bundle identifier "com.example.app" and the key "layout", the cache key is
// "com.example.app.layout". The queue's label is built from cacheKey_, which must therefore stay
// declared before saveQueue_.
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

std::vector<UserDefaultsDataSyncerBase::UnsavedValue> UserDefaultsDataSyncerBase::flushAllPendingSaves() {
    // Declared outside the locked block: a reference taken below may turn out to be the last one,
    // and the destructor it then runs locks the same mutex.
    std::vector<std::shared_ptr<UserDefaultsDataSyncerBase>> living;
    {
        auto& shared = registry();
        std::lock_guard lock(shared.mutex);
        for (const auto& entry : shared.syncers) {
            // Fails for a syncer whose last owner is gone but whose destructor has not erased the
            // entry yet.
            if (auto syncer = entry.second.lock()) {
                living.push_back(std::move(syncer));
            }
        }
    }
    std::vector<UnsavedValue> unsaved;
    for (const auto& syncer : living) {
        if (auto left = syncer->flushPendingSave()) {
            unsaved.push_back(std::move(*left));
        }
    }
    return unsaved;
}

void UserDefaultsDataSyncerBase::postSaveFailed(const std::string& reason, bool firstFailure) const {
    Foundation::PropertyListValue::Dictionary info{
        {std::string(descriptionKey), Foundation::PropertyListValue(valueDescription())},
        {std::string(reasonKey), Foundation::PropertyListValue(reason)},
        {std::string(firstFailureKey), Foundation::PropertyListValue(firstFailure)}};
    Foundation::NotificationCenter::defaultCenter().post(std::string(saveFailedNotification), this, std::move(info));
}

void UserDefaultsDataSyncerBase::postSaveRecovered() const {
    Foundation::PropertyListValue::Dictionary info{
        {std::string(descriptionKey), Foundation::PropertyListValue(valueDescription())}};
    Foundation::NotificationCenter::defaultCenter().post(std::string(saveRecoveredNotification), this, std::move(info));
}

} // namespace CoreSupport
