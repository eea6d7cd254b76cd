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

} // namespace NSGlassEffectViewTests
