#include "Deskloom/Settings/GeneralSettingView.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Deskloom/Analytics/AppStatsManager.hpp"
#include "Deskloom/Settings/SettingsForm.hpp"
#include "Deskloom/Settings/SettingsPageSupport.hpp"
#include "Deskloom/Views/Onboarding/LoginItemHelper.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/Views/NSPopUpButton.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"
#include "Utils/Localization/ApplicationUtils.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace Deskloom {

namespace Logger = CoreSupport::Logger;

namespace {

QString generalSettingText(const char* key) { return QString::fromStdString(Foundation::localizedString(key)); }

} // namespace

GeneralSettingView::GeneralSettingView(DeskloomPreferences& preferences, QWidget* parent)
    : GeneralSettingView(preferences, Environment(), parent) {}

GeneralSettingView::GeneralSettingView(DeskloomPreferences& preferences, Environment environment, QWidget* parent)
    : NSView(parent), preferences_(preferences), environment_(std::move(environment)),
      presence_(*this, [this] { readLoginItem(); }, {}) {
    if (!environment_.bundle) {
        environment_.bundle = &Foundation::Bundle::main();
    }
    if (!environment_.restartApplication) {
        environment_.restartApplication = [] {
            return Utils::ApplicationUtils::restartApplication([] { NSApplicationTerminate(nullptr); });
        };
    }
    languageOptions_.push_back({std::nullopt, Utils::AppLanguageResolver::systemOptionTitle(*environment_.bundle)});
    for (const auto& code : Utils::AppLanguageResolver::availableLanguages(*environment_.bundle)) {
        languageOptions_.push_back({code, Utils::AppLanguageResolver::displayName(code)});
    }
    buildLayout();
    valueObservation_ = preferences_.valuePublisher().sink([this](const DeskloomPreference&) { reload(); });
    // The value the page opens with is only shown; later changes, from the picker or elsewhere, offer a restart.
    shownLanguage_ = preferences_.appLanguageOverride();
    languageObservation_ = preferences_.appLanguageOverridePublisher().sink(
        [this](const std::optional<std::string>& value) { languageDidChange(value); });
}

GeneralSettingView::~GeneralSettingView() {
    *alive_ = false;
    alertTask_.cancel();
    presence_.leave();
}

Foundation::UserDefaults& GeneralSettingView::consentDefaults() const {
    return environment_.consentDefaults ? *environment_.consentDefaults : Foundation::UserDefaults::standard();
}

void GeneralSettingView::buildLayout() {
    auto* form = makeSettingsForm(this);

    auto login = addSettingsSection(form, this, nullptr);
    launchAtLogin_ = new QCheckBox(generalSettingText("Launch at login"), login.box);
    login.rows->addWidget(launchAtLogin_);
    QObject::connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) { setLaunchAtLogin(on); });

    auto menu = addSettingsSection(form, this, nullptr);
    statusBarMenu_ = new QCheckBox(generalSettingText("Show status bar menu"), menu.box);
    menu.rows->addWidget(statusBarMenu_);
    QObject::connect(statusBarMenu_, &QCheckBox::toggled, this, [this](bool on) {
        auto value = preferences_.value();
        value.showStatusBarMenu = on;
        preferences_.setValue(value);
    });

    auto language = addSettingsSection(form, this, nullptr);
    language_ = new NSPopUpButton(language.box);
    for (const auto& option : languageOptions_) {
        language_->addItem(QString::fromStdString(option.title));
    }
    language.rows->addWidget(settingsRow(generalSettingText("Language"), language_));
    QObject::connect(language_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(languageOptions_.size())) {
            preferences_.setAppLanguageOverride(languageOptions_[static_cast<std::size_t>(index)].code);
        }
    });

    auto statistics = addSettingsSection(
        form, this, nullptr,
        generalSettingText("Once an hour: an anonymous machine ID, the app and macOS versions, time zone, region and "
                           "which settings are on. Never your workspaces, windows or apps."));
    usageStatistics_ = new QCheckBox(generalSettingText("Share anonymous usage statistics"), statistics.box);
    statistics.rows->addWidget(usageStatistics_);
    QObject::connect(usageStatistics_, &QCheckBox::toggled, this,
                     [this](bool on) { consentDefaults().set(on, AppStatsManager::consentKey); });

    form->addStretch(1);
    readLoginItem();
}

void GeneralSettingView::reload() {
    QSignalBlocker menuBlocker(statusBarMenu_);
    statusBarMenu_->setChecked(preferences_.value().showStatusBarMenu);
    QSignalBlocker languageBlocker(language_);
    auto current = preferences_.appLanguageOverride();
    for (std::size_t index = 0; index < languageOptions_.size(); ++index) {
        if (languageOptions_[index].code == current) {
            language_->setCurrentIndex(static_cast<int>(index));
        }
    }
    QSignalBlocker consentBlocker(usageStatistics_);
    usageStatistics_->setChecked(consentDefaults().boolForKey(AppStatsManager::consentKey));
}

void GeneralSettingView::readLoginItem() {
    QSignalBlocker blocker(launchAtLogin_);
    launchAtLogin_->setChecked(LoginItemHelper::isLaunchAtLoginEnabled());
}

void GeneralSettingView::setLaunchAtLogin(bool enabled) {
    if (!LoginItemHelper::setLaunchAtLogin(enabled)) {
        Logger::error("Launch at login was not changed; the toggle shows the registration as it stands",
                      "asked:", enabled);
    }
    // The toggle shows what the system holds, not what was asked.
    readLoginItem();
}

void GeneralSettingView::languageDidChange(const std::optional<std::string>& newValue) {
    reload();
    if (newValue == shownLanguage_) {
        return;
    }
    shownLanguage_ = newValue;
    if (isShowingRestartAlert_) {
        return;
    }
    isShowingRestartAlert_ = true;
    std::weak_ptr<bool> alive = alive_;
    alertTask_ = Concurrency::spawn(Concurrency::MainActor::shared(), [this, alive]() -> Concurrency::Task<void> {
        auto restart = Foundation::localizedString("Restart Deskloom");
        std::vector<std::string> buttons{restart, Foundation::localizedString("Later")};
        auto answer = co_await presentSettingsAlert(*this, Foundation::localizedString("Restart Required"),
                                                    Foundation::localizedString("Restart Deskloom to apply language changes."),
                                                    std::move(buttons));
        auto held = alive.lock();
        if (!held || !*held) {
            co_return;
        }
        isShowingRestartAlert_ = false;
        if (answer != restart) {
            co_return;
        }
        // A restart that cannot set off is told: the new language waits for the next start.
        if (auto failure = environment_.restartApplication()) {
            std::vector<std::string> ok{Foundation::localizedString("OK")};
            auto told = Foundation::localizedFormat("The new language applies the next time Deskloom starts. %@",
                                                    {*failure});
            co_await presentSettingsAlert(*this, Foundation::localizedString("Deskloom Could Not Restart"),
                                          std::move(told), std::move(ok));
        }
    });
}

void GeneralSettingView::viewDidMoveToWindow() {
    applySettingsPalette(*this, SwiftUI::environment(*this).colorScheme);
    presence_.reevaluate();
}

} // namespace Deskloom
