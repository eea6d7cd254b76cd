/*
 * Turns the syncers' notifications of failed and recovered saves into alerts and toasts, and finds
 * out at quit whether anything is still unsaved. After start, a notification's texts are read
 * where it arrives, and only copies of them are carried to the main actor, where the user is told.
 * Both the quit the user asks for and the termination go through storeEverything, so each makes
 * one more try to save before it names anything as lost.
 */
#include "Deskloom/DeskloomUnsavedChangesReporter.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include <cstdio>
#include <vector>

namespace Deskloom {

// Named: the unity build meets the other reporters' helpers.
namespace UnsavedChangesReporting {

using Syncer = CoreSupport::UserDefaultsDataSyncerBase;

// A missing key and a value that is no string both give an empty text, so callers have one case to
// test for.
std::string infoText(const Foundation::Notification& notification, std::string_view key) {
    auto found = notification.userInfo.find(std::string(key));
    if (found == notification.userInfo.end()) {
        return {};
    }
    const auto* text = found->second.getIf<std::string>();
    return text ? *text : std::string();
}

// True only for a stored boolean true; without the key a failure counts as a later one and gets
// the toast.
bool infoFlag(const Foundation::Notification& notification, std::string_view key) {
    auto found = notification.userInfo.find(std::string(key));
    return found != notification.userInfo.end() && found->second == Foundation::PropertyListValue(true);
}

// On the main actor, whichever thread posted.
void onMain(std::function<void()> work) {
    Concurrency::spawn(Concurrency::MainActor::shared(), [work = std::move(work)]() -> Concurrency::Task<void> {
        work();
        co_return;
    });
}

void showToast(const std::string& message) { Workspace::WorkspaceEnvironment::provider()->showToast(message); }

// The alert is a by-value parameter, so it lives in the coroutine's frame until the modal run
// ends; a reference would not keep it alive.
Concurrency::Task<void> presentAlert(std::shared_ptr<NSAlert> alert) { co_await alert->runModal(); }

} // namespace UnsavedChangesReporting

namespace Reporting = UnsavedChangesReporting;
using Syncer = CoreSupport::UserDefaultsDataSyncerBase;

// Plain new, since make_shared cannot reach the private constructor. confirmQuit calls
// shared_from_this and so needs a shared owner.
std::shared_ptr<DeskloomUnsavedChangesReporter> DeskloomUnsavedChangesReporter::make(KeptChanges keptChanges) {
    return std::shared_ptr<DeskloomUnsavedChangesReporter>(new DeskloomUnsavedChangesReporter(std::move(keptChanges)));
}

void DeskloomUnsavedChangesReporter::start() {
    // The subscriptions double as the started flag: a second set would tell of each failure twice.
    if (!subscriptions_.empty()) {
        return;
    }
    auto& center = Foundation::NotificationCenter::defaultCenter();
    subscriptions_.push_back(center.publisher(std::string(Syncer::saveFailedNotification))
                                 .sink([](const Foundation::Notification& notification) {
                                     auto description = Reporting::infoText(notification, Syncer::descriptionKey);
                                     if (description.empty()) {
                                         return; // no change of the person's
                                     }
                                     auto reason = Reporting::infoText(notification, Syncer::reasonKey);
                                     bool first = Reporting::infoFlag(notification, Syncer::firstFailureKey);
                                     Reporting::onMain([description, reason, first] {
                                         // The first failure interrupts with an alert; those that
                                         // follow only get a toast, so a disk that stays full does
                                         // not stack up alerts.
                                         if (!first) {
                                             Reporting::showToast(Foundation::localizedFormat(
                                                 "This change to %@ was not saved either; Deskloom keeps trying.",
                                                 {description}));
                                             return;
                                         }
                                         auto alert = NSAlert::make();
                                         alert->setAlertStyle(NSAlertStyle::warning);
                                         alert->setMessageText(Foundation::localizedString("Changes could not be saved"));
                                         alert->setInformativeText(failureText(description, reason));
                                         alert->addButtonWithTitle(Foundation::localizedString("OK"));
                                         // Run in a task of its own, so the work that builds the
                                         // alert ends without waiting for the user's answer.
                                         Concurrency::spawn(Concurrency::MainActor::shared(),
                                                            [alert] { return Reporting::presentAlert(alert); });
                                     });
                                 }));
    subscriptions_.push_back(center.publisher(std::string(Syncer::saveRecoveredNotification))
                                 .sink([](const Foundation::Notification& notification) {
                                     auto description = Reporting::infoText(notification, Syncer::descriptionKey);
                                     // The same test as for failures: a save whose failure was not
                                     // told must not be announced as recovered.
                                     if (description.empty()) {
                                         return;
                                     }
                                     Reporting::onMain([description] {
                                         Reporting::showToast(Foundation::localizedFormat("Your changes to %@ are saved now.",
                                                                               {description}));
                                     });
                                 }));
}

std::vector<Syncer::UnsavedValue> DeskloomUnsavedChangesReporter::storeEverything() const {
    // The kept changes first: once they may be stored they become a pending save, which the flush then writes.
    std::optional<Syncer::UnsavedValue> kept;
    if (keptChanges_) {
        kept = keptChanges_();
    }
    auto unsaved = Syncer::flushAllPendingSaves();
    // A cache that could not be written loses no change of the person's.
    std::erase_if(unsaved, [](const Syncer::UnsavedValue& value) { return value.description.empty(); });
    // Put in after the filter, so it is reported even without a description, and at the front.
    // With kept A and a flush that returns B and an undescribed C, the result is A, B.
    if (kept) {
        unsaved.insert(unsaved.begin(), std::move(*kept));
    }
    return unsaved;
}

Concurrency::Task<bool> DeskloomUnsavedChangesReporter::confirmQuit() {
    auto self = shared_from_this();
    auto unsaved = storeEverything();
    if (unsaved.empty()) {
        co_return true;
    }
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(Foundation::localizedString("Some changes are not saved"));
    alert->setInformativeText(lostChangesText(unsaved));
    alert->addButtonWithTitle(Foundation::localizedString("Quit Anyway"));
    alert->addButtonWithTitle(Foundation::localizedString("Cancel"));
    auto response = co_await alert->runModal();
    // The answer goes by button order: Quit Anyway was added first, so it alone gives true.
    // Swapping the two calls above would turn Cancel into a quit.
    co_return response == NSAlertFirstButtonReturn;
}

std::optional<std::string> DeskloomUnsavedChangesReporter::reportLostChangesAtTermination() const {
    auto unsaved = storeEverything();
    if (unsaved.empty()) {
        return std::nullopt;
    }
    auto text = lostChangesText(unsaved);
    CoreSupport::Logger::error(text);
    // The text goes in as an argument, not as the format, since a description or reason may hold a
    // percent sign.
    std::fprintf(stderr, "%s\n", text.c_str());
    return text;
}

std::string DeskloomUnsavedChangesReporter::failureText(const std::string& description, const std::string& reason) {
    // The first %@ takes the description, the second the reason. The format puts no punctuation
    // after the reason, which has to end its own sentence.
    return Foundation::localizedFormat("Deskloom could not save %@: %@ It keeps the changes and tries again; if "
                                       "Deskloom quits before they are saved, they are lost.",
                                       {description, reason});
}

std::string DeskloomUnsavedChangesReporter::lostChangesText(const std::vector<Syncer::UnsavedValue>& unsaved) {
    std::string list;
    // Values named Notes and Layout with the reasons full and denied give "Notes (full); Layout
    // (denied)". An empty list would leave a gap in the sentence, so the two callers above return
    // early when nothing is unsaved.
    for (const auto& value : unsaved) {
        if (!list.empty()) {
            list += "; ";
        }
        list += Foundation::localizedFormat("%@ (%@)", {value.description, value.reason});
    }
    return Foundation::localizedFormat("Deskloom could not save changes to %@. They are lost when Deskloom quits.",
                                       {list});
}

} // namespace Deskloom
