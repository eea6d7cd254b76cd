#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <QLabel>

namespace NSGlassEffectViewTests {

using namespace ViewTestSupport;

class NSGlassEffectViewTest : public ViewTest {
protected:
    ~NSGlassEffectViewTest() override { machine->setSystemVersion(before, "test"); }
    Foundation::OperatingSystemVersion before = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
};

TEST_F(NSGlassEffectViewTest, TheClassIsFoundByNameOnlyOnSystemsThatHaveIt) {
    NSGlassEffectView registers; // the class is registered with the first view
    machine->setSystemVersion(Foundation::OperatingSystemVersion{15, 5, 0}, "24F74");
    EXPECT_FALSE(NSGlassEffectView::isAvailable());
    EXPECT_EQ(NSClassFromString("NSGlassEffectView"), nullptr);
    machine->setSystemVersion(Foundation::OperatingSystemVersion{26, 0, 0}, "25A354");
    EXPECT_TRUE(NSGlassEffectView::isAvailable());
    EXPECT_NE(NSClassFromString("NSGlassEffectView"), nullptr);
}

TEST_F(NSGlassEffectViewTest, PrivateIntegerKeysAreKeptAndAnUnknownKeyChangesNothing) {
    NSGlassEffectView glass;
    glass.resize(200, 80);
    auto* label = new QLabel(QStringLiteral("Content"));
    glass.setContentView(label);
    EXPECT_EQ(label->parentWidget(), &glass);
    EXPECT_EQ(label->geometry(), glass.rect());

    auto plain = glass.fillColor();
    for (const auto& key : NSGlassEffectView::privateKeys()) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(glass.valueForKey(key));
        EXPECT_TRUE(glass.setValueForKey(1, key));
        EXPECT_EQ(glass.valueForKey(key), 1);
    }
    // The raised scrim darkens the glass.
    EXPECT_LT(glass.fillColor().lightness(), plain.lightness());

    EXPECT_TRUE(glass.setValueForKey(0, "_scrimState"));
    auto before = glass.fillColor();
    EXPECT_FALSE(glass.setValueForKey(3, "_noSuchKey"));
    EXPECT_FALSE(glass.valueForKey("_noSuchKey"));
    EXPECT_EQ(glass.fillColor(), before);
    // Replacing the content deletes the old one.
    QPointer<QLabel> old = label;
    glass.setContentView(new QLabel(QStringLiteral("Other")));
    EXPECT_TRUE(old.isNull());
}

// Glass and materials draw in the appearance of where they are hosted: a scheme a view sets on its part of the window
// (a light card in a dark window) wins over the window's, and taking it away gives the window's back.
TEST_F(NSGlassEffectViewTest, TheGlassDrawsInTheAppearanceOfTheViewsAroundIt) {
    machine->setSystemVersion(Foundation::OperatingSystemVersion{26, 0, 0}, "25A354");
    run([&]() -> Concurrency::Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 300, 160), NSWindowStyleMaskTitled);
        auto* root = new QWidget();
        auto* card = new QWidget(root);
        card->setGeometry(20, 20, 260, 120);
        auto* glass = new NSGlassEffectView(card);
        glass->setGeometry(20, 20, 220, 80);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        struct Case {
            const char* name;
            Simulator::Machine::Appearance system;
            std::optional<NSAppearanceName> card;
            bool light;
        };
        const Case cases[] = {
            {"the dark window's", Simulator::Machine::Appearance::dark, std::nullopt, false},
            {"a light card in a dark window", Simulator::Machine::Appearance::dark, NSAppearanceNameAqua, true},
            {"a dark card in a light window", Simulator::Machine::Appearance::light, NSAppearanceNameDarkAqua, false},
            {"the light window's", Simulator::Machine::Appearance::light, std::nullopt, true},
        };
        std::vector<int> lightness;
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            machine->setAppearance(test.system);
            NSWidgetSetAppearance(*card, test.card ? NSAppearance::appearanceNamed(*test.card) : nullptr);
            co_await settle();
            EXPECT_EQ(glass->fillColor().red() > 200, test.light);
            WindowPicture picture(*window);
            const QColor drawn = picture.at(*glass, QPointF(110, 40));
            lightness.push_back(drawn.lightness());
        }
        // In the picture, over the same window, the card's scheme makes the glass lighter or darker.
        EXPECT_GT(lightness[1], lightness[0] + 40) << "a light card in a dark window";
        EXPECT_LT(lightness[2], lightness[3] - 40) << "a dark card in a light window";
        window->close();
    });
}

} // namespace NSGlassEffectViewTests
