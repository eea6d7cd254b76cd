#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Simulator/DisplayPlugBack.hpp"
#include "Platform/Simulator/HostReopen.hpp"
#include "Platform/Simulator/Viewer/SimulatorViewer.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace SimulatorViewerTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Simulator::SimulatorViewer;

// The two displays of the view tests, and an application that is installed but not running.
inline constexpr const char* viewerWorld = R"({
  "displays": [
    {"id": 1, "name": "Left", "frame": [[0, 0], [1440, 900]], "scale": 2, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1},
    {"id": 2, "name": "Right", "frame": [[1440, 0], [1280, 800]], "scale": 1, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 500]], "display": 1, "desktop": 1},
                 {"title": "Notes", "frame": [[1500, 100], [500, 400]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.music", "name": "Music", "running": false}
  ],
  "frontmost": "com.example.editor"
})";

// A view with an always-active tracking area over all of it (options 641).
class HoverView final : public NSView {
public:
    HoverView() {
        setMinimumSize(120, 40);
        addTrackingArea(std::make_shared<NSTrackingArea>(QRectF(),
                                                         NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways |
                                                             NSTrackingInVisibleRect));
    }
    void mouseEntered(const NSEvent&) override { ++entered; }
    void mouseExited(const NSEvent&) override { ++exited; }
    int entered = 0;
    int exited = 0;
};

// Counts the wheel events that reach it.
class WheelCounter final : public QWidget {
public:
    WheelCounter() { setMinimumSize(120, 60); }
    double delta = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        delta += event->angleDelta().y() / 120.0;
        event->accept();
    }
};

// Paints itself in one colour.
class FilledWidget final : public QWidget {
public:
    explicit FilledWidget(QColor colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

class SimulatorViewerTest : public ViewTest {
protected:
    SimulatorViewerTest() : ViewTest(viewerWorld), viewer(machine, 0.5) {}

    // The viewer's widget point of a machine point.
    QPointF at(CGPoint point) const { return viewer.viewPoint(point); }

    void mouse(QEvent::Type type, CGPoint point, Qt::MouseButton button = Qt::LeftButton) {
        auto position = at(point);
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
        QMouseEvent event(type, position, viewer.screensView()->mapToGlobal(position), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(viewer.screensView(), &event);
    }
    Task<void> viewerClick(CGPoint point) {
        mouse(QEvent::MouseMove, point);
        mouse(QEvent::MouseButtonPress, point);
        mouse(QEvent::MouseButtonRelease, point);
        co_await settle();
    }
    Task<void> viewerMove(CGPoint point) {
        mouse(QEvent::MouseMove, point);
        co_await settle();
    }
    Task<void> viewerType(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(viewer.screensView(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(viewer.screensView(), &release);
        co_await settle();
    }
    void press(const char* control) {
        auto* button = viewer.findChild<QPushButton*>(QString::fromUtf8(control));
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }
    // The machine point of a widget's centre in a window of ours.
    CGPoint centreOf(const NSWindow& window, QWidget* widget) const {
        auto content = machine->windowServerRect(window.contentRectForFrameRect(window.frame()));
        auto centre = widget->mapTo(widget->window(), widget->rect().center());
        return CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y());
    }

    SimulatorViewer viewer;
};

TEST_F(SimulatorViewerTest, TheViewersPixelsInAWindowsRectangleAreTheWindowsOwn) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(300, 200, 320, 180), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->setTitle("Pixels");
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        column->addWidget(new QLineEdit(QStringLiteral("text"), root));
        column->addWidget(new QPushButton(QStringLiteral("Button"), root));
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto arrangement = CGRectMake(0, 0, 2720, 900);
        auto bounds = machine->windowServerRect(window->frame());
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            auto screens = viewer.renderImage(scale);
            EXPECT_EQ(screens.size(), QSize(static_cast<int>(arrangement.size.width * scale),
                                            static_cast<int>(arrangement.size.height * scale)));
            auto own = NSWindowImage(*window, scale).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QRect rect(static_cast<int>(bounds.origin.x * scale), static_cast<int>(bounds.origin.y * scale),
                       own.width(), own.height());
            auto shown = screens.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            own.setDevicePixelRatio(1);
            EXPECT_EQ(shown, own);
        }
    });
}

TEST_F(SimulatorViewerTest, ClicksHoverScrollAndTypingThroughTheViewerReachWidgets) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(300, 200, 360, 260), NSWindowStyleMaskTitled);
        auto* root = new QWidget();
        auto* column = new QVBoxLayout(root);
        auto* button = new QPushButton(QStringLiteral("Press"), root);
        auto* hover = new HoverView();
        auto* wheel = new WheelCounter();
        auto* field = new QLineEdit(root);
        column->addWidget(button);
        column->addWidget(hover);
        column->addWidget(wheel);
        column->addWidget(field);
        NSWindowSetContentView(*window, root);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        window->orderFront();
        co_await settle();

        // Hover on an always-active area while another application is in front.
        co_await viewerMove(CGPointMake(50, 50));
        co_await viewerMove(centreOf(*window, hover));
        EXPECT_EQ(hover->entered, 1);
        co_await viewerMove(CGPointMake(200, 150)); // the editor's window
        EXPECT_EQ(hover->exited, 1);

        co_await viewerClick(centreOf(*window, button));
        EXPECT_EQ(clicks, 1);
        // The click activated this program and made the window key.
        EXPECT_EQ(machine->frontmostApplication(), machine->hostPID());
        EXPECT_TRUE(window->isKeyWindow());

        co_await viewerMove(centreOf(*window, wheel));
        QWheelEvent scroll(at(centreOf(*window, wheel)), QPointF(), QPoint(), QPoint(0, -240), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer.screensView(), &scroll);
        co_await settle();
        EXPECT_EQ(wheel->delta, -2);

        co_await viewerClick(centreOf(*window, field));
        co_await viewerType(Qt::Key_H, QStringLiteral("h"));
        co_await viewerType(Qt::Key_I, QStringLiteral("i"));
        EXPECT_EQ(field->text(), QStringLiteral("hi"));
    });
}

