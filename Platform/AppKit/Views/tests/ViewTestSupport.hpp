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

#include <cstdlib>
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

inline bool nearColor(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `top` laid over `bottom` by its alpha: what a translucent fill comes to on a known ground.
inline QColor colorOver(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor(qRound(top.red() * a + bottom.red() * (1 - a)), qRound(top.green() * a + bottom.green() * (1 - a)),
                  qRound(top.blue() * a + bottom.blue() * (1 - a)));
}

// How far `now` has come from `from` towards `to`, read on the channel where the two ends differ most: 0 at
// `from`, 1 at `to` (and 1 when they are the same). What a fade drawn part way shows.
inline double blendFraction(const QColor& from, const QColor& to, const QColor& now) {
    const int channels[3][3] = {{from.red(), to.red(), now.red()},
                                {from.green(), to.green(), now.green()},
                                {from.blue(), to.blue(), now.blue()}};
    int widest = 0;
    for (int channel = 1; channel < 3; ++channel) {
        if (std::abs(channels[channel][1] - channels[channel][0]) >
            std::abs(channels[widest][1] - channels[widest][0])) {
            widest = channel;
        }
    }
    const auto& values = channels[widest];
    return values[1] == values[0] ? 1.0 : double(values[2] - values[0]) / double(values[1] - values[0]);
}

// A window drawn as its PNG shows it, probed at points of the widgets in it.
class WindowPicture {
public:
    explicit WindowPicture(const NSWindow& window, double scale = 2)
        : image_(NSWindowImage(window, scale)), scale_(scale), root_(NSWindowContentView(window)) {
        const auto frame = window.frame();
        contentTop_ = CGRectGetMaxY(frame) - CGRectGetMaxY(window.contentRectForFrameRect(frame));
    }

    const QImage& image() const { return image_; }
    bool write(const std::string& path) const { return image_.save(QString::fromStdString(path)); }

    // The pixel that shows `point` of `widget` (a widget of the window's content).
    QPoint pixelOf(const QWidget& widget, QPointF point) const {
        const QPointF inRoot = root_ && &widget != root_ ? widget.mapTo(root_, point) : point;
        return QPoint(qBound(0, static_cast<int>(inRoot.x() * scale_), image_.width() - 1),
                      qBound(0, static_cast<int>((inRoot.y() + contentTop_) * scale_), image_.height() - 1));
    }
    QColor at(const QWidget& widget, QPointF point) const { return image_.pixelColor(pixelOf(widget, point)); }
    // How many pixels of a rectangle of `widget` differ from `colour` by more than `tolerance`: a symbol's or a
    // text's presence.
    int unlike(const QWidget& widget, QRectF area, const QColor& colour, int tolerance = 60) const {
        const QPoint from = pixelOf(widget, area.topLeft());
        const QPoint to = pixelOf(widget, area.bottomRight());
        int count = 0;
        for (int y = from.y(); y < to.y(); ++y) {
            for (int x = from.x(); x < to.x(); ++x) {
                if (!nearColor(image_.pixelColor(x, y), colour, tolerance)) {
                    ++count;
                }
            }
        }
        return count;
    }
    int unlike(const QWidget& widget, const QColor& colour, int tolerance = 60) const {
        return unlike(widget, QRectF(widget.rect()), colour, tolerance);
    }
    // The pixel of a rectangle of `widget` furthest from `ground`: the ink of a text or symbol drawn on it.
    QColor inkIn(const QWidget& widget, QRectF area, const QColor& ground) const {
        const QPoint from = pixelOf(widget, area.topLeft());
        const QPoint to = pixelOf(widget, area.bottomRight());
        QColor ink = ground;
        int farthest = -1;
        for (int y = from.y(); y < to.y(); ++y) {
            for (int x = from.x(); x < to.x(); ++x) {
                const QColor pixel = image_.pixelColor(x, y);
                const int distance = std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                                     std::abs(pixel.blue() - ground.blue());
                if (distance > farthest) {
                    farthest = distance;
                    ink = pixel;
                }
            }
        }
        return ink;
    }

private:
    QImage image_;
    double scale_;
    const QWidget* root_;
    double contentTop_ = 0;
};

} // namespace ViewTestSupport
