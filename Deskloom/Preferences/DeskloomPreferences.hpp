#pragma once

#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Deskloom/Preferences/DeskloomPreference.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Properties/ObservableProperty.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Deskloom {

// The one store of the user's preferences: the current record, saved half a second after each assignment
// under "<bundle identifier>.AppPreference", and published to the host and the views. Also carries the
// application-language override. Main thread only.
class DeskloomPreferences {
public:
    // The process's store over the standard user defaults, made on first use.
    static DeskloomPreferences& shared();
    // A store over `userDefaults` (tests use a suite of their own).
    static std::shared_ptr<DeskloomPreferences> make(std::shared_ptr<Foundation::UserDefaults> userDefaults);

    DeskloomPreference value() const { return value_.value(); }
    // Every assignment is saved and published, equal or not.
    void setValue(const DeskloomPreference& newValue);
    // The current record, then every assignment (for views).
    Combine::AnyPublisher<DeskloomPreference> valuePublisher() const { return value_.publisher(); }
    // Every assignment from now on; the current record is not replayed.
    Combine::AnyPublisher<DeskloomPreference> changes() const { return changes_.eraseToAnyPublisher(); }

    std::optional<std::string> appLanguageOverride() const { return appLanguageOverride_.value(); }
    // A different code is stored (validated) and applied at the next launch; the same one does nothing.
    void setAppLanguageOverride(const std::optional<std::string>& code);
    Combine::AnyPublisher<std::optional<std::string>> appLanguageOverridePublisher() const {
        return appLanguageOverride_.publisher();
    }

    DeskloomPreferences(const DeskloomPreferences&) = delete;
    DeskloomPreferences& operator=(const DeskloomPreferences&) = delete;

private:
    // Runs a write of the language override, which settings that cannot be written may refuse: logged, not thrown.
    static void storeLanguage(const std::function<void()>& write);
    explicit DeskloomPreferences(std::shared_ptr<Foundation::UserDefaults> userDefaults);

    std::shared_ptr<Foundation::UserDefaults> userDefaults_;
    Combine::ObservableProperty<std::optional<std::string>> appLanguageOverride_;
    Combine::PassthroughSubject<DeskloomPreference> changes_;
    std::shared_ptr<CoreSupport::UserDefaultsDataSyncer<DeskloomPreference>> syncer_;
    Combine::Published<DeskloomPreference> value_;
};

} // namespace Deskloom
