#include "Deskloom/Settings/PermissionsSettingView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Platform/Simulator/Viewer/SimulatorViewer.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace PermissionsSettingViewTests {

using Concurrency::Task;
using SettingsTesting::SettingsViewTest;

constexpr const char* systemEvents = "com.apple.systemevents";

class PermissionsSettingView : public SettingsViewTest {
protected:
    PermissionsSettingView() {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = systemEvents;
        spec.name = "System Events";
        spec.activationPolicy = Simulator::ActivationPolicy::prohibited;
        spec.folder = "System/Library/CoreServices";
        machine->installApplication(spec);
        Deskloom::PermissionManager::setAccessibilityAssistantPresenter([this] { ++assistantShown; });
        setTrusted(false);
        manager = Deskloom::PermissionManager::make();
    }
    ~PermissionsSettingView() override { Deskloom::PermissionManager::setAccessibilityAssistantPresenter({}); }

    void setTrusted(bool trusted) {
        auto settings = machine->settings();
        settings.accessibilityTrusted = trusted;
        machine->setSettings(settings);
    }
    static void becomeActive() {
        Foundation::NotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
    }
    // What a row shows: "Granted", or whether its button may be pressed.
    static std::string state(QWidget* granted, QPushButton* button) {
        if (granted->isVisibleTo(granted->window()) && !button->isVisibleTo(button->window())) {
            return "granted";
        }
        return button->isEnabled() ? "button" : "disabled button";
    }

    // Shows the page, presses Automation's "Grant" and returns once the system's prompt waits.
    Task<Deskloom::PermissionsSettingView*> pressGrantUntilThePromptWaits() {
        auto* view = new Deskloom::PermissionsSettingView(manager);
        show(view, CGSizeMake(520, 240));
        co_await settle();
        view->automationButton()->click();
        while (machine->automation().waitingPromptCount() == 0) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        co_await settle();
        co_return view;
    }

    std::shared_ptr<Deskloom::PermissionManager> manager;
    int assistantShown = 0;
};

TEST_F(PermissionsSettingView, ReturningFromSystemSettingsFlipsTheRowsWithoutAClick) {
    run([&]() -> Task<void> {
        auto* view = new Deskloom::PermissionsSettingView(manager);
        show(view, CGSizeMake(520, 240));
        co_await settle();
        EXPECT_EQ(state(view->accessibilityGrantedLabel(), view->accessibilityButton()), "button");
        EXPECT_EQ(state(view->automationGrantedLabel(), view->automationButton()), "button");

        view->accessibilityButton()->click();
        EXPECT_EQ(assistantShown, 1);
        // The user grants both in System Settings and comes back.
        setTrusted(true);
        machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::granted);
        co_await settle();
        EXPECT_EQ(state(view->accessibilityGrantedLabel(), view->accessibilityButton()), "button") << "no polling";
        becomeActive();
        for (int round = 0; round < 50 && !manager->automationGranted(); ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        co_await settle();
        EXPECT_EQ(state(view->accessibilityGrantedLabel(), view->accessibilityButton()), "granted");
        EXPECT_EQ(state(view->automationGrantedLabel(), view->automationButton()), "granted");

        // Revoked and back again: the row returns to its button.
        setTrusted(false);
        becomeActive();
        co_await settle();
        EXPECT_EQ(state(view->accessibilityGrantedLabel(), view->accessibilityButton()), "button");

        // Off screen, activation refreshes nothing.
        window->close();
        co_await settle();
        setTrusted(true);
        becomeActive();
        co_await settle();
        EXPECT_FALSE(manager->accessibilityGranted());
    });
}

TEST_F(PermissionsSettingView, ASecondPressDuringAnAutomationRequestStartsNothing) {
    run([&]() -> Task<void> {
        auto* view = co_await pressGrantUntilThePromptWaits();
        EXPECT_EQ(state(view->automationGrantedLabel(), view->automationButton()), "disabled button");
        view->automationButton()->click();
        co_await settle();
        EXPECT_EQ(machine->automation().prompts().size(), 1u);

        EXPECT_TRUE(machine->automation().answerPrompt(true));
        while (manager->isRequestingAutomation()) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        co_await settle();
        EXPECT_EQ(state(view->automationGrantedLabel(), view->automationButton()), "granted");
        EXPECT_EQ(machine->automation().prompts().size(), 1u);
    });
}

