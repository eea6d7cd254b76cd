/*
 * Checks title-bar buttons at two levels: the Objective-C cell classes generated for them, and the
 * clicks and pixels of the widget that hosts one. The first two tests call the factory directly
 * and inspect the class chain of the cell it returns. The last two put the widget in a borderless
 * window and wait for it to settle before clicking or taking a picture. The zoom cell's class name
 * and the runtime's classes are process-wide state, so a test that changes them has to put them
 * back for those that follow.
 */
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/WindowControlButton.hpp"

#include <QGridLayout>
#include <QPointer>

#include <filesystem>

namespace WindowControlButtonTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Utils::WindowControlType;
using Control = Utils::WindowControlButton;

// The fixture takes the name of the widget under test, which is why the tests refer to the widget
// as `Control`.
class WindowControlButton : public ViewTest {
protected:
    // Restored here as well as in the test body, so a test that ends early cannot leave its own
    // cell class to the next one.
    ~WindowControlButton() override { NSButton::setZoomCellClassName("_NSThemeZoomWidgetCell"); }

    // Reads the class the cell object really has, so a generated subclass shows under its own
    // name. A button without a cell gives an empty name instead of a null dereference.
    static std::string cellClassName(const NSButton& button) {
        return button.cell() ? class_getName(object_getClass(button.cell())) : "";
    }
    // A new coordinator on each call, so buttons made by separate calls share none.
    static std::shared_ptr<Utils::TrafficLightCoordinator> coordinator() {
        return std::make_shared<Utils::TrafficLightCoordinator>(nullptr);
    }
    // A test cell class under the title-bar cells, with the methods named (all with type encodings).
    static void registerCell(const std::string& name, const std::string& superclass,
                             const std::vector<std::string>& methods, std::int64_t widgetType = 4) {
        ObjCRuntime::ClassDescription description;
        description.name = name;
        description.superclass = superclass;
        for (const auto& method : methods) {
            if (method == "widgetType") {
                // The number is captured by value because the class, and this method with it,
                // outlives the call.
                description.instanceMethods[method] = [widgetType](std::any, const std::vector<std::any>&) -> std::any {
                    return widgetType;
                };
            } else {
                // The hover methods answer yes, so a cell whose class is left alone reports a
                // rollover.
                description.instanceMethods[method] = [](std::any, const std::vector<std::any>&) -> std::any { return true; };
            }
        }
        Class cls = ObjCRuntime::registerClass(description);
        for (const auto& method : methods) {
            // The encoding has to agree with what the method returns: `q` is a 64-bit integer, `B`
            // a bool. The rest is the same for both: 16 bytes of arguments, self at 0 and the
            // selector at 8.
            ObjCRuntime::setInstanceMethodTypeEncoding(cls, sel_registerName(method.c_str()),
                                                       method == "widgetType" ? "q16@0:8" : "B16@0:8");
        }
    }
};

