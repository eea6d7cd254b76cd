#pragma once

#include "Platform/AppKit/AppKit.hpp"
#include "Platform/AppKit/Views/AppKitViews.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace ViewTestSupport {

// Two displays side by side, each with two desktops; an editor in front with a window on each display.
inline constexpr const char* twoDisplayWorld = R"({
  "displays": [
    {"id": 1, "name": "Left", "frame": [[0, 0], [1440, 900]], "scale": 2, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1},
    {"id": 2, "name": "Right", "frame": [[1440, 0], [1280, 800]], "scale": 1, "menuBarHeight": 24,
     "desktops": [{}, {}], "currentDesktop": 1}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc", "frame": [[100, 100], [600, 500]], "display": 1, "desktop": 1},
                 {"title": "Notes", "frame": [[1500, 100], [500, 400]], "display": 2, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

// A simulated Mac for one view test, with the Qt application the widgets need. Each test runs its body as a
// task on the virtual clock (`run`); `settle` lets every queued job, machine effect and Qt event run.
class ViewTest : public ::testing::Test {
protected:
    explicit ViewTest(const char* world = twoDisplayWorld)
        : machine((TestSupport::qtApplication(), Concurrency::MainActor::shared().drain(), Simulator::Machine::make())),
          installation(machine) {
        Simulator::World::load(*machine, nlohmann::json::parse(world));
    }
    ~ViewTest() override {
        NSModalPresenter::install(nullptr);
        for (const auto& item : NSStatusBar::systemStatusBar().statusItems()) {
            NSStatusBar::systemStatusBar().removeStatusItem(item);
        }
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    template <class F> void run(F body) { Concurrency::TestRuntime::run(std::move(body)); }

    static Concurrency::Task<void> settle() {
        for (int round = 0; round < 4; ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            QCoreApplication::processEvents();
        }
    }

    // A click at a point in window-server coordinates.
    Concurrency::Task<void> clickAt(CGPoint point, int button = 0) {
        machine->input().click(point, button);
        co_await settle();
    }
    Concurrency::Task<void> type(std::uint16_t keyCode, std::uint64_t flags = 0) {
        machine->keyboard().typeKey(keyCode, flags);
        co_await settle();
    }
    // The window-server point at a place of a window of ours (points from its top-left corner).
    CGPoint pointIn(const NSWindow& window, double x, double y) const {
        auto bounds = machine->windowServerRect(window.frame());
        return CGPointMake(bounds.origin.x + x, bounds.origin.y + y);
    }
    Simulator::PID editorPID() const { return *machine->processForBundleIdentifier("com.example.editor"); }
    Simulator::WindowID editorWindow(const std::string& title) const {
        for (const auto& window : machine->windowsFrontToBack()) {
            if (window.title == title) {
                return window.id;
            }
        }
        return 0;
    }

    std::shared_ptr<Simulator::Machine> machine;
    Simulator::Machine::Installation installation;
};

// Counts the notifications of a window, by name.
class WindowNotifications {
public:
    explicit WindowNotifications(const NSWindow& window) {
        token_ = Foundation::NotificationCenter::defaultCenter().addObserver(
            std::nullopt, &window, [this](const Foundation::Notification& notification) { ++counts_[notification.name]; });
    }
    ~WindowNotifications() { Foundation::NotificationCenter::defaultCenter().removeObserver(*token_); }
    int count(const std::string& name) const {
        auto found = counts_.find(name);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    std::optional<Foundation::NotificationCenter::ObserverToken> token_;
    std::map<std::string, int> counts_;
};

// A busy picture to lay behind translucent views: coloured bands 10 points wide, crossed by dark lines 4
// points high every 30 points, at `scale` pixels a point.
inline QImage busyPicture(QSize size, double scale) {
    QImage picture(size * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    for (int x = 0; x < size.width(); x += 10) {
        painter.fillRect(QRectF(x, 0, 10, size.height()), QColor::fromHsv((x * 7) % 360, 200, 220));
    }
    for (int y = 0; y < size.height(); y += 30) {
        painter.fillRect(QRectF(0, y, size.width(), 4), QColor(30, 30, 30));
    }
    return picture;
}

} // namespace ViewTestSupport
