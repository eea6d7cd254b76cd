#include "Deskloom/Settings/LiquidGlassEffectSelectView.hpp"
#include "Deskloom/Settings/SettingsNumberStepper.hpp"
#include "Deskloom/Settings/WorkspacePreferenceView.hpp"
#include "Deskloom/tests/SettingsTesting.hpp"

#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Monitoring/DisplayConnectionMonitor.hpp"
#include "WindowTools/Monitoring/MissionControlObserver.hpp"
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WindowManagementReadiness.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "WindowTools/Monitoring/SharedMonitorsForTesting.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <limits>

namespace WorkspacePreferenceViewTests {

using Concurrency::Task;
using Deskloom::SettingsNumberStepper;
using SettingsTesting::SettingsViewTest;
using SettingsTesting::SystemVersion;
using ScreenSelection = Workspace::WorkspaceStageConfiguration::ScreenSelection;
using Page = Deskloom::WorkspacePreferenceView;

Task<void> wait(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

class WorkspacePreferenceViewTest : public SettingsViewTest {
protected:
    ~WorkspacePreferenceViewTest() override {
        controller->deactivate();
        Concurrency::MainActor::shared().drain();
        // The monitors the rail reads must not outlive this Mac.
        EXPECT_TRUE(WindowTools::resetSharedMonitorsForTesting());
        Concurrency::MainActor::shared().drain();
    }

    Deskloom::DeskloomPreference::WorkspaceStage stage() const { return preferences->value().workspaceStage; }
    void setStage(const std::function<void(Deskloom::DeskloomPreference::WorkspaceStage&)>& change) {
        auto value = preferences->value();
        change(value.workspaceStage);
        preferences->setValue(value);
    }
    static std::vector<std::string> comboTitles(const QComboBox& combo) {
        std::vector<std::string> titles;
        for (int index = 0; index < combo.count(); ++index) {
            titles.push_back(combo.itemText(index).toStdString());
        }
        return titles;
    }
    std::vector<std::string> screenIdentifiers() const {
        std::vector<std::string> identifiers;
        for (const auto& screen : NSScreen::screens()) {
            identifiers.push_back(WindowTools::displayIdentifier(*screen));
        }
        return identifiers;
    }

    std::shared_ptr<Workspace::WorkspacePreviewWindowController> controller =
        Workspace::WorkspacePreviewWindowController::make();
};

class WorkspacePreferenceView : public WorkspacePreferenceViewTest {};

TEST_F(WorkspacePreferenceView, HiddenDisablesThreeSectionsAndTheToggleStillWorks) {
    SystemVersion tahoe(26);
    Page page(*preferences, controller);
    ASSERT_TRUE(page.appearanceSection());
    setStage([](auto& stage) { stage.isHidden = true; });
    for (auto* section : {page.positionSection(), page.interactionSection(), page.appearanceSection()}) {
        EXPECT_FALSE(section->isEnabled());
    }
    EXPECT_TRUE(page.visibilitySection()->isEnabled());
    EXPECT_TRUE(page.hideStageToggle()->isChecked());
    page.hideStageToggle()->setChecked(false);
    EXPECT_FALSE(stage().isHidden);
    for (auto* section : {page.positionSection(), page.interactionSection(), page.appearanceSection()}) {
        EXPECT_TRUE(section->isEnabled());
    }
}

TEST_F(WorkspacePreferenceView, BeforeMacOS26ThereIsNoAppearanceSection) {
    SystemVersion sequoia(15);
    Page page(*preferences, controller);
    EXPECT_EQ(page.appearanceSection(), nullptr);
    EXPECT_EQ(page.glassEditor(), nullptr);
}

TEST_F(WorkspacePreferenceView, ScreenOptionsKeepAStoredDisplayThatIsMissing) {
    auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 2u);
    auto ids = screenIdentifiers();
    auto any = Page::screenOptions(screens, ScreenSelection::currentMouse());
    ASSERT_EQ(any.size(), 4u);
    EXPECT_EQ(any[0].title, "Any screen");
    EXPECT_TRUE(any[1].isDivider);
    EXPECT_EQ(any[2], (Page::ScreenOption{"Left", ScreenSelection::display(ids[0])}));
    EXPECT_EQ(any[3], (Page::ScreenOption{"Right", ScreenSelection::display(ids[1])}));
    EXPECT_EQ(Page::screenOptions(screens, ScreenSelection::display(ids[1])), any) << "a connected one adds nothing";
    auto missing = Page::screenOptions(screens, ScreenSelection::display("GONE-1"));
    ASSERT_EQ(missing.size(), 5u);
    EXPECT_EQ(missing[4], (Page::ScreenOption{"Display Identifier: GONE-1", ScreenSelection::display("GONE-1")}));

    setStage([](auto& stage) { stage.screen = ScreenSelection::display("GONE-1"); });
    Page page(*preferences, controller);
    EXPECT_EQ(page.targetScreenPicker()->currentIndex(), 4) << "shown and selected";
    EXPECT_EQ(page.targetScreenPicker()->currentText().toStdString(), "Display Identifier: GONE-1");
    page.targetScreenPicker()->activated(2);
    EXPECT_EQ(stage().screen, ScreenSelection::display(ids[0]));
}

TEST_F(WorkspacePreferenceView, ScreenOptionsFollowDisplaysAddedAndRemoved) {
    run([&]() -> Task<void> {
        Page page(*preferences, controller);
        EXPECT_EQ(comboTitles(*page.targetScreenPicker()), (std::vector<std::string>{"Any screen", "", "Left", "Right"}));
        Simulator::DisplaySpec studio;
        studio.name = "Studio";
        studio.bounds = CGRectMake(-1920, 0, 1920, 1080);
        auto third = machine->connectDisplay(studio);
        co_await wait(0.2);
        EXPECT_EQ(comboTitles(*page.targetScreenPicker()),
                  (std::vector<std::string>{"Any screen", "", "Left", "Right", "Studio"}));
        machine->disconnectDisplay(third);
        co_await wait(0.2);
        EXPECT_EQ(comboTitles(*page.targetScreenPicker()), (std::vector<std::string>{"Any screen", "", "Left", "Right"}));
    });
}

TEST_F(WorkspacePreferenceView, SteppersStepWithinTheirRanges) {
    Page page(*preferences, controller);
    page.dwellStepper()->stepUp();
    EXPECT_DOUBLE_EQ(stage().edgeHoverDwellDuration, 0.35);
    setStage([](auto& stage) { stage.edgeHoverDwellDuration = 0.3; });
    page.dwellStepper()->stepDown();
    EXPECT_DOUBLE_EQ(stage().edgeHoverDwellDuration, 0.25);
    EXPECT_EQ(page.dwellStepper()->field()->text().toStdString(), "0.25");
    page.gapStepper()->stepDown();
    EXPECT_EQ(stage().gap, 0) << "a gap stepping below 0 stays at 0";
    page.gapStepper()->stepUp();
    EXPECT_EQ(stage().gap, 1);
    page.dismissStepper()->stepUp();
    EXPECT_DOUBLE_EQ(stage().edgeLeaveDismissDelay, 0.25);
}

// The two durations are in seconds: each field is followed by its unit, drawn beside it; the gap's row, whose
// distance has no unit given, shows none.
TEST_F(WorkspacePreferenceView, TheDurationsShowTheirUnit) {
    run([&]() -> Task<void> {
        auto* page = new Page(*preferences, controller);
        show(page, CGSizeMake(600, 720));
        co_await settle();
        const auto picture = picturePNG("stage-settings-units.png");
        const QColor paper = picture.at(*page->gapStepper()->field(), QPointF(4, 4));
        for (auto* stepper : {page->dwellStepper(), page->dismissStepper()}) {
            auto* unit = stepper->parentWidget()->findChild<QLabel*>(QStringLiteral("unit"));
            CO_ASSERT_TRUE(unit != nullptr);
            EXPECT_EQ(unit->text().toStdString(), "s");
            EXPECT_GE(unit->mapTo(page, QPoint(0, 0)).x(), stepper->mapTo(page, QPoint(stepper->width(), 0)).x())
                << "after the field and its arrows";
            EXPECT_GT(picture.unlike(*unit, QRectF(0, 0, unit->width(), unit->height()), paper, 60), 3);
        }
        EXPECT_EQ(page->gapStepper()->parentWidget()->findChild<QLabel*>(QStringLiteral("unit")), nullptr);
        window->close();
    });
}

TEST_F(WorkspacePreferenceView, TypedValuesThatCannotBeStoredAreRefused) {
    struct Case {
        const char* text;
        std::optional<double> stored;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},  {"250", 250},         {"0", 0},             {"-1", std::nullopt}, {"-0.05", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e400", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsNumberStepper::typedValue(c.text, "en"), c.stored) << c.text;
    }
    EXPECT_EQ(SettingsNumberStepper::typedValue("0,75", "de"), 0.75) << "the user's locale reads the number";

    Page page(*preferences, controller);
    page.gapStepper()->field()->setText("nan");
    page.gapStepper()->commitText();
    EXPECT_EQ(stage().gap, 0);
    EXPECT_EQ(page.gapStepper()->field()->text().toStdString(), "0") << "the field shows the stored value again";
    page.dwellStepper()->field()->setText("-2");
    page.dwellStepper()->commitText();
    EXPECT_DOUBLE_EQ(stage().edgeHoverDwellDuration, 0.3);
    EXPECT_EQ(page.dwellStepper()->field()->text().toStdString(), "0.3");
    page.gapStepper()->field()->setText("250");
    page.gapStepper()->commitText();
    EXPECT_EQ(stage().gap, 250) << "values above the stepper's range stay as typed";
    EXPECT_TRUE(std::isfinite(stage().gap));
}

TEST_F(WorkspacePreferenceView, EdgeAndHideWriteThePreferences) {
    Page page(*preferences, controller);
    page.edgePicker()->button(3)->click();
    EXPECT_EQ(stage().edge, Workspace::WorkspaceStageConfiguration::Edge::bottom);
    setStage([](auto& stage) { stage.edge = Workspace::WorkspaceStageConfiguration::Edge::right; });
    EXPECT_TRUE(page.edgePicker()->button(1)->isChecked());
}

// How far a widget's darkest or lightest drawn pixel stands from the plate just before it: its ink.
int inkOf(const ViewTestSupport::WindowPicture& picture, const QWidget& widget) {
    const QColor plate = picture.at(widget, QPointF(-5, widget.height() / 2.0));
    int ink = 0;
    for (double y = 0; y < widget.height(); y += 0.5) {
        for (double x = 0; x < widget.width(); x += 0.5) {
            ink = std::max(ink, std::abs(qGray(picture.at(widget, QPointF(x, y)).rgb()) - qGray(plate.rgb())));
        }
    }
    return ink;
}

// The page drawn before macOS 26 (no appearance section), from 26 on without and with a wallpaper and a tint,
// and with the stage hidden: the rows stand on the form's plates; the glass editor's backdrop is the window, then
// the wallpaper, and the tinted card leans to the tint's pink; a hidden stage dims the sections it disables but
// not its own toggle.
TEST_F(WorkspacePreferenceView, PNGsLightDarkTintedWithAndWithoutWallpaper) {
    run([&]() -> Task<void> {
        {
            SystemVersion sequoia(15);
            auto* page = new Page(*preferences, controller);
            show(page, CGSizeMake(600, 420));
            co_await settle();
            const auto picture = picturePNG("stage-settings-before-26-light.png");
            EXPECT_FALSE(page->glassEditor() && page->glassEditor()->isVisible()) << "no appearance section";
            expectOnPlate(picture, *page, *page->hideStageToggle(), false);
            expectOnPlate(picture, *page, *page->targetScreenPicker(), false);
            window->close();
        }
        SystemVersion tahoe(26);
        auto* light = new Page(*preferences, controller);
        show(light, CGSizeMake(600, 720));
        co_await settle();
        const auto plain = picturePNG("stage-settings-light-no-wallpaper.png");
        CO_ASSERT_TRUE(light->glassEditor() != nullptr);
        const auto backdropSpot = [](const QWidget& editor) { return QPointF(14, editor.height() / 2.0); };
        EXPECT_TRUE(ViewTestSupport::nearColor(plain.at(*light->glassEditor(), backdropSpot(*light->glassEditor())),
                                               plain.at(*light, QPointF(1, 1)), 4))
            << "the window behind the card";
        // The target screen row's label.
        const auto rowLabel = [](Page& page) { return page.targetScreenPicker()->parentWidget()->findChild<QLabel*>(); };
        CO_ASSERT_TRUE(rowLabel(*light) != nullptr);
        const int enabledInk = inkOf(plain, *rowLabel(*light));
        const int toggleInk = inkOf(plain, *light->hideStageToggle());
        window->close();

        setStage([](auto& stage) {
            stage.glassEffectStyle.tintColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.9, 0.3, 0.5, 0.35);
            stage.screen = ScreenSelection::display("GONE-1");
        });
        machine->setDesktopPicture(1, SettingsTesting::writtenPicture(1280, 720, 1));
        auto* dark = new Page(*preferences, controller);
        show(dark, CGSizeMake(600, 720), true);
        co_await settle();
        {
            const auto picture = picturePNG("stage-settings-dark-tinted-wallpaper.png");
            auto& editor = *dark->glassEditor();
            const QColor behind = picture.at(editor, backdropSpot(editor));
            EXPECT_GT(behind.blue(), behind.red() + 60) << "the wallpaper behind the card: " << behind.name().toStdString();
            const QColor card = picture.at(*editor.card(), QPointF(editor.card()->width() - 30, editor.card()->height() - 12));
            EXPECT_GT(card.red() - behind.red(), 30) << "the pink tint: " << card.name().toStdString();
        }
        window->close();
        setStage([](auto& stage) { stage.isHidden = true; });
        auto* hidden = new Page(*preferences, controller);
        show(hidden, CGSizeMake(600, 720));
        co_await settle();
        {
            const auto picture = picturePNG("stage-settings-hidden.png");
            EXPECT_LT(inkOf(picture, *rowLabel(*hidden)) * 10, enabledInk * 6) << "the position section is dimmed";
            EXPECT_NEAR(inkOf(picture, *hidden->hideStageToggle()), toggleInk, 8) << "its own toggle is not";
        }
        window->close();
    });
}

