#include "Deskloom/Settings/VantrelWorkspaceImport.hpp"
#include "Deskloom/Settings/VantrelWorkspaceImportView.hpp"
#include "Deskloom/tests/SettingsLookTesting.hpp"

#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include <QLabel>

namespace VantrelWorkspaceImportViewLookTests {

using Concurrency::Task;
using Import = Deskloom::VantrelWorkspaceImport;
using SettingsLookTesting::Appearance;

class VantrelWorkspaceImportViewLook : public SettingsLookTesting::SettingsLookTest {
protected:
    VantrelWorkspaceImportViewLook() { clearCompanion(); }
    ~VantrelWorkspaceImportViewLook() override { clearCompanion(); }
    static void clearCompanion() {
        for (auto name : Import::suiteNames) {
            Foundation::UserDefaults::suite(name)->removeObject(Import::companionProfilesKey);
        }
    }
};

// The count line is set in the callout font and drawn in the secondary colour of the appearance: about half the
// way from the window to the primary text colour, never the faint placeholder colour.
TEST_F(VantrelWorkspaceImportViewLook, TheCountLineIsCalloutInTheSecondaryColour) {
    run([&]() -> Task<void> {
        std::vector<Workspace::WorkspaceProfile> profiles(3);
        Foundation::UserDefaults::suite("WorkspaceStoreV2")
            ->set(Foundation::JSONEncoder().encode(profiles), Import::companionProfilesKey);
        for (auto appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(SettingsLookTesting::appearanceName(appearance));
            machine->setAppearance(appearance);
            auto* view = new Deskloom::VantrelWorkspaceImportView(store);
            showInMachineAppearance(view, CGSizeMake(480, 240));
            co_await settle();
            CO_ASSERT_TRUE(view->showsOffer());
            const QLabel& count = *view->countLabel();
            EXPECT_EQ(count.text().toStdString(), "3 workspaces available to import");
            const ViewTestSupport::WindowPicture picture(*window);
            const QColor ground = picture.at(*view, QPointF(4, 4));
            const auto ink = SettingsLookTesting::inkBounds(picture, count, QRectF(count.rect()), ground, 60);
            CO_ASSERT_TRUE(ink.has_value());
            QFont callout = count.font();
            callout.setPixelSize(12);
            EXPECT_NEAR(ink->right - ink->left, QFontMetricsF(callout).horizontalAdvance(count.text()), 2.5);
            // The strongest ink against the ground: the secondary label colour (black at 50 % or white at 55 %)
            // goes half way; the tertiary would go a quarter, the primary most of the way.
            const QColor strongest = picture.inkIn(count, QRectF(count.rect()), ground);
            const QColor full = appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
            const double share = std::abs(qGray(strongest.rgb()) - qGray(ground.rgb())) /
                                 static_cast<double>(std::abs(qGray(full.rgb()) - qGray(ground.rgb())));
            EXPECT_GT(share, 0.4) << strongest.name().toStdString() << " on " << ground.name().toStdString();
            EXPECT_LT(share, 0.65) << strongest.name().toStdString() << " on " << ground.name().toStdString();
            window->close();
            co_await settle();
        }
    });
}

} // namespace VantrelWorkspaceImportViewLookTests