TEST_F(WindowControlButton, EachTypeGetsItsButtonGlyphAndGeneratedClassesMadeOnce) {
    struct Case {
        WindowControlType type;
        NSWindowButton kind;
        std::int64_t widgetType;
        const char* cellClass;
        // What a screen reader calls it.
        const char* name;
    };
    // The names show the layers. Entering full screen wraps the zoom cell in `VantrelZoomGlyph_4`,
    // then wraps that in `VantrelNoHover_`. Close and miniaturise need no glyph class, so they
    // share one hover class although their widget types are 0 and 1.
    const std::vector<Case> cases{
        {WindowControlType::close, NSWindowButton::closeButton, 0, "VantrelNoHover__NSThemeWidgetCell", "close button"},
        {WindowControlType::miniaturize, NSWindowButton::miniaturizeButton, 1, "VantrelNoHover__NSThemeWidgetCell",
         "minimize button"},
        {WindowControlType::zoom, NSWindowButton::zoomButton, 2, "VantrelNoHover_VantrelZoomGlyph_2", "zoom button"},
        {WindowControlType::enterFullScreen, NSWindowButton::zoomButton, 4, "VantrelNoHover_VantrelZoomGlyph_4",
         "full screen button"},
        {WindowControlType::exitFullScreen, NSWindowButton::zoomButton, 5, "VantrelNoHover_VantrelZoomGlyph_5",
         "full screen button"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.cellClass);
        // The button is made without a parent widget, so the test owns it.
        std::unique_ptr<NSButton> first(Utils::makeTrafficLightButton(test.type, true, false, coordinator()));
        EXPECT_EQ(first->cell()->windowButton, test.kind);
        EXPECT_EQ(first->drawnWidgetType(), test.widgetType);
        EXPECT_EQ(cellClassName(*first), test.cellClass);
        EXPECT_EQ(first->accessibleDescription().toStdString(), test.name);
        EXPECT_FALSE(first->showsRollover());
        EXPECT_FALSE(first->isBordered());
        EXPECT_TRUE(first->isTransparent());
        EXPECT_EQ(sel_getName(first->action()), std::string("triggerButtonAction:"));
        // A second button reuses the classes made for the first.
        std::unique_ptr<NSButton> second(Utils::makeTrafficLightButton(test.type, true, false, coordinator()));
        // Compares the class objects, not their names: both buttons must have the very same class.
        EXPECT_EQ(object_getClass(second->cell()), object_getClass(first->cell()));
        if (test.kind == NSWindowButton::zoomButton) {
            // One step up from the no-hover class is the glyph class, and one more is the system's
            // zoom cell.
            Class glyph = class_getSuperclass(object_getClass(first->cell()));
            EXPECT_EQ(class_getSuperclass(glyph), objc_getClass("_NSThemeZoomWidgetCell"));
        }
    }
}

TEST_F(WindowControlButton, ACellThatIsNotAsExpectedKeepsTheSystemsGlyphOrHover) {
    // Classes live as long as the process: each run names its own.
    static int round = 0;
    // The counter makes names unique when the test is repeated within one process: the first run
    // ends them in 1, the next in 2.
    const std::string tag = std::to_string(++round);
    // The zoom cell's class has another name: the system's glyph, hover still suppressed.
    registerCell("_NSThemeZoomWidgetCellRenamed" + tag, "_NSThemeWidgetCell", {"widgetType"});
    // Has to be set before the button is made, since the button gets its cell then.
    NSButton::setZoomCellClassName("_NSThemeZoomWidgetCellRenamed" + tag);
    std::unique_ptr<NSButton> renamed(Utils::makeTrafficLightButton(WindowControlType::zoom, true, false, coordinator()));
    // 4 is the default of `registerCell`. A generated glyph for `zoom` would answer 2, so 4 shows
    // that the cell's own method is still in use.
    EXPECT_EQ(renamed->drawnWidgetType(), 4);
    EXPECT_EQ(cellClassName(*renamed), "VantrelNoHover__NSThemeZoomWidgetCellRenamed" + tag);

    // A cell without one of the hover methods keeps its class and hovers.
    registerCell("TestZoomCellWithoutMenu" + tag, "NSButtonCell", {"widgetType", "_hasRolloverAppearance", "wantsHoverTracking"});
    NSButton::setZoomCellClassName("TestZoomCellWithoutMenu" + tag);
    std::unique_ptr<NSButton> noMenu(Utils::makeTrafficLightButton(WindowControlType::zoom, true, false, coordinator()));
    EXPECT_EQ(cellClassName(*noMenu), "TestZoomCellWithoutMenu" + tag);
    EXPECT_TRUE(noMenu->showsRollover());
    // Not even registered: the missing method is noticed before a class is made.
    EXPECT_EQ(objc_getClass(("VantrelNoHover_TestZoomCellWithoutMenu" + tag).c_str()), nullptr);

    // A class of the generated name that is not a direct subclass of the cell's class is not used.
    registerCell("VantrelNoHover_TestZoomCellTaken" + tag, "NSButtonCell", {});
    // Inherits the hover methods from `_NSThemeWidgetCell`, so the name already being taken is the
    // only thing that keeps hover on here.
    registerCell("TestZoomCellTaken" + tag, "_NSThemeWidgetCell", {"widgetType"});
    NSButton::setZoomCellClassName("TestZoomCellTaken" + tag);
    std::unique_ptr<NSButton> taken(Utils::makeTrafficLightButton(WindowControlType::zoom, true, false, coordinator()));
    EXPECT_EQ(cellClassName(*taken), "TestZoomCellTaken" + tag);
    EXPECT_TRUE(taken->showsRollover());
    NSButton::setZoomCellClassName("_NSThemeZoomWidgetCell");

    // The system's zoom cell without a `widgetType` anywhere: the system's own drawing, no glyph class.
    Class zoomCell = objc_getClass("_NSThemeZoomWidgetCell");
    Class widgetCell = objc_getClass("_NSThemeWidgetCell");
    SEL widgetType = sel_registerName("widgetType");
    // Copied before the removal, so the implementation and encoding are at hand to be put back.
    objc_method zoomMethod = *class_getInstanceMethod(zoomCell, widgetType);
    objc_method widgetMethod = *class_getInstanceMethod(widgetCell, widgetType);
    ObjCRuntime::removeInstanceMethod(zoomCell, widgetType);
    // Removed from both classes, because method lookup climbs to superclasses and could still find
    // an inherited answer.
    ObjCRuntime::removeInstanceMethod(widgetCell, widgetType);
    std::unique_ptr<NSButton> bare(Utils::makeTrafficLightButton(WindowControlType::exitFullScreen, true, false, coordinator()));
    // The system's cell sits directly under the no-hover class, with no glyph class between them.
    EXPECT_EQ(class_getSuperclass(object_getClass(bare->cell())), zoomCell);
    EXPECT_EQ(bare->drawnWidgetType(), std::nullopt);
    // These classes are shared by the whole process, so later tests need the methods back.
    class_addMethod(zoomCell, widgetType, zoomMethod.implementation, zoomMethod.types.c_str());
    class_addMethod(widgetCell, widgetType, widgetMethod.implementation, widgetMethod.types.c_str());
    // The same button answers again without being remade, as methods are looked up at each call.
    // It gives the system's 4, not the 5 of an exit-full-screen glyph class.
    EXPECT_EQ(bare->drawnWidgetType(), 4);
}

