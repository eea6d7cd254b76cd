#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"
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
