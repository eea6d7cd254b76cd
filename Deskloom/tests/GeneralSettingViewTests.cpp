#include "Deskloom/Settings/GeneralSettingView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Deskloom/Analytics/AppStatsManager.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSScriptedPresenter.hpp"
#include "Platform/ServiceManagement/SMAppService.hpp"
#include "Utils/Localization/AppLanguageResolver.hpp"

#include <QCheckBox>
#include <QComboBox>

#include <fstream>

namespace GeneralSettingViewTests {

using Concurrency::Task;
using SettingsTesting::SettingsViewTest;
namespace Language = Utils::AppLanguageResolver;

Foundation::Bundle languagesBundle(const std::string& development, const std::vector<std::string>& localizations) {
    auto folder = SettingsTesting::settingsTestFolder("general-bundle-") / "Sample.app";
    std::filesystem::create_directories(folder / "Contents/Resources");
    std::ofstream(folder / "Contents/Info.json")
        << nlohmann::json{{"CFBundleIdentifier", "com.example.Languages"}, {"CFBundleDevelopmentRegion", development}}
               .dump();
    for (const auto& code : localizations) {
        std::filesystem::create_directories(folder / "Contents/Resources" / (code + ".lproj"));
    }
    return *Foundation::Bundle::atURL(Foundation::URL::fileURLWithPath(folder.string(), true));
}

class GeneralSettingView : public SettingsViewTest {
protected:
    GeneralSettingView() { restartCount = std::make_shared<int>(0); }

    Deskloom::GeneralSettingView::Environment environment() {
        Deskloom::GeneralSettingView::Environment environment;
        environment.consentDefaults = consentDefaults;
        environment.restartApplication = [count = restartCount, failure = restartFailure] {
            ++*count;
            return *failure;
        };
        return environment;
    }

    std::shared_ptr<Foundation::UserDefaults> consentDefaults =
        Foundation::UserDefaults::suite("GeneralConsent-" + Foundation::UUID().uuidString());
    std::shared_ptr<int> restartCount;
    // What the restart answers: the reason it could not set off, or nothing.
    std::shared_ptr<std::optional<std::string>> restartFailure = std::make_shared<std::optional<std::string>>();
};

TEST_F(GeneralSettingView, LanguageOptionsComeFromTheBundlesLocalisations) {
    auto bundle = languagesBundle("en", {"de", "Base", "fr", "en"});
    auto environment = this->environment();
    environment.bundle = &bundle;
    Deskloom::GeneralSettingView view(*preferences, environment);
    using Option = Deskloom::GeneralSettingView::LanguageOption;
    EXPECT_EQ(view.languageOptions(),
              (std::vector<Option>{{std::nullopt, Language::systemOptionTitle(bundle)},
                                   {"en", Language::displayName("en")},
                                   {"de", Language::displayName("de")},
                                   {"fr", Language::displayName("fr")}}));
    EXPECT_EQ(view.languagePicker()->count(), 4);
    EXPECT_EQ(view.languagePicker()->itemText(2).toStdString(), Language::displayName("de"));
    EXPECT_EQ(view.languagePicker()->currentIndex(), 0);
}

TEST_F(GeneralSettingView, OnlyAChangeWhileShownOffersTheRestart) {
    const auto code = Language::availableLanguages().front();
    preferences->setAppLanguageOverride(code);
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation presenter;
        auto* view = new Deskloom::GeneralSettingView(*preferences, environment());
        show(view, CGSizeMake(520, 420));
        co_await settle();
        // Opening the page reads the stored language without asking anything; the same value again is no change.
        preferences->setAppLanguageOverride(code);
        co_await settle();
        EXPECT_TRUE(presenter->alerts().empty());
        EXPECT_FALSE(view->isShowingRestartAlert());

        // The picker's system option clears the override, and the alert asks.
        presenter->answerNextAlertWithButton("Later");
        view->languagePicker()->setCurrentIndex(0);
        co_await settle();
        CO_ASSERT_EQ(presenter->alerts().size(), 1u);
        const auto& alert = *presenter->alerts().front().alert;
        EXPECT_EQ(alert.messageText(), "Restart Required");
        EXPECT_EQ(alert.informativeText(), "Restart Deskloom to apply language changes.");
        CO_ASSERT_EQ(alert.buttons().size(), 2u);
        EXPECT_EQ(preferences->appLanguageOverride(), std::nullopt);
        EXPECT_EQ(*restartCount, 0);
        EXPECT_FALSE(view->isShowingRestartAlert());

        // Another writer of the preference counts too; "Restart Deskloom" restarts.
        presenter->answerNextAlertWithButton("Restart Deskloom");
        preferences->setAppLanguageOverride(code);
        co_await settle();
        EXPECT_EQ(presenter->alerts().size(), 2u);
        EXPECT_EQ(preferences->appLanguageOverride(), code);
        EXPECT_EQ(view->languagePicker()->currentIndex(), 1);
        EXPECT_EQ(*restartCount, 1);

        // A restart that cannot set off is told with its reason; the choice stays stored.
        *restartFailure = "The shell could not be started.";
        presenter->answerNextAlertWithButton("Restart Deskloom");
        presenter->answerNextAlertWithButton("OK");
        view->languagePicker()->setCurrentIndex(0);
        co_await settle();
        EXPECT_EQ(*restartCount, 2);
        CO_ASSERT_EQ(presenter->alerts().size(), 4u);
        const auto& told = *presenter->alerts().back().alert;
        EXPECT_EQ(told.messageText(), "Deskloom Could Not Restart");
        EXPECT_EQ(told.informativeText(),
                  "The new language applies the next time Deskloom starts. The shell could not be started.");
        EXPECT_EQ(preferences->appLanguageOverride(), std::nullopt);
        EXPECT_FALSE(view->isShowingRestartAlert());
    });
}