// As a person does it: "Grant" asks, the system's prompt shows in the viewer over the simulated screens, a click
// on its "Allow" there answers it and the row turns to "Granted" (before, the prompt showed nowhere and the button
// kept waiting).
TEST_F(PermissionsSettingView, TheConsentPromptShowsInTheViewerAndAClickOnAllowGrants) {
    run([&]() -> Task<void> {
        Simulator::SimulatorViewer viewer(machine, 0.5);
        auto* view = co_await pressGrantUntilThePromptWaits();
        auto prompt = machine->consentPrompt();
        CO_ASSERT_TRUE(prompt.has_value());
        EXPECT_NE(prompt->message.find("\u201CSystem Events\u201D"), std::string::npos) << prompt->message;
        // Drawn where the viewer shows the screens: "Allow" in the accent colour.
        auto allow = CGPointMake(CGRectGetMidX(prompt->allowButton), CGRectGetMidY(prompt->allowButton));
        auto picture = viewer.renderImage(1);
        EXPECT_EQ(picture.pixelColor(static_cast<int>(prompt->allowButton.origin.x + 6), static_cast<int>(allow.y)),
                  QColor(0, 122, 255));

        auto position = viewer.viewPoint(allow);
        auto global = viewer.screensView()->mapToGlobal(position);
        for (auto type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, position, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewer.screensView(), &event);
        }
        for (int step = 0; step < 100 && manager->isRequestingAutomation(); ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        if (machine->automation().waitingPromptCount() != 0) {
            ADD_FAILURE() << "the click in the viewer did not answer the prompt";
            machine->automation().answerPrompt(false);
        }
        co_await settle();
        EXPECT_EQ(state(view->automationGrantedLabel(), view->automationButton()), "granted");
        EXPECT_FALSE(machine->consentPrompt().has_value());
    });
}

// The page drawn with Accessibility granted and Automation not: the Accessibility row shows the green "Granted"
// with its check mark, the Automation row its "Grant Access" button, both on the form's plate.
TEST_F(PermissionsSettingView, PNGsLightAndDark) {
    setTrusted(true);
    manager->requestAccessibility();
    run([&]() -> Task<void> {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            auto* view = new Deskloom::PermissionsSettingView(manager);
            show(view, CGSizeMake(520, 200), dark);
            co_await settle();
            const auto picture =
                picturePNG(dark ? "permissions-settings-dark.png" : "permissions-settings-light.png");
            CO_ASSERT_TRUE(view->accessibilityGrantedLabel()->isVisible());
            CO_ASSERT_TRUE(view->automationButton()->isVisible());
            expectOnPlate(picture, *view, *view->accessibilityGrantedLabel(), dark);
            expectOnPlate(picture, *view, *view->automationButton(), dark);
            // Green: the symbol and the word.
            const QWidget& granted = *view->accessibilityGrantedLabel();
            int green = 0;
            for (int y = 0; y < granted.height(); ++y) {
                for (int x = 0; x < granted.width(); ++x) {
                    const QColor pixel = picture.at(granted, QPointF(x, y));
                    if (pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 30) {
                        ++green;
                    }
                }
            }
            EXPECT_GT(green, 15) << "\"Granted\" in green";
            window->close();
            co_await settle();
        }
    });
}

// Both rows granted, on a Mac switched to each appearance: each shows the filled check mark at the row's text
// size and the word "Granted" beside it, both in the appearance's green, and no button.
TEST_F(PermissionsSettingView, GrantedIsTheGreenFilledCheckMarkAndTheWordInBothAppearances) {
    setTrusted(true);
    machine->automation().setPermission(systemEvents, Simulator::AutomationPermission::granted);
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            auto* view = new Deskloom::PermissionsSettingView(manager);
            window = NSWindow::make(CGRectMake(200, 100, 520, 200), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
            window->setReleasedWhenClosed(false);
            NSWindowSetContentView(*window, view);
            window->makeKeyAndOrderFront();
            // The page reads the model as it comes on screen.
            for (int round = 0; round < 50 && !(manager->automationGranted() && manager->accessibilityGranted());
                 ++round) {
                co_await Concurrency::sleep(Concurrency::milliseconds(10));
            }
            co_await settle();
            const ViewTestSupport::WindowPicture picture(*window);
            SwiftUI::EnvironmentValues environment;
            environment.colorScheme = dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light;
            const auto green = SwiftUI::Color::green().resolve(environment);
            const QColor expected = QColor::fromRgbF(green.red, green.green, green.blue);
            for (QWidget* granted : {view->accessibilityGrantedLabel(), view->automationGrantedLabel()}) {
                CO_ASSERT_TRUE(granted->isVisible());
                auto* symbol = granted->findChild<QLabel*>(QStringLiteral("checkmark.circle.fill"));
                auto* text = granted->findChild<QLabel*>(QStringLiteral("grantedText"));
                CO_ASSERT_TRUE(symbol && text);
                EXPECT_EQ(text->text().toStdString(), "Granted");
                const QColor ground = picture.at(*granted, QPointF(-4, granted->height() / 2.0));
                const QRect box = SymbolPictures::rectInWindowPicture(*window, *symbol, 2);
                EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture.image(), box, ground, "checkmark.circle.fill", 13,
                                                          SwiftUI::FontWeight::regular, 2));
                EXPECT_TRUE(ViewTestSupport::nearColor(SymbolPictures::inkColour(picture.image(), box, ground),
                                                       expected, 12))
                    << "the mark";
                EXPECT_TRUE(ViewTestSupport::nearColor(picture.inkIn(*text, QRectF(text->rect()), ground), expected, 40))
                    << "the word";
            }
            EXPECT_FALSE(view->accessibilityButton()->isVisible());
            EXPECT_FALSE(view->automationButton()->isVisible());
            window->close();
            co_await settle();
        }
    });
}

} // namespace PermissionsSettingViewTests
