#include "MacToastKit/Views/ToastWindowController.hpp"

#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace ToastWindowControllerTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using MacToastKit::ToastView;
using Controller = MacToastKit::ToastWindowController;
using Position = Controller::ToastPosition;

class ToastWindowController : public ViewTest {
protected:
    ~ToastWindowController() override {
        Controller::panelsByDisplay().clear();
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({15, 0, 0}, "24A335");
    }

    std::shared_ptr<NSScreen> screen(std::size_t index) const { return NSScreen::screens().at(index); }
    std::shared_ptr<NSPanel> shown(const NSScreen& screen) const {
        auto& panels = Controller::panelsByDisplay();
        auto found = panels.find(Controller::displayNumber(screen));
        return found == panels.end() ? nullptr : found->second;
    }
    bool onScreen(const NSWindow& window) const {
        return machine->isWindowOnScreen(static_cast<Simulator::WindowID>(window.windowNumber()));
    }
    // Lets every pending fade and timer of the toasts end.
    static Task<void> outlive() {
        co_await Concurrency::sleep(Concurrency::seconds(10));
        co_await settle();
    }
};

TEST_F(ToastWindowController, TheSevenPlacementsSitInTheVisibleFrameOfTheirDisplay) {
    run([&]() -> Task<void> {
        auto right = screen(1);
        CGRect visible = right->visibleFrame();
        // The right display's visible frame starts away from the origin (beside the left one, under a menu bar).
        EXPECT_GT(visible.origin.x, 0);
        struct Case {
            const char* name;
            Position position;
            double x, y; // as fractions: the expected origin from the visible frame and the panel size
        };
        for (const auto& [name, position] : std::vector<std::pair<const char*, Position>>{
                 {"topLeft", Position::topLeft(10)},
                 {"topRight", Position::topRight(20)},
                 {"topCenter", Position::topCenter(80)},
                 {"bottomLeft", Position::bottomLeft(30)},
                 {"bottomRight", Position::bottomRight(40)},
                 {"bottomCenter", Position::bottomCenter(50)},
                 {"center", Position::center()},
             }) {
            SCOPED_TRACE(name);
            Controller().show("Desktops moved back", nullptr, std::nullopt, position, right);
            co_await settle();
            auto panel = shown(*right);
            CO_ASSERT_TRUE(panel);
            CGRect frame = panel->frame();
            EXPECT_GT(frame.size.width, 40);
            EXPECT_GT(frame.size.height, 10);
            double m = position.margin;
            double w = frame.size.width, h = frame.size.height;
            double minX = visible.origin.x, minY = visible.origin.y;
            double maxX = minX + visible.size.width, maxY = minY + visible.size.height;
            double expectedX = 0, expectedY = 0;
            switch (position.kind) {
            case Position::Kind::topLeft: expectedX = minX + m, expectedY = maxY - h - m; break;
            case Position::Kind::topRight: expectedX = maxX - w - m, expectedY = maxY - h - m; break;
            case Position::Kind::topCenter: expectedX = (minX + maxX) / 2 - w / 2, expectedY = maxY - h - m; break;
            case Position::Kind::bottomLeft: expectedX = minX + m, expectedY = minY + m; break;
            case Position::Kind::bottomRight: expectedX = maxX - w - m, expectedY = minY + m; break;
            case Position::Kind::bottomCenter: expectedX = (minX + maxX) / 2 - w / 2, expectedY = minY + m; break;
            case Position::Kind::center: expectedX = (minX + maxX) / 2 - w / 2, expectedY = (minY + maxY) / 2 - h / 2; break;
            }
            EXPECT_NEAR(frame.origin.x, expectedX, 0.5);
            EXPECT_NEAR(frame.origin.y, expectedY, 0.5);
        }
        co_await outlive();
    });
}