// The hold on the rail controller: taken 0.2 s after the page comes on screen, only if it is still there, and
// released when it leaves, including when its window closes or the page goes away.
class WorkspacePreferenceViewHold : public WorkspacePreferenceViewTest {
protected:
    Task<void> start() {
        for (const auto& screen : NSScreen::screens()) {
            (void)WindowTools::monitoredSpace(*screen);
        }
        machine->input().movePointer(CGPointMake(700, 450));
        co_await wait(0.01);
        controller->activate(store);
    }
    // A page in a window of its own, `seconds` after it came on screen.
    Task<Page*> showPage(double seconds) {
        auto* page = new Page(*preferences, controller);
        show(page, CGSizeMake(600, 640));
        co_await wait(seconds);
        co_return page;
    }
    bool held(const Page& page) const { return controller->visibilityHoldKeys().contains(page.workspaceStageVisibilityKey()); }
};

TEST_F(WorkspacePreferenceViewHold, LeavingBeforeTheDelayTakesNone) {
    run([&]() -> Task<void> {
        co_await start();
        auto* page = co_await showPage(0.1);
        EXPECT_TRUE(page->didAppear());
        page->hide();
        EXPECT_FALSE(page->didAppear());
        co_await wait(0.3);
        EXPECT_TRUE(controller->visibilityHoldKeys().empty());
    });
}

TEST_F(WorkspacePreferenceViewHold, LeavingLaterReleasesIt) {
    run([&]() -> Task<void> {
        co_await start();
        auto* page = co_await showPage(0.25);
        EXPECT_TRUE(held(*page));
        EXPECT_TRUE(controller->viewModel()->isVisible()) << "the hold brings the rail in";
        page->hide();
        EXPECT_TRUE(controller->visibilityHoldKeys().empty());
        co_await wait(1);
        EXPECT_FALSE(controller->viewModel()->isVisible()) << "the pointer is away: the rail goes";
    });
}

TEST_F(WorkspacePreferenceViewHold, ClosingTheWindowOrDestroyingThePageReleasesIt) {
    run([&]() -> Task<void> {
        co_await start();
        EXPECT_TRUE(held(*co_await showPage(0.25)));
        window->close();
        co_await settle();
        EXPECT_TRUE(controller->visibilityHoldKeys().empty());

        auto* second = co_await showPage(0.25);
        EXPECT_TRUE(held(*second));
        delete second;
        EXPECT_TRUE(controller->visibilityHoldKeys().empty());
    });
}

} // namespace WorkspacePreferenceViewTests