TEST_F(SimulatorViewerTest, TheSamplerShowsALoupeAndAClickGivesTheColourDrawnThere) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(300, 200, 320, 180), NSWindowStyleMaskTitled);
        auto* root = new FilledWidget(QColor(20, 140, 220));
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto inside = centreOf(*window, root);
        co_await viewerMove(inside);
        auto before = viewer.screensView()->grab().toImage();

        std::vector<std::optional<NSColor>> answers;
        NSColorSampler sampler;
        sampler.showSamplerWithSelectionHandler([&](std::optional<NSColor> colour) { answers.push_back(colour); });
        co_await settle();
        // The loupe shows at the pointer while the sampler is open.
        EXPECT_NE(viewer.screensView()->grab().toImage(), before);

        auto drawn = viewer.renderImage(1).pixelColor(static_cast<int>(inside.x), static_cast<int>(inside.y));
        co_await viewerClick(inside);
        CO_ASSERT_EQ(answers.size(), 1u);
        CO_ASSERT_TRUE(answers[0].has_value());
        EXPECT_NEAR(answers[0]->redComponent(), 20 / 255.0, 1e-6);
        EXPECT_NEAR(answers[0]->greenComponent(), 140 / 255.0, 1e-6);
        EXPECT_EQ(drawn, QColor(20, 140, 220));
        EXPECT_NEAR(answers[0]->blueComponent(), 220 / 255.0, 1e-6);
        EXPECT_FALSE(machine->colorSampling().isOpen());
        EXPECT_EQ(viewer.screensView()->grab().toImage(), before); // the loupe is gone

        // Escape through the viewer gives none.
        sampler.showSamplerWithSelectionHandler([&](std::optional<NSColor> colour) { answers.push_back(colour); });
        co_await viewerType(Qt::Key_Escape, QString());
        CO_ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[1], std::nullopt);
    });
}

TEST_F(SimulatorViewerTest, AnIgnoresMousePanelLetsAClickThroughToWhatIsBehind) {
    run([&]() -> Task<void> {
        // Over the editor's window.
        auto panel = NSPanel::make(CGRectMake(200, 500, 200, 100), NSWindowStyleMaskNonactivatingPanel);
        auto* button = new QPushButton(QStringLiteral("Over"));
        NSWindowSetContentView(*panel, button);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        panel->setLevel(NSFloatingWindowLevel);
        panel->orderFrontRegardless();
        std::vector<std::int64_t> editorClicks;
        auto monitor = NSEvent::addGlobalMonitorForEventsMatchingMask(
            NSEventMaskLeftMouseDown, [&](const std::shared_ptr<NSEvent>& event) { editorClicks.push_back(event->windowNumber()); });
        co_await settle();
        auto point = pointIn(*panel, 100, 50);
        co_await viewerClick(point);
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(editorClicks.empty());

        panel->setIgnoresMouseEvents(true);
        co_await viewerClick(point);
        EXPECT_EQ(clicks, 1);
        CO_ASSERT_EQ(editorClicks.size(), 1u);
        EXPECT_EQ(editorClicks[0], editorWindow("Doc"));
        NSEvent::removeMonitor(monitor);
    });
}

TEST_F(SimulatorViewerTest, LocalMonitorsMaySwallowAndGlobalOnesSeeOtherApplications) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(800, 300, 200, 100), NSWindowStyleMaskTitled);
        auto* button = new QPushButton(QStringLiteral("Swallowed"));
        NSWindowSetContentView(*window, button);
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        window->orderFront();
        int swallowed = 0;
        std::vector<NSEventType> global;
        auto local = NSEvent::addLocalMonitorForEventsMatchingMask(
            NSEventMaskLeftMouseDown | NSEventMaskLeftMouseUp, [&](const std::shared_ptr<NSEvent>&) {
                ++swallowed;
                return std::shared_ptr<NSEvent>();
            });
        auto others = NSEvent::addGlobalMonitorForEventsMatchingMask(
            NSEventMaskLeftMouseDown, [&](const std::shared_ptr<NSEvent>& event) { global.push_back(event->type()); });
        co_await settle();
        co_await viewerClick(centreOf(*window, button));
        EXPECT_EQ(swallowed, 2);
        EXPECT_EQ(clicks, 0);
        EXPECT_TRUE(global.empty());
        co_await viewerClick(CGPointMake(1600, 300)); // the editor's other window
        EXPECT_EQ(global, std::vector<NSEventType>{NSEventTypeLeftMouseDown});
        EXPECT_EQ(swallowed, 2);
        NSEvent::removeMonitor(local);
        NSEvent::removeMonitor(others);
        co_await viewerClick(centreOf(*window, button));
        EXPECT_EQ(clicks, 1);
    });
}