TEST_F(ToastWindowController, ItFadesInStaysThreeSecondsFromTheEndOfTheFadeAndGoes) {
    run([&]() -> Task<void> {
        auto left = screen(0);
        auto start = Concurrency::ContinuousClock::now();
        Controller().show("Saved", nullptr, std::nullopt, Position::topCenter(80), left);
        auto panel = shown(*left);
        CO_ASSERT_TRUE(panel);
        EXPECT_EQ(panel->alphaValue(), 1); // the model value; the presentation fades
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        EXPECT_GT(panel->presentationAlphaValue(), 0.05);
        EXPECT_LT(panel->presentationAlphaValue(), 0.95);
        // Faded in at 0.3 s; still fully shown just before 3.3 s.
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(3250));
        EXPECT_TRUE(onScreen(*panel));
        EXPECT_EQ(panel->presentationAlphaValue(), 1);
        // Fading out from 3.3 s, gone after 3.6 s.
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(3450));
        EXPECT_LT(panel->presentationAlphaValue(), 0.95);
        EXPECT_TRUE(onScreen(*panel));
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(3700));
        co_await settle();
        EXPECT_FALSE(onScreen(*panel));
        EXPECT_EQ(shown(*left), nullptr);

        // A given duration counts the same way.
        start = Concurrency::ContinuousClock::now();
        Controller().show("Quick", nullptr, 1.0, Position::center(), left);
        auto quick = shown(*left);
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(1250));
        EXPECT_TRUE(onScreen(*quick));
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(1700));
        co_await settle();
        EXPECT_FALSE(onScreen(*quick));
        EXPECT_EQ(shown(*left), nullptr);
    });
}

TEST_F(ToastWindowController, ANewToastReplacesTheOldAtOnceAndTheOldTimerLeavesItAlone) {
    run([&]() -> Task<void> {
        auto left = screen(0);
        auto start = Concurrency::ContinuousClock::now();
        Controller().show("First", nullptr, std::nullopt, Position::topCenter(80), left);
        auto first = shown(*left);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(onScreen(*first));

        // Another instance: the registry is the process's.
        Controller().show("Second", nullptr, std::nullopt, Position::topCenter(80), left);
        auto second = shown(*left);
        CO_ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_EQ(first->animationBehavior(), NSWindowAnimationBehavior::none);
        EXPECT_FALSE(first->isVisible());
        co_await settle();
        EXPECT_FALSE(onScreen(*first));

        // The first toast's fade-out (due at 3.3 s, done at 3.6 s) neither hides nor unregisters the second.
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(3800));
        co_await settle();
        EXPECT_TRUE(onScreen(*second));
        EXPECT_EQ(shown(*left), second);
        EXPECT_EQ(second->presentationAlphaValue(), 1);
        // The second goes at its own time: 1 s + 0.3 s + 3 s + 0.3 s.
        co_await Concurrency::sleepUntil(start + Concurrency::milliseconds(4700));
        co_await settle();
        EXPECT_FALSE(onScreen(*second));
        EXPECT_EQ(shown(*left), nullptr);
    });
}

TEST_F(ToastWindowController, ToastsOnTwoDisplaysStandApart) {
    run([&]() -> Task<void> {
        auto left = screen(0), right = screen(1);
        Controller().show("Left", nullptr, std::nullopt, Position::topCenter(80), left);
        Controller().show("Right", nullptr, std::nullopt, Position::topCenter(80), right);
        co_await settle();
        auto onLeft = shown(*left), onRight = shown(*right);
        CO_ASSERT_TRUE(onLeft);
        CO_ASSERT_TRUE(onRight);
        EXPECT_NE(onLeft, onRight);
        EXPECT_TRUE(onScreen(*onLeft));
        EXPECT_TRUE(onScreen(*onRight));
        EXPECT_TRUE(CGRectContainsRect(left->frame(), onLeft->frame()));
        EXPECT_TRUE(CGRectContainsRect(right->frame(), onRight->frame()));
        EXPECT_EQ(Controller::panelsByDisplay().size(), 2u);
        co_await outlive();
        EXPECT_TRUE(Controller::panelsByDisplay().empty());
    });
}

