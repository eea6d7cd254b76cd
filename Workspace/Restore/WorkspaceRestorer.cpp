#include "Workspace/Restore/WorkspaceRestorer.hpp"

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

namespace Workspace {

std::shared_ptr<WorkspaceRestorer> WorkspaceRestorer::make(const std::shared_ptr<WorkspaceStore>& store,
                                                           std::shared_ptr<WorkspaceRuntime> runtime,
                                                           std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                           Concurrency::Duration materializationPollDelay,
                                                           std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride) {
    return std::shared_ptr<WorkspaceRestorer>(new WorkspaceRestorer(store, std::move(runtime),
                                                                    std::move(windowIDRegistry),
                                                                    materializationPollDelay,
                                                                    std::move(providerOverride)));
}

std::shared_ptr<WorkspaceRestorer> WorkspaceRestorer::make(const std::shared_ptr<WorkspaceStore>& store) {
    const auto& configuration = store->restoreConfiguration();
    return make(store, store->runtime(), store->windowIDRegistry(), configuration.delay, configuration.provider);
}

void WorkspaceRestorer::registerFactory() {
    WorkspaceStore::setRestorerFactory([](const std::shared_ptr<WorkspaceStore>& store) { return make(store); });
}

WorkspaceRestorer::WorkspaceRestorer(const std::shared_ptr<WorkspaceStore>& store,
                                     std::shared_ptr<WorkspaceRuntime> runtime,
                                     std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                     Concurrency::Duration materializationPollDelay,
                                     std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride)
    : store_(store), runtime_(std::move(runtime)), windowIDRegistry_(std::move(windowIDRegistry)),
      materializationPollDelay_(materializationPollDelay), restoreProviderOverride_(std::move(providerOverride)) {}

std::shared_ptr<WorkspaceStore> WorkspaceRestorer::store() const {
    registrar_.access(&store_);
    return store_.lock();
}

std::shared_ptr<WorkspaceEnvironmentProvider> WorkspaceRestorer::provider() const {
    return restoreProviderOverride_ ? restoreProviderOverride_ : WorkspaceEnvironment::provider();
}

bool WorkspaceRestorer::isRestoring() const {
    registrar_.access(&isRestoring_);
    return isRestoring_;
}

void WorkspaceRestorer::setIsRestoring(bool value) {
    if (isRestoring_ == value) {
        return;
    }
    registrar_.willSet(&isRestoring_);
    isRestoring_ = value;
}

const std::optional<WorkspaceRestoreActivity>& WorkspaceRestorer::currentRestore() const {
    registrar_.access(&currentRestore_);
    return currentRestore_;
}

void WorkspaceRestorer::setCurrentRestore(std::optional<WorkspaceRestoreActivity> activity) {
    registrar_.willSet(&currentRestore_);
    currentRestore_ = std::move(activity);
}

std::optional<Foundation::UUID> WorkspaceRestorer::currentRestoreID() const {
    const auto& activity = currentRestore();
    return activity ? std::optional(activity->id) : std::nullopt;
}

void WorkspaceRestorer::postDesktopRemoved(const std::string& spaceUUID) {
    Foundation::PropertyListValue::Dictionary userInfo;
    userInfo.emplace("spaceUUID", Foundation::PropertyListValue(spaceUUID));
    Foundation::NotificationCenter::defaultCenter().post(std::string(desktopRemovedNotification), this,
                                                         std::move(userInfo));
}

void WorkspaceRestorer::releaseExclusive() {
    setIsRestoring(false);
    didFinishRestore_.send(Combine::Void{});
}

void WorkspaceRestorer::notifyRestoreDidFinish() {
    setIsRestoring(false);
    Foundation::NotificationCenter::defaultCenter().post(std::string(didFinishNotification), this);
    didFinishRestore_.send(Combine::Void{});
}

} // namespace Workspace