TEST_F(SimulatorViewerTest, AnUnchangedMachineGetsNoRepaintAndABurstOfChangesOne) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(300, 200, 200, 100), NSWindowStyleMaskTitled);
        window->orderFront();
        co_await settle();
        auto settled = viewer.repaintCount();
        co_await Concurrency::sleep(Concurrency::seconds(60));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewer.repaintCount(), settled);
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());

        auto doc = editorWindow("Doc");
        auto bounds = machine->window(doc)->bounds;
        machine->setWindowBounds(doc, CGRectOffset(bounds, 10, 0));
        machine->setWindowTitle(doc, "Doc 2");
        co_await settle();
        EXPECT_EQ(viewer.repaintCount(), settled + 1);
        // A change of one of this program's windows repaints too.
        window->setTitle("Renamed");
        co_await settle();
        EXPECT_EQ(viewer.repaintCount(), settled + 2);
    });
}

TEST_F(SimulatorViewerTest, TheControlsChangeTheMachine) {
    run([&]() -> Task<void> {
        auto* desktops = viewer.findChild<QComboBox*>(QStringLiteral("desktops"));
        CO_ASSERT_TRUE(desktops != nullptr);
        auto before = machine->spaces(1).size();
        desktops->setCurrentIndex(0);
        press("addDesktop");
        EXPECT_EQ(machine->spaces(1).size(), before + 1);
        co_await settle();
        auto added = machine->spaces(1).back().id;
        desktops->setCurrentIndex(desktops->findData(QVariant::fromValue<qulonglong>(added)));
        press("switchDesktop");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(machine->currentSpace(1), added);
        press("removeDesktop");
        EXPECT_EQ(machine->spaces(1).size(), before);
        co_await settle();

        auto* displays = viewer.findChild<QComboBox*>(QStringLiteral("displays"));
        displays->setCurrentIndex(displays->findData(QVariant::fromValue<uint>(2)));
        press("unplugDisplay");
        EXPECT_FALSE(machine->display(2));
        co_await settle();
        press("replugDisplay");
        CO_ASSERT_TRUE(machine->display(2));
        EXPECT_EQ(machine->display(2)->name, "Right");

        press("sleep");
        EXPECT_TRUE(machine->isAsleep());
        press("wake");
        EXPECT_FALSE(machine->isAsleep());
        press("missionControl");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(machine->isMissionControlOpen());
        press("missionControl");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(machine->isMissionControlOpen());
        co_await settle();

        auto* applications = viewer.findChild<QComboBox*>(QStringLiteral("applications"));
        applications->setCurrentIndex(applications->findData(QStringLiteral("com.example.editor")));
        press("hideApplication");
        EXPECT_TRUE(machine->process(editorPID())->hidden);
        press("quitApplication");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(machine->processForBundleIdentifier("com.example.editor"));
        co_await settle();
        applications->setCurrentIndex(applications->findData(QStringLiteral("com.example.music")));
        CO_ASSERT_TRUE(applications->currentIndex() >= 0);
        press("launchApplication");
        co_await Concurrency::sleep(Concurrency::seconds(2));
        EXPECT_TRUE(machine->processForBundleIdentifier("com.example.music"));

        auto* accessibility = viewer.findChild<QCheckBox*>(QStringLiteral("accessibilityPermission"));
        accessibility->setChecked(false);
        EXPECT_FALSE(machine->settings().accessibilityTrusted);
        auto* reduceMotion = viewer.findChild<QCheckBox*>(QStringLiteral("reduceMotion"));
        reduceMotion->setChecked(true);
        EXPECT_TRUE(NSWorkspace::sharedWorkspace().accessibilityDisplayShouldReduceMotion());
        auto* version = viewer.findChild<QComboBox*>(QStringLiteral("systemVersion"));
        version->setCurrentIndex(1);
        EXPECT_TRUE(NSGlassEffectView::isAvailable());
        version->setCurrentIndex(0);
        EXPECT_FALSE(NSGlassEffectView::isAvailable());
    });
}

// Choosing Dark beside the screens is the Mac's System Settings: this program's windows are drawn again in it, a
// label that sets no colour of its own in light ink on the dark window, the menu bar dark, and the choice reads back
// as made elsewhere.
TEST_F(SimulatorViewerTest, ChoosingTheAppearanceRedrawsThisProgramsWindowsInIt) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(300, 200, 320, 120), NSWindowStyleMaskTitled);
        auto* root = new QWidget();
        auto* label = new QLabel(QStringLiteral("Plain text in the window"), root);
        label->setGeometry(20, 30, 280, 30);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto* appearance = viewer.findChild<QComboBox*>(QStringLiteral("appearance"));
        CO_ASSERT_TRUE(appearance != nullptr);
        EXPECT_EQ(appearance->currentText(), QStringLiteral("Light"));
        const auto bounds = machine->windowServerRect(window->contentRectForFrameRect(window->frame()));
        // The window's background beside the text, and the text's ink, as the viewer draws them.
        const auto drawn = [&] {
            const auto screens = viewer.renderImage(1);
            const auto at = [&](int x, int y) {
                return screens.pixelColor(static_cast<int>(bounds.origin.x) + x, static_cast<int>(bounds.origin.y) + y);
            };
            const QColor ground = at(10, 10);
            QColor ink = ground;
            for (int y = 30; y < 60; ++y) {
                for (int x = 20; x < 200; ++x) {
                    const QColor pixel = at(x, y);
                    if (std::abs(pixel.lightness() - ground.lightness()) >
                        std::abs(ink.lightness() - ground.lightness())) {
                        ink = pixel;
                    }
                }
            }
            return std::pair{ground, ink};
        };
        struct Case {
            const char* choice;
            Simulator::Machine::Appearance appearance;
            bool dark;
        };
        for (const auto& test : {Case{"Dark", Simulator::Machine::Appearance::dark, true},
                                 Case{"Light", Simulator::Machine::Appearance::light, false}}) {
            SCOPED_TRACE(test.choice);
            const auto repaints = viewer.repaintCount();
            appearance->setCurrentIndex(appearance->findText(QString::fromUtf8(test.choice)));
            co_await settle();
            EXPECT_EQ(machine->appearance(), test.appearance);
            EXPECT_EQ(window->effectiveAppearance()->name(),
                      test.dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
            EXPECT_GT(viewer.repaintCount(), repaints);
            auto [ground, ink] = drawn();
            // The menu bar, in the middle of the main display, follows the appearance too.
            const auto main = machine->displays().front().bounds;
            const QColor menuBar = viewer.renderImage(1).pixelColor(
                static_cast<int>(CGRectGetMidX(main)), static_cast<int>(main.origin.y) + 6);
            EXPECT_EQ(menuBar.lightness() < 100, test.dark) << "the menu bar";
            if (test.dark) {
                EXPECT_LT(ground.lightness(), 80) << "the window's own background is dark";
                EXPECT_GT(ink.lightness(), 180) << "the text is light on it";
            } else {
                EXPECT_GT(ground.lightness(), 200);
                EXPECT_LT(ink.lightness(), 80);
            }
        }
        // Chosen elsewhere (the control socket, a world), the control shows it.
        machine->setAppearance(Simulator::Machine::Appearance::dark);
        co_await settle();
        EXPECT_EQ(appearance->currentText(), QStringLiteral("Dark"));
        window->close();
    });
}