TEST_F(ToastWindowController, AScreenWithoutANumberCountsAsTheMainDisplay) {
    run([&]() -> Task<void> {
        auto visible = screen(0)->visibleFrame();
        auto anonymous = NSScreen::make(screen(0)->frame(), visible, {}, "No number");
        EXPECT_EQ(Controller::displayNumber(*anonymous), CGMainDisplayID());
        auto named = NSScreen::make(screen(0)->frame(), visible, {{"NSScreenNumber", CFValue(std::string("7"))}}, "Text");
        EXPECT_EQ(Controller::displayNumber(*named), CGMainDisplayID());

        Controller().show("Main", nullptr, std::nullopt, Position::center(), screen(0));
        auto onMain = shown(*screen(0));
        Controller().show("Anonymous", nullptr, std::nullopt, Position::center(), anonymous);
        co_await settle();
        // The anonymous screen's toast replaced the main display's.
        EXPECT_FALSE(onScreen(*onMain));
        EXPECT_EQ(Controller::panelsByDisplay().count(CGMainDisplayID()), 1u);
        co_await outlive();
    });
}

TEST_F(ToastWindowController, ATapOnTheRowFadesTheToastOutAndItsTimerStillClearsTheRegistry) {
    run([&]() -> Task<void> {
        auto left = screen(0);
        Controller().show("Tap me", nullptr, std::nullopt, Position::center(), left);
        auto panel = shown(*left);
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        auto* toast = dynamic_cast<ToastView*>(dynamic_cast<NSHostingView*>(NSWindowContentView(*panel))->rootView());
        CO_ASSERT_TRUE(toast);
        EXPECT_EQ(toast->panel(), panel);

        // The padding takes no tap.
        co_await clickAt(pointIn(*panel, 4, 4));
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        EXPECT_TRUE(onScreen(*panel));

        auto row = toast->rowRect().center();
        co_await clickAt(pointIn(*panel, row.x(), row.y()));
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        co_await settle();
        EXPECT_FALSE(onScreen(*panel));
        EXPECT_EQ(shown(*left), panel); // until its own fade-out has run
        co_await outlive();
        EXPECT_EQ(shown(*left), nullptr);
    });
}

TEST_F(ToastWindowController, AToastNeverActivatesShowsOnTheActiveDesktopAndStaysOutOfMissionControl) {
    run([&]() -> Task<void> {
        auto left = screen(0);
        Controller().show("Quiet", nullptr, 30.0, Position::topCenter(80), left);
        auto panel = shown(*left);
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        EXPECT_EQ(panel->level(), NSFloatingWindowLevel);
        EXPECT_EQ(panel->collectionBehavior(), 73u);
        EXPECT_EQ(panel->styleMask(), NSWindowStyleMaskNonactivatingPanel);
        EXPECT_FALSE(NSApplication::shared().isActive());
        EXPECT_EQ(machine->frontmostApplication(), editorPID());

        auto desktops = machine->spaces(1);
        machine->showSpace(desktops[1].id);
        co_await settle();
        EXPECT_TRUE(onScreen(*panel));
        machine->showSpace(desktops[0].id);
        co_await settle();

        machine->openMissionControl(Simulator::MissionControlMode::allWindows);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(onScreen(*panel));
        machine->closeMissionControl();
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(onScreen(*panel));
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        co_await Concurrency::sleep(Concurrency::seconds(40));
    });
}