TEST_F(GeneralSettingView, TheStatusItemSwitchWritesAtOnce) {
    Deskloom::GeneralSettingView view(*preferences, environment());
    std::vector<bool> published;
    auto subscription = preferences->changes().sink(
        [&](const Deskloom::DeskloomPreference& value) { published.push_back(value.showStatusBarMenu); });
    EXPECT_TRUE(view.statusBarMenuToggle()->isChecked());
    view.statusBarMenuToggle()->click();
    EXPECT_FALSE(preferences->value().showStatusBarMenu);
    EXPECT_EQ(published, std::vector<bool>{false});

    // A change elsewhere moves the switch.
    auto value = preferences->value();
    value.showStatusBarMenu = true;
    preferences->setValue(value);
    EXPECT_TRUE(view.statusBarMenuToggle()->isChecked());
}

TEST_F(GeneralSettingView, ARefusedLoginItemChangeLeavesTheToggleAsTheSystemHoldsIt) {
    Deskloom::GeneralSettingView view(*preferences, environment());
    auto* toggle = view.launchAtLoginToggle();
    EXPECT_FALSE(toggle->isChecked());

    machine->failNextLoginItemChange();
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(SMAppService::mainApp().status(), SMAppService::Status::notRegistered);

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(SMAppService::mainApp().status(), SMAppService::Status::enabled);

    machine->failNextLoginItemChange();
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(SMAppService::mainApp().status(), SMAppService::Status::enabled);
}

TEST_F(GeneralSettingView, UsageStatisticsAreOffUntilTheUserSwitchesThemOn) {
    Deskloom::GeneralSettingView view(*preferences, environment());
    EXPECT_FALSE(view.usageStatisticsToggle()->isChecked());
    view.usageStatisticsToggle()->click();
    EXPECT_TRUE(consentDefaults->boolForKey(Deskloom::AppStatsManager::consentKey));
    view.usageStatisticsToggle()->click();
    EXPECT_FALSE(consentDefaults->boolForKey(Deskloom::AppStatsManager::consentKey));
}

// The page drawn in both appearances: its rows stand on the grouped form's plates, each with its label and its
// control (the two toggles and the language picker).
TEST_F(GeneralSettingView, PNGsLightAndDark) {
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            auto* view = new Deskloom::GeneralSettingView(*preferences, environment());
            show(view, CGSizeMake(520, 400), dark);
            co_await settle();
            const auto picture = picturePNG(dark ? "general-settings-dark.png" : "general-settings-light.png");
            for (QWidget* control : std::initializer_list<QWidget*>{view->launchAtLoginToggle(), view->statusBarMenuToggle(),
                                                                    view->languagePicker()}) {
                expectOnPlate(picture, *view, *control, dark);
            }
            window->close();
            co_await settle();
        }
    });
}

} // namespace GeneralSettingViewTests