TEST_F(SimulatorViewerTest, TheWindowControlsMoveMinimiseAndClose) {
    run([&]() -> Task<void> {
        co_await settle();
        auto* windows = viewer.findChild<QComboBox*>(QStringLiteral("windows"));
        auto doc = editorWindow("Doc");
        windows->setCurrentIndex(windows->findData(QVariant::fromValue<uint>(doc)));
        CO_ASSERT_TRUE(windows->currentIndex() >= 0);
        press("moveWindow");
        EXPECT_GE(machine->window(doc)->bounds.origin.x, 1440);
        EXPECT_TRUE(machine->isWindowOnScreen(doc));
        co_await settle();
        windows->setCurrentIndex(windows->findData(QVariant::fromValue<uint>(doc)));
        press("minimizeWindow");
        EXPECT_TRUE(machine->window(doc)->minimized);
        co_await settle();
        windows->setCurrentIndex(windows->findData(QVariant::fromValue<uint>(doc)));
        press("closeWindow");
        EXPECT_FALSE(machine->window(doc));
    });
}

// The texts of a list's entries, in order.
std::vector<std::string> entriesOf(QComboBox* box) {
    std::vector<std::string> entries;
    for (int index = 0; index < box->count(); ++index) {
        entries.push_back(box->itemText(index).toStdString());
    }
    return entries;
}

// The colour the screens show at a machine point, at one pixel a point.
QColor shownAt(const SimulatorViewer& viewer, CGPoint point) {
    return viewer.renderImage(1).pixelColor(static_cast<int>(point.x), static_cast<int>(point.y));
}

TEST_F(SimulatorViewerTest, ATitleBandDraggedInTheViewerMovesTheWindowAndAClickActivatesItsApplication) {
    run([&]() -> Task<void> {
        auto music = machine->launchApplicationNow("com.example.music");
        auto playlist = machine->createWindow(music, Simulator::WindowSpec::titled("Playlist", CGRectMake(1600, 500, 400, 240)));
        auto doc = editorWindow("Doc");
        co_await settle();
        // A click in the Playlist window's body: Music comes forward.
        co_await viewerClick(CGPointMake(1800, 640));
        EXPECT_EQ(machine->frontmostApplication(), music);

        // Doc's title band taken 10 points below its top and dragged 200 points right and 100 down.
        auto body = QColor(Simulator::Machine::windowColour(doc)[0], Simulator::Machine::windowColour(doc)[1],
                           Simulator::Machine::windowColour(doc)[2]);
        auto desktop = Simulator::ScreenRenderer::desktopColour(*machine->currentSpace(1));
        EXPECT_EQ(shownAt(viewer, CGPointMake(120, 300)), body);
        mouse(QEvent::MouseMove, CGPointMake(400, 110));
        mouse(QEvent::MouseButtonPress, CGPointMake(400, 110));
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        mouse(QEvent::MouseMove, CGPointMake(500, 160), Qt::LeftButton);
        mouse(QEvent::MouseMove, CGPointMake(600, 210), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, CGPointMake(600, 210));
        co_await settle();
        EXPECT_EQ(machine->window(doc)->bounds, CGRectMake(300, 200, 600, 500));
        // The viewer draws it there: its body where it went, the desktop where it was.
        EXPECT_EQ(shownAt(viewer, CGPointMake(120, 300)), desktop);
        EXPECT_EQ(shownAt(viewer, CGPointMake(850, 650)), body);
        EXPECT_TRUE(machine->window(playlist).has_value());
    });
}