TEST_F(WindowControlButton, ClicksRunTheActionMadeWithTheButtonAndNoneWhileDisabled) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 200, 100), NSWindowStyleMaskBorderless);
        auto* root = new QWidget();
        std::vector<std::string> ran;
        // The two flags are highlighted, then enabled, in the same order as in `update`. The
        // parent `root` owns the control.
        auto* control = new Control(16, false, true, WindowControlType::close, [&] { ran.push_back("first"); }, root);
        control->move(20, 20);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        // The control is 16 wide and starts at 20, so 28 is its centre on both axes.
        co_await clickAt(pointIn(*window, 28, 28));
        EXPECT_EQ(ran, (std::vector<std::string>{"first"}));

        // A later action is not taken while the type stays.
        control->update(false, true, WindowControlType::close, [&] { ran.push_back("second"); });
        co_await clickAt(pointIn(*window, 28, 28));
        // The second click does arrive, but runs the action the button was made with.
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "first"}));

        // Disabled: no click reaches it.
        control->update(false, false, WindowControlType::close, [&] { ran.push_back("disabled"); });
        EXPECT_FALSE(control->button()->isEnabled());
        EXPECT_TRUE(control->testAttribute(Qt::WA_TransparentForMouseEvents));
        co_await clickAt(pointIn(*window, 28, 28));
        // Still the two earlier entries: neither the old action nor the one passed while disabled
        // has run.
        EXPECT_EQ(ran.size(), 2u);

        // A new type makes a new button with the action given then.
        // Watched rather than compared by address: the new button may be made where the old one was.
        QPointer<QWidget> before = control->button();
        control->update(true, true, WindowControlType::zoom, [&] { ran.push_back("zoom"); });
        // Null as soon as `update` returns, so the old button is deleted at once, not on a later
        // turn of the event loop.
        EXPECT_TRUE(before.isNull());
        // Ends the coroutine on failure, since the next lines dereference the button.
        CO_ASSERT_TRUE(control->button() != nullptr);
        EXPECT_TRUE(control->button()->isHighlighted());
        co_await clickAt(pointIn(*window, 28, 28));
        EXPECT_EQ(ran.back(), "zoom");
    });
}