// The message is drawn in the label colour of the appearance the person chose: dark ink on the light material, light
// ink on the dark one, also when the appearance changes while the toast shows.
TEST_F(ToastWindowController, TheMessageIsInTheInkOfTheChosenAppearance) {
    run([&]() -> Task<void> {
        struct Case {
            Simulator::Machine::Appearance appearance;
            bool dark;
        };
        for (bool changedWhileShown : {false, true}) {
            for (const auto& test : {Case{Simulator::Machine::Appearance::light, false},
                                     Case{Simulator::Machine::Appearance::dark, true}}) {
                SCOPED_TRACE(std::string(test.dark ? "dark" : "light") + (changedWhileShown ? ", changed" : ""));
                machine->setAppearance(changedWhileShown ? (test.dark ? Simulator::Machine::Appearance::light
                                                                      : Simulator::Machine::Appearance::dark)
                                                         : test.appearance);
                co_await settle();
                Controller().show("Desktops returned to their display", nullptr, std::nullopt,
                                  Position::topCenter(80), screen(0));
                auto panel = shown(*screen(0));
                co_await Concurrency::sleep(Concurrency::milliseconds(400));
                if (changedWhileShown) {
                    machine->setAppearance(test.appearance);
                    co_await settle();
                }
                WindowPicture picture(*panel);
                auto* message = NSWindowContentView(*panel)->findChild<QLabel*>(QStringLiteral("toastMessage"));
                CO_ASSERT_TRUE(message != nullptr);
                const QColor body = picture.at(*message, QPointF(-6, message->height() / 2.0));
                const QColor ink = picture.inkIn(*message, QRectF(message->rect()), body);
                if (test.dark) {
                    EXPECT_LT(body.lightness(), 110) << "the dark material";
                    EXPECT_GT(ink.lightness(), body.lightness() + 100) << "light text on it";
                } else {
                    EXPECT_GT(body.lightness(), 150) << "the light material";
                    EXPECT_LT(ink.lightness(), body.lightness() - 100) << "dark text on it";
                }
            }
        }
        co_await outlive();
    });
}

// The toasts drawn with and without an icon, on glass (26) and on material (15): a rounded rectangle of radius 20
// with clear corners, the message inside it, the icon widening the toast by its 16 points and the 12 points after
// it, and before 26 a stroke along the edge.
TEST_F(ToastWindowController, PNGsOfToastsWithAndWithoutAnIconInBothLooks) {
    run([&]() -> Task<void> {
        auto icon = NSWorkspace::sharedWorkspace().iconForFile("/Applications/Notes.app");
        for (int version : {15, 26}) {
            SCOPED_TRACE(version);
            Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({version, 0, 0}, "A");
            std::optional<double> plainWidth;
            for (bool withIcon : {false, true}) {
                Controller().show("Desktops returned to their display", withIcon ? icon : nullptr,
                                             std::nullopt, Position::topCenter(80), screen(0));
                auto panel = shown(*screen(0));
                co_await Concurrency::sleep(Concurrency::milliseconds(400));
                auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                            ("toast-" + std::string(version >= 26 ? "glass" : "material") +
                             (withIcon ? "-icon" : "") + ".png");
                const QImage image = NSWindowImage(*panel, 2);
                EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
                const int middle = image.height() / 2;
                EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "a rounded corner";
                // The material is opaque; the glass lets the desktop show through.
                EXPECT_GT(qAlpha(image.pixel(image.width() / 2, middle)), version < 26 ? 200 : 80) << "the toast's body";
                // The message (and the icon) between the 20-point paddings: ink unlike the body beside it.
                const QColor body = image.pixelColor(16 * 2, middle);
                int ink = 0;
                for (int x = 20 * 2; x < image.width() - 20 * 2; ++x) {
                    for (int y = middle - 12; y < middle + 12; ++y) {
                        if (std::abs(qGray(image.pixel(x, y)) - qGray(body.rgb())) > 60) {
                            ++ink;
                        }
                    }
                }
                EXPECT_GT(ink, 100) << "the message";
                const QColor edge = image.pixelColor(1, middle);
                if (version < 26) {
                    EXPECT_GT(std::abs(qGray(edge.rgb()) - qGray(body.rgb())), 20) << "the stroke";
                }
                const double width = panel->frame().size.width;
                if (!withIcon) {
                    plainWidth = width;
                } else if (plainWidth) {
                    EXPECT_NEAR(width - *plainWidth, 28, 1) << "the 16-point icon and the 12 points after it";
                }
            }
        }
        co_await outlive();
    });
}

} // namespace ToastWindowControllerTests