TEST_F(SimulatorViewerTest, AConsentPromptShowsOnTheScreensAndAClickOnItsButtonAnswersIt) {
    run([&]() -> Task<void> {
        struct Case {
            const char* target;
            bool allow;
        };
        for (const auto& test : {Case{"com.example.editor", true}, Case{"com.example.music", false}}) {
            SCOPED_TRACE(test.target);
            auto before = viewer.renderImage(1);
            std::optional<Simulator::AutomationConsent::Answer> answer;
            std::thread asking([&] { answer = machine->automation().determine(test.target, true); });
            while (machine->automation().waitingPromptCount() == 0) {
                co_await settle();
            }
            co_await settle();
            auto prompt = machine->consentPrompt();
            if (!prompt) {
                ADD_FAILURE() << "no prompt on the screens";
                machine->automation().answerPrompt(false);
                asking.join();
                co_return;
            }
            EXPECT_NE(prompt->message.find("wants access to control"), std::string::npos);
            // Drawn: the panel, "Don't Allow" white, "Allow" in the accent colour.
            auto inside = [](const CGRect& rect) { return CGPointMake(rect.origin.x + 6, CGRectGetMidY(rect)); };
            EXPECT_EQ(shownAt(viewer, CGPointMake(prompt->frame.origin.x + 10, CGRectGetMaxY(prompt->frame) - 6)),
                      QColor(236, 236, 238));
            EXPECT_EQ(shownAt(viewer, inside(prompt->denyButton)), QColor(255, 255, 255));
            EXPECT_EQ(shownAt(viewer, inside(prompt->allowButton)), QColor(0, 122, 255));

            // The panel takes the click: nothing behind it hears it.
            auto front = machine->frontmostApplication();
            co_await viewerClick(CGPointMake(prompt->frame.origin.x + 10, prompt->frame.origin.y + 10));
            EXPECT_EQ(machine->automation().waitingPromptCount(), 1u);
            EXPECT_EQ(machine->frontmostApplication(), front);

            auto button = test.allow ? prompt->allowButton : prompt->denyButton;
            co_await viewerClick(CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button)));
            if (machine->automation().waitingPromptCount() != 0) {
                ADD_FAILURE() << "the click did not answer the prompt";
                machine->automation().answerPrompt(!test.allow);
            }
            asking.join();
            EXPECT_EQ(answer, test.allow ? Simulator::AutomationConsent::Answer::granted
                                         : Simulator::AutomationConsent::Answer::denied);
            EXPECT_EQ(machine->automation().permission(test.target),
                      test.allow ? Simulator::AutomationPermission::granted : Simulator::AutomationPermission::denied);
            co_await settle();
            EXPECT_FALSE(machine->consentPrompt());
            EXPECT_EQ(viewer.renderImage(1), before) << "the prompt is gone from the screens";
        }
    });
}

TEST_F(SimulatorViewerTest, OpensFittingEveryDisplayBesideItsControls) {
    run([&]() -> Task<void> {
        SimulatorViewer opened(machine);
        opened.show();
        co_await settle();
        auto available = opened.screen()->availableGeometry();
        EXPECT_LE(opened.frameGeometry().width(), available.width());
        EXPECT_LE(opened.scale(), 0.5);
        auto picture = opened.grab().toImage();
        double ratio = picture.devicePixelRatio();
        for (const auto& display : machine->displays()) {
            SCOPED_TRACE(display.name);
            // The display's last column of points, near its bottom where no window is.
            auto edge = CGPointMake(CGRectGetMaxX(display.bounds) - 1 / opened.scale(), CGRectGetMaxY(display.bounds) - 40);
            auto inViewer = opened.screensView()->mapTo(&opened, opened.viewPoint(edge).toPoint());
            CO_ASSERT_TRUE(opened.rect().contains(inViewer));
            EXPECT_EQ(picture.pixelColor(static_cast<int>(inViewer.x() * ratio), static_cast<int>(inViewer.y() * ratio)),
                      Simulator::ScreenRenderer::desktopColour(display.currentSpace));
        }
        // The controls sit beside the screens, not over them.
        auto* controls = opened.findChild<QComboBox*>(QStringLiteral("desktops"));
        EXPECT_GE(controls->mapTo(&opened, QPoint(0, 0)).x(), opened.screensView()->geometry().right());
    });
}

TEST_F(SimulatorViewerTest, TheListsAndReplugFollowAnUnplugMadeElsewhere) {
    run([&]() -> Task<void> {
        auto* displays = viewer.findChild<QComboBox*>(QStringLiteral("displays"));
        auto* desktops = viewer.findChild<QComboBox*>(QStringLiteral("desktops"));
        auto* windows = viewer.findChild<QComboBox*>(QStringLiteral("windows"));
        co_await settle();
        EXPECT_EQ(entriesOf(displays), (std::vector<std::string>{"Left", "Right"}));
        EXPECT_EQ(desktops->count(), 4);
        // Unplugged elsewhere (the control socket, a test), as a person pulls the cable.
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(entriesOf(displays), (std::vector<std::string>{"Left"}));
        for (const auto& entry : entriesOf(desktops)) {
            EXPECT_EQ(entry.rfind("Left", 0), 0u) << entry;
        }
        // Notes moved to the left display: the list still has both windows.
        EXPECT_EQ(windows->findData(QVariant::fromValue<uint>(editorWindow("Notes"))) >= 0, true);
        press("replugDisplay");
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(entriesOf(displays), (std::vector<std::string>{"Left", "Right"}));
        EXPECT_EQ(desktops->count(), 4);
    });
}

