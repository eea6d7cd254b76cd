#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/NSPopover.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
#include "SFSymbols/Views/ColorSymbolPickerView.hpp"
#include "SFSymbols/Views/SFSymbolCategoryFilterPicker.hpp"
#include "SFSymbols/Views/SFSymbolPickerGrid.hpp"
#include "Utils/Views/ShortcutFriendlyTextField.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <filesystem>

namespace WorkspaceProfileNameEditViewTests {

using namespace ProfilesEditorTesting;
using Concurrency::Task;

// The name item in a key window over the model's editing copy of "Work"; keys come from the machine's
// keyboard.
class WorkspaceProfileNameEditViewTest : public ProfilesEditorTest {
protected:
    static constexpr std::uint16_t keyX = 7, keyY = 16, returnKey = 36, escapeKey = 53;

    WorkspaceProfileNameEditViewTest() {
        (void)TestSupport::qtApplication();
        storeProfiles();
        model = makeModel(work.id);
    }
    ~WorkspaceProfileNameEditViewTest() override {
        if (window) {
            window->close();
        }
        Concurrency::MainActor::shared().drain();
        QCoreApplication::processEvents();
    }

    void open(SwiftUI::Binding<WorkspaceProfile> binding) {
        NSApplication::shared().activate();
        window = NSWindow::make(CGRectMake(200, 200, 400, 80), NSWindowStyleMaskTitled);
        view = new WorkspaceProfileNameEditView(std::move(binding));
        NSWindowSetContentView(*window, view);
        window->makeKeyAndOrderFront();
    }
    static Task<void> settle() {
        for (int round = 0; round < 4; ++round) {
            co_await Concurrency::sleep(Concurrency::milliseconds(1));
            QCoreApplication::processEvents();
        }
    }
    Task<void> type(std::uint16_t keyCode) {
        machine->keyboard().typeKey(keyCode);
        co_await settle();
    }
    // The rename starts as a click on the name does.
    Task<void> beginRename() {
        view->setNameFocused(true);
        co_await settle();
    }
    bool editing() const { return view->nameField()->field()->currentEditor() != nullptr; }
    // The editor drawn over mid grey, as its toolbar shows it.
    QImage picture() const {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(128, 128, 128));
        QPainter painter(&image);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    std::shared_ptr<WorkspaceProfilesViewModel> model;
    std::shared_ptr<NSWindow> window;
    WorkspaceProfileNameEditView* view = nullptr;
};

TEST_F(WorkspaceProfileNameEditViewTest, EscapeRestoresTheNameTheRenameBeganWithAndReturnKeepsTheTyped) {
    open(model->profileBinding(work));
    onTheVirtualClock([&]() -> Task<void> {
        co_await beginRename();
        EXPECT_TRUE(editing());
        EXPECT_EQ(view->nameBeforeRename(), "Work");
        co_await type(keyX);
        co_await type(keyY);
        EXPECT_NE(model->editingProfile()->name, "Work");
        co_await type(escapeKey);
        EXPECT_EQ(model->editingProfile()->name, "Work");
        EXPECT_FALSE(view->nameFocused());

        co_await beginRename();
        co_await type(keyX);
        const auto typed = model->editingProfile()->name;
        EXPECT_NE(typed, "Work");
        co_await type(returnKey);
        EXPECT_FALSE(view->nameFocused());
        EXPECT_EQ(model->editingProfile()->name, typed);
        // The next rename begins from the kept name.
        co_await beginRename();
        EXPECT_EQ(view->nameBeforeRename(), typed);
        co_await type(escapeKey);
        EXPECT_EQ(model->editingProfile()->name, typed);
    });
}

TEST_F(WorkspaceProfileNameEditViewTest, ATypedNameIsOneUndoStep) {
    open(model->profileBinding(work));
    onTheVirtualClock([&]() -> Task<void> {
        co_await beginRename();
        for (auto key : {keyX, keyY, keyX}) {
            co_await type(key);
        }
        co_await type(returnKey);
    });
    const auto typed = model->editingProfile()->name;
    EXPECT_NE(typed, "Work");
    EXPECT_EQ(model->undoStack().size(), 1u);
    model->undo();
    EXPECT_EQ(model->editingProfile()->name, "Work");
    model->redo();
    EXPECT_EQ(model->editingProfile()->name, typed);
}

TEST_F(WorkspaceProfileNameEditViewTest, AnotherProfileEndsTheRenameWithoutRestoring) {
    auto shown = std::make_shared<WorkspaceProfile>(work);
    open(SwiftUI::Binding<WorkspaceProfile>::stored(shown));
    onTheVirtualClock([&]() -> Task<void> {
        co_await beginRename();
        co_await type(keyX);
        EXPECT_NE(shown->name, "Work");
        *shown = home;
        view->reload();
        co_await settle();
        EXPECT_FALSE(view->nameFocused());
        EXPECT_EQ(view->nameBeforeRename(), "Home");
        EXPECT_EQ(shown->name, "Home");
        // Escape now has no rename to undo.
        co_await type(escapeKey);
        EXPECT_EQ(shown->name, "Home");
    });
}

// The profile icon's chooser, opened with a click on the symbol, is drawn in the appearance the person chose: its
// panel and its search field's magnifying glass light or dark with it.
TEST_F(WorkspaceProfileNameEditViewTest, TheSymbolAndColourChooserIsDrawnInTheChosenAppearance) {
    struct Case {
        Simulator::Machine::Appearance appearance;
        bool dark;
    };
    for (const auto& test : {Case{Simulator::Machine::Appearance::light, false},
                             Case{Simulator::Machine::Appearance::dark, true}}) {
        SCOPED_TRACE(test.dark ? "dark" : "light");
        open(model->profileBinding(work));
        onTheVirtualClock([&]() -> Task<void> {
            machine->setAppearance(test.appearance);
            co_await settle();
            auto* button = view->symbolButton();
            const auto content = machine->windowServerRect(window->contentRectForFrameRect(window->frame()));
            const QPoint centre = button->mapTo(view, button->rect().center());
            machine->input().click(CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y()), 0);
            co_await settle();
            EXPECT_TRUE(button->isPresented()) << "a click opens the chooser";
            auto* picker = button->chooser() ? button->chooser()->picker() : nullptr;
            CO_ASSERT_TRUE(picker != nullptr);
            ViewTestSupport::WindowPicture picture(*button->chooser()->popover()->window());
            const QColor panel = picture.at(*picker, QPointF(picker->width() / 2.0, 4));
            auto* search = picker->searchField();
            const QColor glass = picture.inkIn(*search, QRectF(0, 0, search->field()->x(), search->height()), panel);
            if (test.dark) {
                EXPECT_LT(panel.lightness(), 90) << "the chooser's panel";
                EXPECT_GT(glass.lightness(), panel.lightness() + 60) << "the magnifying glass";
            } else {
                EXPECT_GT(panel.lightness(), 200);
                EXPECT_LT(glass.lightness(), panel.lightness() - 60);
            }
            button->chooser()->popover()->performClose();
            co_await settle();
        });
        window->close();
        window.reset();
    }
}

