#include "Deskloom/DeskloomBootstrap.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <QLabel>
#include <QPushButton>

namespace CompanionVersionAlertLookTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Deskloom::DeskloomBootstrap;

// The companion at 1.6.9 on the Mac, and the alert shown in its real window.
class CompanionVersionAlert : public ViewTest {
protected:
    CompanionVersionAlert() {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = "com.quorvane.Vantrel";
        spec.name = "Vantrel";
        spec.folder = "Applications";
        auto bundle = machine->installApplication(spec);
        auto file = bundle.appendingPathComponent("Contents/Info.json", false);
        auto info = Foundation::JSONDecoder::parse(Foundation::Data::contentsOf(file).view());
        info["CFBundleShortVersionString"] = "1.6.9";
        Foundation::Data(info.dump()).write(file);
    }

    static std::shared_ptr<NSWindow> alertPanel() {
        for (const auto& window : NSApplication::shared().windows()) {
            if (window->isVisible() && window->level() == NSModalPanelWindowLevel) {
                return window;
            }
        }
        return nullptr;
    }
    CGPoint centreOf(const NSWindow& window, const QWidget& widget) const {
        auto centre = widget.mapTo(NSWindowContentView(window), widget.rect().center());
        auto frame = window.frame();
        double titleBar = CGRectGetMaxY(frame) - CGRectGetMaxY(window.contentRectForFrameRect(frame));
        return pointIn(window, centre.x(), centre.y() + titleBar);
    }
};

// With a download address the first button is on and a click on it opens the address. Without one (the default build)
// it is drawn dimmed, a click or Return on it does nothing, the alert says why, and "Later" (Escape) still answers.
TEST_F(CompanionVersionAlert, DownloadIsOffAndTheAlertSaysWhyWithoutADownloadAddress) {
    struct Case {
        const char* name;
        std::string host;
        bool downloads;
    };
    const std::vector<Case> cases{{"configured", "downloads.example.com", true}, {"no address", "", false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            AppKitViews::install();
            DeskloomBootstrap bootstrap{test.host};
            const auto openedBefore = machine->openedURLs().size();
            bool answered = false;
            auto gate = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
                co_await bootstrap.checkCompanionAppVersion();
                answered = true;
            });
            co_await settle();
            auto panel = alertPanel();
            CO_ASSERT_TRUE(panel);
            auto* view = NSWindowContentView(*panel);
            auto* download = view->findChild<QPushButton*>(QStringLiteral("button1000"));
            auto* later = view->findChild<QPushButton*>(QStringLiteral("button1001"));
            auto* informative = view->findChild<QLabel*>(QStringLiteral("informativeText"));
            CO_ASSERT_TRUE(download && later && informative);
            EXPECT_EQ(download->text().toStdString(), "Download Vantrel");
            EXPECT_EQ(download->isEnabled(), test.downloads);
            const std::string why = "This build of Deskloom has no download address for Vantrel configured, so it "
                                    "cannot download it.";
            EXPECT_EQ(informative->text().toStdString(),
                      "Deskloom requires Vantrel 1.7.0 or later. Please update to the latest version." +
                          (test.downloads ? std::string() : "\n\n" + why));
            // Drawn dimmed when off: its title lighter than "Later"'s.
            WindowPicture picture(*panel);
            const QColor downloadGround = picture.at(*download, QPointF(6, download->height() / 2.0));
            const QColor laterGround = picture.at(*later, QPointF(6, later->height() / 2.0));
            const QColor downloadInk = picture.inkIn(*download, QRectF(download->rect()).adjusted(10, 4, -10, -4),
                                                     downloadGround);
            const QColor laterInk = picture.inkIn(*later, QRectF(later->rect()).adjusted(10, 4, -10, -4), laterGround);
            if (!test.downloads) {
                EXPECT_GT(downloadInk.lightness(), laterInk.lightness() + 40)
                    << downloadInk.name().toStdString() << " against " << laterInk.name().toStdString();
            }

            co_await clickAt(centreOf(*panel, *download));
            co_await settle();
            if (test.downloads) {
                EXPECT_TRUE(answered);
                EXPECT_EQ(machine->openedURLs().size(), openedBefore + 1);
                EXPECT_EQ(machine->openedURLs().back(), "https://downloads.example.com/latest");
            } else {
                EXPECT_FALSE(answered) << "a click on the dimmed button";
                co_await type(NSKeyCode::returnKey);
                EXPECT_FALSE(answered) << "Return on the dimmed default button";
                co_await type(NSKeyCode::escape);
                EXPECT_TRUE(answered);
                EXPECT_EQ(machine->openedURLs().size(), openedBefore);
            }
            co_await gate.value();
        });
    }
}

} // namespace CompanionVersionAlertLookTests