// The host's keys as the Mac's: Control is Command, Super is Control, Alt is Option; the key a character key
// stands for whatever text the host gives with the modifiers held (a control character with Control, the shifted
// symbol with Shift); Tab is the Mac's, not the viewer's focus move; arrows carry the function flag.
TEST_F(SimulatorViewerTest, TheHostsKeysReachTheMacWithControlAsCommand) {
    run([&]() -> Task<void> {
        struct Case {
            int key;
            Qt::KeyboardModifiers modifiers;
            QString text;
            std::uint16_t keyCode;
            std::uint64_t flags;
        };
        const std::vector<Case> cases{
            {Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"), 12, NSEventModifierFlagCommand},
            {Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","), 43, NSEventModifierFlagCommand},
            {Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!"), 18, NSEventModifierFlagShift},
            {Qt::Key_A, Qt::MetaModifier, QStringLiteral("a"), 0, NSEventModifierFlagControl},
            {Qt::Key_E, Qt::AltModifier, QStringLiteral("e"), 14, NSEventModifierFlagOption},
            {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), 48, 0},
            {Qt::Key_Left, Qt::NoModifier, QString(), 123, NSEventModifierFlagFunction},
        };
        std::vector<std::pair<std::uint16_t, std::uint64_t>> heard;
        auto token = machine->input().addObserver([&](const Simulator::InputEvent& event) {
            if (event.type == Simulator::InputEventType::keyDown) {
                heard.emplace_back(event.keyCode, event.modifierFlags & 0xFF0000);
            }
        });
        for (const auto& test : cases) {
            SCOPED_TRACE(test.text.toStdString());
            heard.clear();
            QKeyEvent press(QEvent::KeyPress, test.key, test.modifiers, test.text);
            QApplication::sendEvent(viewer.screensView(), &press);
            QKeyEvent release(QEvent::KeyRelease, test.key, test.modifiers, test.text);
            QApplication::sendEvent(viewer.screensView(), &release);
            co_await settle();
            EXPECT_EQ(heard, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{test.keyCode, test.flags}}));
        }
        machine->input().removeObserver(token);
        // Super-Up is Control-Up with the arrow's function flag: Mission Control's hot key.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::MetaModifier);
        QApplication::sendEvent(viewer.screensView(), &up);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(machine->isMissionControlOpen());
    });
}

// Another application's window through the viewer: its edges resize it, its buttons close, minimise and take it
// into full screen, on a desktop of its own after the application's full-screen time, and back the same way.
TEST_F(SimulatorViewerTest, AWindowsEdgesResizeItAndItsButtonsActAsOnTheMac) {
    run([&]() -> Task<void> {
        using Simulator::WindowButton;
        auto doc = editorWindow("Doc");
        auto notes = editorWindow("Notes");
        co_await settle();
        auto drag = [&](CGPoint from, CGPoint to) -> Task<void> {
            mouse(QEvent::MouseMove, from);
            mouse(QEvent::MouseButtonPress, from);
            mouse(QEvent::MouseMove, CGPointMake((from.x + to.x) / 2, (from.y + to.y) / 2), Qt::LeftButton);
            mouse(QEvent::MouseMove, to, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, to);
            co_await settle();
        };
        // By the right edge, then by the bottom-left corner; the title band's middle still moves it.
        co_await drag(CGPointMake(698, 300), CGPointMake(798, 320));
        EXPECT_EQ(machine->window(doc)->bounds, CGRectMake(100, 100, 700, 500));
        co_await drag(CGPointMake(102, 598), CGPointMake(52, 648));
        EXPECT_EQ(machine->window(doc)->bounds, CGRectMake(50, 100, 750, 550));
        co_await drag(CGPointMake(400, 112), CGPointMake(420, 132));
        EXPECT_EQ(machine->window(doc)->bounds, CGRectMake(70, 120, 750, 550));

        // The buttons are drawn where they are pressed.
        auto centre = [](const CGRect& rect) { return CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect)); };
        auto green = Simulator::Machine::windowButtonFrame(machine->window(doc)->bounds, WindowButton::fullScreen);
        EXPECT_EQ(shownAt(viewer, centre(green)), Simulator::ScreenRenderer::windowButtonColour(WindowButton::fullScreen));
        auto desktop = *machine->currentSpace(1);
        co_await viewerClick(centre(green));
        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        EXPECT_FALSE(machine->isWindowFullScreen(doc)) << "full screen takes the application's time";
        co_await Concurrency::sleep(Concurrency::seconds(1));
        CO_ASSERT_TRUE(machine->isWindowFullScreen(doc));
        auto shown = machine->currentSpace(1);
        CO_ASSERT_TRUE(shown.has_value());
        EXPECT_NE(*shown, desktop);
        EXPECT_EQ(machine->space(*shown)->fullScreenWindow, std::optional(doc));
        EXPECT_EQ(machine->window(doc)->spaces, std::set<Simulator::SpaceID>{*shown});
        EXPECT_EQ(machine->window(doc)->bounds, machine->display(1)->bounds);

        // Its green button again: back on its desktop, where it was; the full-screen desktop goes.
        // Its title bar shows under the menu bar, as on the Mac when the pointer reaches the top.
        auto titleBar = machine->titleBarFrame(doc);
        EXPECT_EQ(titleBar.origin.y, machine->display(1)->visibleBounds().origin.y);
        co_await viewerClick(centre(Simulator::Machine::windowButtonFrame(titleBar, WindowButton::fullScreen)));
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(machine->isWindowFullScreen(doc));
        EXPECT_EQ(machine->currentSpace(1), desktop);
        EXPECT_FALSE(machine->space(*shown).has_value());
        EXPECT_EQ(machine->window(doc)->bounds, CGRectMake(70, 120, 750, 550));
        EXPECT_EQ(machine->window(doc)->spaces, std::set<Simulator::SpaceID>{desktop});

        co_await viewerClick(centre(Simulator::Machine::windowButtonFrame(machine->window(doc)->bounds,
                                                                          WindowButton::minimize)));
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_TRUE(machine->window(doc)->minimized);
        // A press that leaves the button before it ends clicks nothing.
        auto red = centre(Simulator::Machine::windowButtonFrame(machine->window(notes)->bounds, WindowButton::close));
        co_await drag(red, CGPointMake(red.x + 40, red.y + 40));
        EXPECT_TRUE(machine->window(notes).has_value());
        co_await viewerClick(red);
        EXPECT_FALSE(machine->window(notes).has_value());
    });
}