// The symbol is light on the profile's coloured tile whatever the window's appearance, and the name's hover fill is
// the scheme's text colour at 0.1: darker than its surroundings in the light appearance, lighter in the dark one.
TEST_F(WorkspaceProfileNameEditViewTest, TheSymbolDrawsLightOnItsTileAndTheHoverFillFollowsTheAppearance) {
    auto shown = std::make_shared<WorkspaceProfile>(work);
    shown->sfsymbol = "star.fill";
    shown->symbolColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.1, 0.3, 0.8);
    struct Case {
        NSAppearanceName appearance;
        bool lighter;
    };
    for (const auto& test : {Case{NSAppearanceNameAqua, false}, Case{NSAppearanceNameDarkAqua, true}}) {
        SCOPED_TRACE(test.lighter ? "dark" : "light");
        open(SwiftUI::Binding<WorkspaceProfile>::stored(shown));
        window->setAppearance(NSAppearance::appearanceNamed(test.appearance));
        onTheVirtualClock([&]() -> Task<void> {
            co_await settle();
            const QImage plain = picture();
            auto* button = view->symbolButton();
            const QRect tile(button->mapTo(view, QPoint(0, 0)), button->size());
            int light = 0;
            int dark = 0;
            for (int y = tile.top(); y <= tile.bottom(); ++y) {
                for (int x = tile.left(); x <= tile.right(); ++x) {
                    const double lightness = plain.pixelColor(x, y).lightnessF();
                    light += lightness > 0.85 ? 1 : 0;
                    dark += lightness < 0.12 ? 1 : 0;
                }
            }
            EXPECT_GT(light, 20) << "the symbol in light ink";
            EXPECT_EQ(dark, 0) << "no dark ink on the tile";

            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(view->nameField(), &enter);
            co_await settle();
            EXPECT_TRUE(view->nameHovered());
            const QImage hovered = picture();
            const QRect field(view->nameField()->mapTo(view, QPoint(0, 0)), view->nameField()->size());
            // Inside the field's leading padding, clear of the text.
            const QPoint probe(field.left() + 3, field.center().y());
            const int before = plain.pixelColor(probe).red();
            const int after = hovered.pixelColor(probe).red();
            if (test.lighter) {
                EXPECT_NEAR(after, before + 0.1 * (255 - before), 3);
            } else {
                EXPECT_NEAR(after, before * 0.9, 3);
            }
            hovered.save(QString::fromStdString(
                (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                 (std::string("profile-name-editor-hovered-") + (test.lighter ? "dark" : "light") + ".png"))
                    .string()));
        });
        window->close();
        window.reset();
    }
}

} // namespace WorkspaceProfileNameEditViewTests
