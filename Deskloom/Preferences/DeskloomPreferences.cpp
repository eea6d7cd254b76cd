#include "Deskloom/Preferences/DeskloomPreferences.hpp"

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
    setAppLanguageOverride(Language::languageOverride(*userDefaults_));
    auto validated = Language::languageOverride(*userDefaults_);
    if (Language::rawLanguageOverride(*userDefaults_) != validated) {
        Language::setLanguageOverride(validated, *userDefaults_);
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
    Language::setLanguageOverride(code, *userDefaults_);
    Language::applyLanguage(*userDefaults_, code, Language::availableLanguages());
}

} // namespace Deskloom
