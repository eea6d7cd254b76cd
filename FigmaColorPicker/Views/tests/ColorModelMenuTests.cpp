#include "FigmaColorPicker/Views/ColorModelMenu.hpp"
#include "FigmaColorPicker/Views/tests/PickerViewTestSupport.hpp"

#include <QAccessible>

namespace ColorModelMenuTests {

using namespace FigmaColorPicker;
using Concurrency::Task;
using PickerViewTestSupport::PickerViewTest;

class ColorModelMenuTest : public PickerViewTest {
protected:
    ColorModelMenuTest() {
        menu = new ColorModelMenu(SwiftUI::Binding<ColorModel>::stored(model));
        menu->setFixedSize(65, 28);
        window = host(menu);
    }

    std::shared_ptr<ColorModel> model = std::make_shared<ColorModel>(ColorModel::rgb);
    ColorModelMenu* menu;
    std::shared_ptr<NSWindow> window;
    NSScriptedPresenter::Installation scripted;
};

TEST_F(ColorModelMenuTest, ReturnSpaceAndTheArrowsOpenTheMenuOtherKeysDoNot) {
    run([&]() -> Task<void> {
        co_await settle();
        menu->anchor()->setFocus();
        std::size_t opened = 0;
        for (auto key : {NSKeyCode::returnKey, NSKeyCode::space, NSKeyCode::downArrow, NSKeyCode::upArrow}) {
            SCOPED_TRACE(key);
            co_await type(key);
            ++opened;
            CO_ASSERT_EQ(scripted->menus().size(), opened);
            scripted->menus().back().menu->cancelTracking();
            co_await settle();
        }
        co_await type(0); // the A key
        co_await type(NSKeyCode::leftArrow);
        EXPECT_EQ(scripted->menus().size(), opened);
        EXPECT_EQ(*model, ColorModel::rgb); // the arrows did not step the model
    });
}

TEST_F(ColorModelMenuTest, TheMenuListsTheModelsByTagWithACheckMarkAndAChoiceWritesTheBinding) {
    run([&]() -> Task<void> {
        co_await settle();
        scripted->chooseNextMenuItem("HSL");
        auto frame = machine->windowServerRect(window->contentRectForFrameRect(window->frame()));
        co_await clickAt(CGPointMake(frame.origin.x + 20, frame.origin.y + 10));
        CO_ASSERT_EQ(scripted->menus().size(), 1u);
        auto items = scripted->menus()[0].menu->itemArray();
        CO_ASSERT_EQ(items.size(), 4u);
        std::vector<std::string> titles;
        for (std::size_t index = 0; index < items.size(); ++index) {
            titles.push_back(items[index]->title());
            EXPECT_EQ(items[index]->tag(), static_cast<std::int64_t>(index));
            EXPECT_EQ(items[index]->state(), index == 1 ? 1 : 0); // the bound model, RGB
            EXPECT_TRUE(items[index]->keyEquivalent().empty());
        }
        EXPECT_EQ(titles, (std::vector<std::string>{"Hex", "RGB", "HSL", "HSB"}));
        // Its top-left corner at the anchor's.
        auto anchor = menu->anchor()->convertRectToScreen(QRectF(0, 0, 65, 28));
        EXPECT_EQ(scripted->menus()[0].location.x, anchor.origin.x);
        EXPECT_EQ(scripted->menus()[0].location.y, anchor.origin.y + anchor.size.height);
        co_await settle();
        EXPECT_EQ(*model, ColorModel::hsl);

        // Dismissed: nothing changes. Choosing the current model writes it again.
        menu->refresh();
        scripted->chooseNextMenuItem("");
        menu->anchor()->showMenu();
        co_await settle();
        EXPECT_EQ(*model, ColorModel::hsl);
        scripted->chooseNextMenuItem("HSL");
        menu->anchor()->showMenu();
        co_await settle();
        EXPECT_EQ(*model, ColorModel::hsl);
        EXPECT_EQ(scripted->menus()[2].menu->itemAtIndex(2)->state(), 1);
    });
}

TEST_F(ColorModelMenuTest, AccessibilityReadsAPopUpButtonWithTheModelAndPressOpens) {
    run([&]() -> Task<void> {
        co_await settle();
        auto* accessible = QAccessible::queryAccessibleInterface(menu->anchor());
        CO_ASSERT_TRUE(accessible != nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Color model"));
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("RGB"));
        *model = ColorModel::hsb;
        menu->refresh();
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("HSB"));
        CO_ASSERT_TRUE(accessible->actionInterface() != nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(menu->anchor()->accessibilityPerformPress());
        co_await settle();
        EXPECT_EQ(scripted->menus().size(), 2u);
        for (const auto& request : scripted->menus()) {
            request.menu->cancelTracking();
        }
        co_await settle();
    });
}

} // namespace ColorModelMenuTests
