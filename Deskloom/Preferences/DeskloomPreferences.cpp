#include "Deskloom/Preferences/DeskloomPreferences.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"

namespace Deskloom {

namespace Language = Utils::AppLanguageResolver;

DeskloomPreferences& DeskloomPreferences::shared() {
    // The standard store lives as long as the process, and so does this one.
    static auto* store = new DeskloomPreferences(std::shared_ptr<Foundation::UserDefaults>(
        std::shared_ptr<void>(), &Foundation::UserDefaults::standard()));
    return *store;
}

std::shared_ptr<DeskloomPreferences>
DeskloomPreferences::make(std::shared_ptr<Foundation::UserDefaults> userDefaults) {
    return std::shared_ptr<DeskloomPreferences>(new DeskloomPreferences(std::move(userDefaults)));
}

DeskloomPreferences::DeskloomPreferences(std::shared_ptr<Foundation::UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)), appLanguageOverride_(std::nullopt),
      syncer_(CoreSupport::UserDefaultsDataSyncer<DeskloomPreference>::make(DeskloomPreference(),
                                                                            userDefaults_, "AppPreference")),
      value_(syncer_->value()) {
    syncer_->setValueDescription(Foundation::localizedString("your settings"));
    setAppLanguageOverride(Language::languageOverride(*userDefaults_));
    auto validated = Language::languageOverride(*userDefaults_);
    if (Language::rawLanguageOverride(*userDefaults_) != validated) {
        storeLanguage([&] { Language::setLanguageOverride(validated, *userDefaults_); });
    }
}

void DeskloomPreferences::storeLanguage(const std::function<void()>& write) {
    try {
        write();
    } catch (const Foundation::Error& error) {
        // Settings that cannot be written keep the choice for this run; the language changes only at a restart.
        CoreSupport::Logger::error("Failed to store the language setting.", error.errorDescription());
    }
}

void DeskloomPreferences::setValue(const DeskloomPreference& newValue) {
    syncer_->setValue(newValue);
    value_ = newValue;
    changes_.send(newValue);
}

void DeskloomPreferences::setAppLanguageOverride(const std::optional<std::string>& code) {
    if (!appLanguageOverride_.set(code)) {
        return;
    }
    storeLanguage([&] {
        Language::setLanguageOverride(code, *userDefaults_);
        Language::applyLanguage(*userDefaults_, code, Language::availableLanguages());
    });
}

} // namespace Deskloom
