#include "Deskloom/DeskloomSettingsFileReporter.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

namespace Deskloom {

namespace {

Concurrency::Task<void> presentAlert(std::shared_ptr<NSAlert> alert) { co_await alert->runModal(); }

} // namespace

std::shared_ptr<DeskloomSettingsFileReporter> DeskloomSettingsFileReporter::make() {
    return std::make_shared<DeskloomSettingsFileReporter>();
}

void DeskloomSettingsFileReporter::start() {
    if (subscription_) {
        return;
    }
    std::weak_ptr<DeskloomSettingsFileReporter> weak = weak_from_this();
    // Posted on whichever thread read the file; told on the main actor, after whatever read it has had its say.
    subscription_ = Foundation::NotificationCenter::defaultCenter()
                        .publisher(std::string(Foundation::DefaultsDomain::unreadableFileNotification))
                        .sink([weak](const Foundation::Notification&) {
                            auto self = weak.lock();
                            if (!self || self->tellingScheduled_.exchange(true)) {
                                return;
                            }
                            Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Concurrency::Task<void> {
                                if (auto alive = weak.lock()) {
                                    alive->tellingScheduled_ = false;
                                    alive->tellUntoldFiles();
                                }
                                co_return;
                            });
                        });
    tellUntoldFiles();
}

void DeskloomSettingsFileReporter::tellUntoldFiles() {
    auto files = Foundation::DefaultsDomain::takeUnreadableFileReports();
    for (const auto& file : files) {
        CoreSupport::Logger::error("A settings file could not be read. file:", file.path,
                                   "copy:", file.copyPath.value_or("nil"), "error:", file.reason);
    }
    if (auto alert = makeAlert(files)) {
        Concurrency::spawn(Concurrency::MainActor::shared(), [alert] { return presentAlert(alert); });
    }
}

std::shared_ptr<NSAlert> DeskloomSettingsFileReporter::makeAlert(const std::vector<Foundation::UnreadableDefaultsFile>& files) {
    if (files.empty()) {
        return nullptr;
    }
    std::string text;
    for (const auto& file : files) {
        if (!text.empty()) {
            text += "\n\n";
        }
        text += file.copyPath
                    ? Foundation::localizedFormat("The file “%@” could not be read. Its contents were kept in “%@”; "
                                                  "these settings start afresh and are saved again.",
                                                  {file.path, *file.copyPath})
                    : Foundation::localizedFormat("The file “%@” could not be read and was left as it is. Until it "
                                                  "can be read, changes to these settings are not saved.",
                                                  {file.path});
    }
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(Foundation::localizedString("Settings could not be read"));
    alert->setInformativeText(text);
    alert->addButtonWithTitle(Foundation::localizedString("OK"));
    return alert;
}

} // namespace Deskloom