// The five controls enabled, disabled and highlighted, drawn as the title bar's buttons: an enabled control shows
// its type's disc (red close, yellow miniaturise, green for the three zoom kinds) without a glyph, a disabled one a
// grey disc, and a highlighted one its glyph on the disc.
TEST_F(WindowControlButton, PNGOfTheFiveControlsEnabledDisabledAndHighlighted) {
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 180, 100), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::whiteColor());
        auto* root = new QWidget();
        auto* grid = new QGridLayout(root);
        const std::vector<WindowControlType> types{WindowControlType::close, WindowControlType::miniaturize,
                                                   WindowControlType::zoom, WindowControlType::enterFullScreen,
                                                   WindowControlType::exitFullScreen};
        // Indexed by row, then column: enabled, disabled, highlighted.
        std::vector<std::vector<Control*>> rows(3);
        for (int column = 0; column < 5; ++column) {
            const auto type = types[static_cast<std::size_t>(column)];
            rows[0].push_back(new Control(16, false, true, type, [] {}));
            rows[1].push_back(new Control(16, false, false, type, [] {}));
            rows[2].push_back(new Control(16, true, true, type, [] {}));
            for (int row = 0; row < 3; ++row) {
                // Adding to the grid gives the control its parent, `root`, which owns it from then
                // on.
                grid->addWidget(rows[static_cast<std::size_t>(row)].back(), row, column);
            }
        }
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "window-controls.png";
        const WindowPicture picture(*window);
        // Written before the colours are checked, so the picture is there to look at when one of
        // them fails.
        EXPECT_TRUE(picture.write(path.string()));

        // In the order of `types`; the three zoom kinds share one green.
        const QColor discs[] = {QColor(255, 95, 87), QColor(254, 188, 46), QColor(40, 200, 64), QColor(40, 200, 64),
                                QColor(40, 200, 64)};
        const QColor grey(205, 205, 205);
        for (std::size_t column = 0; column < 5; ++column) {
            SCOPED_TRACE(column);
            // The inner part of each disc, a little off its centre so a glyph's strokes may cross it.
            const auto inner = [](const NSButton& button) {
                // A square of 6 around the centre: in a 16 by 16 button the centre is (8, 8) and
                // the square runs from 5 to 11.
                const QPointF centre = QRectF(button.rect()).center();
                return QRectF(centre - QPointF(3, 3), QSizeF(6, 6));
            };
            const NSButton& plain = *rows[0][column]->button();
            const NSButton& disabled = *rows[1][column]->button();
            const NSButton& highlighted = *rows[2][column]->button();
            // Four below the centre, (8, 12) in a 16 by 16 button: still on the disc, but outside
            // the inner square.
            const QPointF offCentre = QRectF(plain.rect()).center() + QPointF(0, 4);
            EXPECT_TRUE(nearColor(picture.at(plain, offCentre), discs[column], 8))
                << picture.at(plain, offCentre).name().toStdString();
            EXPECT_EQ(picture.unlike(plain, inner(plain), discs[column], 30), 0) << "no glyph at rest";
            EXPECT_TRUE(nearColor(picture.at(disabled, offCentre), grey, 8));
            EXPECT_EQ(picture.unlike(disabled, inner(disabled), grey, 30), 0);
            // Looks at a wider area than `inner`, inset by 3 on each side, and asks for more than
            // 8 differing pixels so that a few stray ones do not pass for a glyph.
            EXPECT_GT(picture.unlike(highlighted, QRectF(highlighted.rect()).adjusted(3, 3, -3, -3), discs[column], 40), 8)
                << "the glyph";
        }
    });
}

} // namespace WindowControlButtonTests