// Zoom through the viewer's controls: the screens are drawn and pointed at that scale, and scroll. A fitted scale
// stays while a display is unplugged and plugged back, so nothing on the screens moves.
TEST_F(SimulatorViewerTest, ZoomScalesTheScreensAndTheFittedScaleStaysAsDisplaysComeAndGo) {
    run([&]() -> Task<void> {
        SimulatorViewer opened(machine);
        opened.show();
        co_await settle();
        auto press = [&](const char* control) {
            auto* button = opened.findChild<QPushButton*>(QString::fromUtf8(control));
            if (!button) {
                ADD_FAILURE() << "no control " << control;
                return;
            }
            button->click();
        };
        const double fitted = opened.scale();
        EXPECT_LT(fitted, 0.5) << "the two displays do not fit at the default scale here";
        auto doc = machine->window(editorWindow("Doc"))->bounds;
        auto right = Simulator::displaySpecToPlugBack(*machine->display(2));
        machine->disconnectDisplay(2);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(opened.scale(), fitted);
        EXPECT_EQ(opened.viewPoint(doc.origin), QPointF(doc.origin.x * fitted, doc.origin.y * fitted));
        machine->connectDisplay(right);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(opened.scale(), fitted);

        press("zoomIn");
        press("zoomIn");
        co_await settle();
        const double zoomed = opened.scale();
        EXPECT_GT(zoomed, fitted);
        auto arrangement = CGRectMake(0, 0, 2720, 900);
        EXPECT_EQ(opened.screensView()->size(), QSize(static_cast<int>(std::ceil(arrangement.size.width * zoomed)),
                                                      static_cast<int>(std::ceil(arrangement.size.height * zoomed))));
        auto* level = opened.findChild<QLabel*>(QStringLiteral("zoomLevel"));
        CO_ASSERT_TRUE(level != nullptr);
        EXPECT_EQ(level->text(), QStringLiteral("%1 %").arg(std::lround(zoomed * 100)));
        // Drawn at that scale: Doc's body where the view shows its middle.
        auto picture = opened.screensView()->grab().toImage();
        auto middle = opened.viewPoint(CGPointMake(CGRectGetMidX(doc), CGRectGetMidY(doc)));
        auto colour = Simulator::Machine::windowColour(editorWindow("Doc"));
        double ratio = picture.devicePixelRatio();
        EXPECT_EQ(picture.pixelColor(static_cast<int>(middle.x() * ratio), static_cast<int>(middle.y() * ratio)),
                  QColor(colour[0], colour[1], colour[2]));
        // And pointed at that scale: a press there is a press on Doc.
        auto position = opened.viewPoint(CGPointMake(CGRectGetMidX(doc), CGRectGetMidY(doc)));
        QMouseEvent down(QEvent::MouseButtonPress, position, opened.screensView()->mapToGlobal(position),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(opened.screensView(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, position, opened.screensView()->mapToGlobal(position),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(opened.screensView(), &up);
        EXPECT_EQ(machine->input().pointerLocation(), CGPointMake(CGRectGetMidX(doc), CGRectGetMidY(doc)));

        press("zoomOut");
        press("zoomOut");
        press("zoomOut");
        EXPECT_LT(opened.scale(), fitted);
        press("zoomToFit");
        EXPECT_EQ(opened.scale(), fitted);
    });
}

TEST(SimulatorViewerApplications, TheListShowsEveryApplicationOfTheWorldAndNoneOfTheSystemsBackground) {
    TestSupport::qtApplication();
    auto machine = Simulator::Machine::load(Simulator::World::defaultWorldURL());
    Simulator::Machine::Installation installation(machine);
    SimulatorViewer viewer(machine, 0.25);
    auto* applications = viewer.findChild<QComboBox*>(QStringLiteral("applications"));
    std::set<std::string> listed;
    for (int index = 0; index < applications->count(); ++index) {
        listed.insert(applications->itemData(index).toString().toStdString());
    }
    std::ifstream file(Simulator::World::defaultWorldURL().path());
    auto world = nlohmann::json::parse(file);
    std::set<std::string> expected{"com.apple.finder"};
    for (const auto& application : world["applications"]) {
        expected.insert(application["bundleIdentifier"].get<std::string>());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_GE(applications->findText(QStringLiteral("Notes (not running)")), 0);
    EXPECT_GE(applications->findText(QStringLiteral("Safari")), 0);
}

// The first display with a Dock bar: kept Finder, the running Editor, then the separator and the Trash.
inline constexpr const char* dockWorld = R"({
  "displays": [
    {"id": 1, "name": "Left", "frame": [[0, 0], [1440, 900]], "scale": 2, "menuBarHeight": 24, "dockHeight": 64,
     "desktops": [{}], "currentDesktop": 1},
    {"id": 2, "name": "Right", "frame": [[1440, 0], [1280, 800]], "scale": 1, "menuBarHeight": 24,
     "desktops": [{}], "currentDesktop": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 500]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.music", "name": "Music", "running": false}
  ],
  "frontmost": "com.example.editor"
})";

class SimulatorViewerDockTest : public ViewTest {
protected:
    SimulatorViewerDockTest() : ViewTest(dockWorld), viewer(machine, 1.0) {}

    std::optional<Simulator::Machine::DockBarIcon> icon(const std::string& title) {
        for (const auto& shown : machine->dockBarIcons(1)) {
            if (shown.title == title) {
                return shown;
            }
        }
        return std::nullopt;
    }
    static CGPoint centre(const CGRect& rect) { return CGPointMake(CGRectGetMidX(rect), CGRectGetMidY(rect)); }
    Task<void> viewerClick(CGPoint point) {
        auto position = viewer.viewPoint(point);
        auto global = viewer.screensView()->mapToGlobal(position);
        QMouseEvent move(QEvent::MouseMove, position, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.screensView(), &move);
        QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.screensView(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.screensView(), &release);
        co_await settle();
    }

    SimulatorViewer viewer;
};

TEST_F(SimulatorViewerDockTest, TheBarShowsTheItemsAsIconsInOrderInsideIt) {
    auto icons = machine->dockBarIcons(1);
    std::vector<std::string> subroles;
    for (const auto& shown : icons) {
        subroles.push_back(shown.subrole);
    }
    ASSERT_GE(icons.size(), 4u);
    EXPECT_EQ(icons[0].title, "Finder");
    EXPECT_TRUE(icon("Editor") && icon("Editor")->running);
    EXPECT_EQ(subroles[subroles.size() - 2], "AXSeparatorDockItem");
    EXPECT_EQ(subroles.back(), "AXTrashDockItem");
    EXPECT_FALSE(icon("Music")) << "an application neither kept nor running has no icon";
    auto bar = CGRectMake(0, 900 - 64, 1440, 64);
    for (std::size_t index = 0; index < icons.size(); ++index) {
        SCOPED_TRACE(icons[index].title);
        EXPECT_TRUE(CGRectContainsRect(bar, icons[index].frame));
        if (index > 0) {
            EXPECT_LT(CGRectGetMaxX(icons[index - 1].frame), CGRectGetMinX(icons[index].frame));
        }
    }
    // Centred in the bar.
    EXPECT_NEAR(CGRectGetMinX(icons.front().frame) - CGRectGetMinX(bar), CGRectGetMaxX(bar) - CGRectGetMaxX(icons.back().frame),
                20);
    EXPECT_TRUE(machine->dockBarIcons(2).empty()) << "a display without a bar shows no icons";

    // The viewer draws each icon where it is: its tile differs from the bar's band around it.
    auto picture = viewer.renderImage(1.0);
    auto pixel = [&](CGPoint point) { return picture.pixelColor(static_cast<int>(point.x), static_cast<int>(point.y)); };
    auto band = pixel(CGPointMake(CGRectGetMinX(icons.front().frame) - 10, CGRectGetMidY(bar)));
    for (const auto& shown : icons) {
        if (shown.subrole != "AXSeparatorDockItem") {
            SCOPED_TRACE(shown.title);
            EXPECT_NE(pixel(CGPointMake(CGRectGetMinX(shown.frame) + 4, CGRectGetMidY(shown.frame))), band);
        }
    }
}

TEST_F(SimulatorViewerDockTest, AClickOnAnIconInTheViewerBringsItsApplicationForwardAndReopensThisProgram) {
    int reopened = 0;
    Simulator::setHostReopenHandler([&] { ++reopened; });
    run([&]() -> Task<void> {
        auto finder = icon("Finder");
        auto editor = icon("Editor");
        if (!finder || !editor) {
            ADD_FAILURE() << "Finder's and Editor's icons";
            co_return;
        }
        co_await viewerClick(centre(finder->frame));
        EXPECT_EQ(machine->frontmostApplication(), finder->pid);
        co_await viewerClick(centre(editor->frame));
        EXPECT_EQ(machine->frontmostApplication(), editorPID());

        // The bar between icons, the separator and the Trash press nothing.
        auto separator = machine->dockBarIcons(1).rbegin()[1];
        co_await viewerClick(centre(separator.frame));
        co_await viewerClick(CGPointMake(5, 900 - 32));
        co_await viewerClick(centre(machine->dockBarIcons(1).back().frame));
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        EXPECT_EQ(reopened, 0);

        // This program, once regular, has an icon too: a click on it is a reopen.
        machine->setActivationPolicy(machine->hostPID(), Simulator::ActivationPolicy::regular);
        std::optional<Simulator::Machine::DockBarIcon> own;
        for (const auto& shown : machine->dockBarIcons(1)) {
            if (shown.pid == machine->hostPID()) {
                own = shown;
            }
        }
        if (!own) {
            ADD_FAILURE() << "no icon of this program";
            co_return;
        }
        co_await viewerClick(centre(own->frame));
        EXPECT_EQ(reopened, 1);
        EXPECT_EQ(machine->frontmostApplication(), machine->hostPID());
        // A press that ends off the icon is no click on it.
        machine->activateApplication(editorPID());
        machine->input().movePointer(centre(own->frame));
        machine->input().pressMouseButton(0);
        machine->input().movePointer(CGPointMake(5, 900 - 32));
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_EQ(reopened, 1);
    });
    Simulator::setHostReopenHandler({});
}

} // namespace SimulatorViewerTests
