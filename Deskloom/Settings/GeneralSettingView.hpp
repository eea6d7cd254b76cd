#pragma once

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Settings/SettingsScreenPresence.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace Deskloom {

// The "General" settings page: launch at login, the status item, the interface language (a change offers a
// restart) and the consent to usage statistics. Every change is stored at once. Main thread only.
class GeneralSettingView final : public NSView {
public:
    // What the page reaches beyond the preferences; tests give their own.
    struct Environment {
        // The bundle whose localisations the language picker offers.
        const Foundation::Bundle* bundle = &Foundation::Bundle::main();
        // Where the consent to usage statistics is kept (null: the standard defaults).
        std::shared_ptr<Foundation::UserDefaults> consentDefaults;
        // Relaunches the application once this process has ended, then ends it; the failure's description when
        // the relaunch cannot be set off (the application then runs on).
        std::function<std::optional<std::string>()> restartApplication;
    };

    explicit GeneralSettingView(DeskloomPreferences& preferences, QWidget* parent = nullptr);
    GeneralSettingView(DeskloomPreferences& preferences, Environment environment, QWidget* parent = nullptr);
    ~GeneralSettingView() override;

    bool isShowingRestartAlert() const { return isShowingRestartAlert_; }

    // The picker's options in order: no code for the system option, then each available language.
    struct LanguageOption {
        std::optional<std::string> code;
        std::string title;
        friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
    };
    const std::vector<LanguageOption>& languageOptions() const { return languageOptions_; }

    // MARK: Widgets (for tests)
    QCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    QCheckBox* statusBarMenuToggle() const { return statusBarMenu_; }
    QComboBox* languagePicker() const { return language_; }
    QCheckBox* usageStatisticsToggle() const { return usageStatistics_; }

    void viewDidMoveToWindow() override;

private:
    void buildLayout();
    void reload();
    void readLoginItem();
    void setLaunchAtLogin(bool enabled);
    void languageDidChange(const std::optional<std::string>& newValue);
    Foundation::UserDefaults& consentDefaults() const;

    DeskloomPreferences& preferences_;
    Environment environment_;
    std::vector<LanguageOption> languageOptions_;
    std::optional<std::string> shownLanguage_;
    bool isShowingRestartAlert_ = false;
    QCheckBox* launchAtLogin_ = nullptr;
    QCheckBox* statusBarMenu_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* usageStatistics_ = nullptr;
    Combine::AnyCancellable valueObservation_;
    Combine::AnyCancellable languageObservation_;
    SettingsScreenPresence presence_;
    Concurrency::TaskHandle<void> alertTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Deskloom
