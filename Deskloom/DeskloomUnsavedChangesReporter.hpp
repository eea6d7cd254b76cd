#pragma once

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSAlert;

namespace Deskloom {

// Tells the user of changes that could not be saved, as it happens: an alert when a save first fails (a full disk,
// settings that cannot be written), a toast for each later change that fails while it lasts, and a toast when the
// changes are saved at last. At quit it names what is still unsaved, so it is lost: the quit from the panel asks
// first, and the termination writes it to the log and to standard error. Main thread.
class DeskloomUnsavedChangesReporter : public std::enable_shared_from_this<DeskloomUnsavedChangesReporter> {
public:
    // What is kept in memory only besides the syncers' pending saves (the profile store's refused changes): its
    // last try at termination, and the reason it still failed.
    using KeptChanges = std::function<std::optional<CoreSupport::UserDefaultsDataSyncerBase::UnsavedValue>()>;

    static std::shared_ptr<DeskloomUnsavedChangesReporter> make(KeptChanges keptChanges = {});

    // Listens for failed and recovered saves. Once.
    void start();

    // Writes every pending save now and returns the person's changes that still could not be stored.
    std::vector<CoreSupport::UserDefaultsDataSyncerBase::UnsavedValue> storeEverything() const;
    // Before a quit the person asked for: true at once when everything is stored; otherwise the answer to an alert
    // naming what would be lost ("Quit Anyway" or "Cancel").
    Concurrency::Task<bool> confirmQuit();
    // At termination: one last try, and the line naming what is lost, logged and written to standard error.
    // Nothing when all is stored.
    std::optional<std::string> reportLostChangesAtTermination() const;

    // The texts: the alert of a first failure, and the list of what a quit loses.
    static std::string failureText(const std::string& description, const std::string& reason);
    static std::string lostChangesText(const std::vector<CoreSupport::UserDefaultsDataSyncerBase::UnsavedValue>& unsaved);

private:
    explicit DeskloomUnsavedChangesReporter(KeptChanges keptChanges) : keptChanges_(std::move(keptChanges)) {}

    KeptChanges keptChanges_;
    std::vector<Combine::AnyCancellable> subscriptions_;
};

} // namespace Deskloom
