#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "SFSymbols/Views/ColorSymbolPickerView.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include <filesystem>

namespace WorkspaceProfileIconChooserTests {

using namespace ProfilesEditorTesting;
using Concurrency::Task;
using ViewTestSupport::WindowPicture;

// The Manage Workspaces window's root view on "Work", in a panel of its own, with the Mac in the dark
// appearance before it opens.
class WSSFSymbolPickerInProfileEditorTest : public ProfilesEditorTest {
protected:
    WSSFSymbolPickerInProfileEditorTest() {
        (void)TestSupport::qtApplication();
        WorkspaceRestorer::registerFactory();
        WorkspaceController::registerFactory();
        storeProfiles();
    }
    ~WSSFSymbolPickerInProfileEditorTest() override {
        if (panel) {
            panel->orderOut();
            panel.reset();
        }
        drain();
        WorkspaceStore::setControllerFactory({});
        WorkspaceStore::setRestorerFactory({});
        machine->setAppearance(Simulator::Machine::Appearance::light);
    }
    static void drain() {
        for (int round = 0; round < 4; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    static Task<void> settle() {
        for (int round = 0; round < 4; ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            QCoreApplication::processEvents();
        }
    }

    std::shared_ptr<WorkspaceProfilesViewModel> model;
    std::shared_ptr<NSPanel> panel;
};

// The person switches the Mac to Dark, opens the profile editor and clicks the profile's icon: the symbol and
// colour chooser comes up dark, its panel, search field, symbols and category strip alike, not light as it
// starts.
TEST_F(WSSFSymbolPickerInProfileEditorTest, TheChooserOpenedFromTheProfileEditorIsDarkInTheDarkAppearance) {
    machine->setAppearance(Simulator::Machine::Appearance::dark);
    model = makeModel(work.id);
    auto* view = new WorkspaceProfilesManageView(model, std::nullopt);
    panel = NSPanel::make(CGRectMake(20, 40, 980, 800), NSWindowStyleMaskNonactivatingPanel);
    panel->setContent(std::make_shared<WidgetWindowContent>(view));
    panel->orderFrontRegardless();
    drain();
    onTheVirtualClock([&]() -> Task<void> {
        co_await settle();
        WSSFSymbolPicker* button = nullptr;
        for (auto* widget : view->findChildren<QWidget*>()) {
            if (auto* icon = dynamic_cast<WSSFSymbolPicker*>(widget)) {
                button = icon;
            }
        }
        CO_ASSERT_TRUE(button != nullptr); // the profile's icon in the editor's toolbar
        QWidget* root = button;
        while (root->parentWidget()) {
            root = root->parentWidget();
        }
        const QPointF centre = button->mapTo(root, QRectF(button->rect()).center());
        const auto bounds = machine->windowServerRect(panel->frame());
        machine->input().click(CGPointMake(bounds.origin.x + centre.x(), bounds.origin.y + centre.y()), 0);
        co_await settle();
        CO_ASSERT_TRUE(button->isPresented()); // a click opens the chooser
        auto* picker = button->chooser() ? button->chooser()->picker() : nullptr;
        CO_ASSERT_TRUE(picker != nullptr);
        // The catalogue from the glyph bundle, through the shared cache.
        for (int step = 0; step < 600 && picker->pickerGrid() == nullptr; ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(50));
            QCoreApplication::processEvents();
        }
        CO_ASSERT_TRUE(picker->pickerGrid() != nullptr);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        co_await settle();

        const auto surface = SFSymbols::SymbolSurfaceColors::of(SwiftUI::ColorScheme::dark);
        const WindowPicture picture(*button->chooser()->popover()->window());
        picture.write(
            (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "profile-icon-chooser-dark.png").string());
        const QColor background = picture.at(*picker, QPointF(picker->width() / 2.0, 4));
        EXPECT_TRUE(ViewTestSupport::nearColor(background, surface.secondaryWindowBackground, 3))
            << "the chooser's background " << background.name().toStdString();

        auto* search = picker->searchField();
        const QColor field = picture.at(*search, QPointF(search->width() - 4.0, search->height() / 2.0));
        EXPECT_TRUE(ViewTestSupport::nearColor(field, surface.windowBackground, 3))
            << "the search field's panel " << field.name().toStdString();
        const QColor glass =
            picture.inkIn(*search, QRectF(0, 0, search->field()->x(), search->height()), field);
        EXPECT_TRUE(
            ViewTestSupport::nearColor(glass, ViewTestSupport::colorOver(surface.placeholderText, field), 10))
            << "the magnifying glass " << glass.name().toStdString();

        auto* strip = picker->categoryStrip();
        CO_ASSERT_TRUE(strip != nullptr);
        const QColor stripPanel = picture.at(*strip, QPointF(strip->width() - 6.0, strip->height() / 2.0));
        EXPECT_TRUE(ViewTestSupport::nearColor(stripPanel, surface.windowBackground, 3))
            << "the strip's panel " << stripPanel.name().toStdString();
        const QColor stripInk = picture.inkIn(*strip, QRectF(0, 0, 35, 35), stripPanel);
        EXPECT_GT(stripInk.lightness(), stripPanel.lightness() + 100) << "the strip's symbols light";

        auto* grid = picker->pickerGrid();
        const QColor tiles = picture.at(*grid, QPointF(grid->width() / 2.0, grid->height() - 4.0));
        EXPECT_LT(tiles.lightness(), 90) << "the symbol area dark " << tiles.name().toStdString();
        const QColor symbol = picture.inkIn(*grid, QRectF(0, 0, grid->width() - 20.0, 60), tiles);
        EXPECT_GT(symbol.lightness(), tiles.lightness() + 100) << "the symbols light";

        button->chooser()->popover()->performClose();
        co_await settle();
        EXPECT_FALSE(button->isPresented());
    });
}

} // namespace WorkspaceProfileIconChooserTests
