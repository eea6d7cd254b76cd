#include "Platform/AppKit/Views/NSScrollView.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/AutoSizingHostingView.hpp"
#include "Utils/Views/NSScrollView+Scroll.hpp"
#include "Utils/Views/SizeChangeReporter.hpp"
#include "Utils/Views/View+Cursor.hpp"
#include "Utils/Views/View+FirstAppear.hpp"
#include "Utils/Views/View+FrameReader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace ViewGeometryTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// A borderless window at (200, 200), 400 × 300, with an empty root the tests fill.
class WindowFixture : public ViewTest {
protected:
    QWidget* makeWindow() {
        window = NSWindow::make(CGRectMake(200, 200, 400, 300), NSWindowStyleMaskBorderless);
        root = new QWidget();
        NSWindowSetContentView(*window, root);
        return root;
    }
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    std::shared_ptr<NSWindow> window;
    QWidget* root = nullptr;
};

// MARK: - Cursor

class HoverView : public WindowFixture {
protected:
    ~HoverView() override { NSCursor::arrowCursor()->set(); }
    static std::string current() { return NSCursor::currentCursor() ? NSCursor::currentCursor()->name() : ""; }
};

TEST_F(HoverView, TheCursorShowsInsideAndTheArrowComesBackOutsideUnlessAButtonIsHeld) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* area = new QWidget(root);
        area->setGeometry(50, 50, 100, 60);
        area->show();
        Utils::cursor(area, NSCursor::pointingHandCursor());
        auto* hover = area->findChild<Utils::HoverView*>();
        window->orderFront();
        co_await pointerTo(300, 250);
        NSCursor::IBeamCursor()->set();
        co_await pointerTo(80, 80);
        EXPECT_TRUE(hover->isMouseInside());
        EXPECT_EQ(current(), NSCursor::pointingHandCursor()->name());
        // Something else changes the cursor; the next move takes it back.
        NSCursor::IBeamCursor()->set();
        co_await pointerTo(85, 82);
        EXPECT_EQ(current(), NSCursor::pointingHandCursor()->name());
        // A new cursor while inside shows at once.
        hover->setTargetCursor(NSCursor::crosshairCursor());
        EXPECT_EQ(current(), NSCursor::crosshairCursor()->name());
        co_await pointerTo(300, 250);
        EXPECT_FALSE(hover->isMouseInside());
        EXPECT_EQ(current(), NSCursor::arrowCursor()->name());

        // A drag that started inside keeps the cursor when it leaves.
        co_await pointerTo(80, 80);
        machine->input().pressMouseButton(0);
        co_await pointerTo(300, 250);
        EXPECT_EQ(current(), NSCursor::crosshairCursor()->name());
        machine->input().releaseMouseButton(0);
        co_await settle();

        // Without a cursor nothing is set inside, and leaving still gives the arrow.
        hover->setTargetCursor(nullptr);
        NSCursor::IBeamCursor()->set();
        co_await pointerTo(80, 80);
        EXPECT_EQ(current(), NSCursor::IBeamCursor()->name());
        co_await pointerTo(300, 250);
        EXPECT_EQ(current(), NSCursor::arrowCursor()->name());
    });
}

TEST_F(HoverView, CursorRectanglesFollowSizeChangesAndLeavingTheWindowRestoresTheArrow) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* hover = new Utils::HoverView(root);
        hover->setTargetCursor(NSCursor::pointingHandCursor());
        hover->setGeometry(10, 10, 0, 0);
        hover->show();
        window->orderFront();
        co_await settle();
        // Empty bounds: no rectangle.
        EXPECT_EQ(hover->cursorAt(QPointF(0, 0)), nullptr);
        hover->setGeometry(10, 10, 80, 40);
        co_await settle();
        EXPECT_EQ(hover->cursorAt(QPointF(5, 5)), NSCursor::pointingHandCursor());
        int resets = hover->cursorRectsResetCount();
        hover->move(20, 20);
        co_await settle();
        EXPECT_EQ(hover->cursorRectsResetCount(), resets);
        hover->resize(80, 41);
        co_await settle();
        EXPECT_EQ(hover->cursorRectsResetCount(), resets + 1);

        co_await pointerTo(30, 30);
        EXPECT_TRUE(hover->isMouseInside());
        hover->setParent(nullptr); // out of the window while the pointer is inside
        EXPECT_FALSE(hover->isMouseInside());
        EXPECT_EQ(current(), NSCursor::arrowCursor()->name());
        delete hover;
    });
}

// MARK: - Frame reader and geometry

class FrameReader : public WindowFixture {};

TEST_F(FrameReader, TheReaderReadsLiveGeometryOnDemandAndNothingOnceItsViewIsGone) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* content = new QWidget(root);
        content->setGeometry(40, 30, 120, 50);
        content->show();
        std::shared_ptr<Utils::FrameReader> reader;
        int calls = 0;
        std::optional<CGRect> screenAtMake;
        std::optional<CGRect> frameAtMake;
        Utils::frameReader(content, [&](const std::shared_ptr<Utils::FrameReader>& given) {
            ++calls;
            if (!reader) {
                screenAtMake = given->screenFrame();
                frameAtMake = given->frame();
            }
            EXPECT_TRUE(!reader || reader == given);
            reader = given;
        });
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(screenAtMake);
        EXPECT_TRUE(frameAtMake);
        window->orderFront();
        co_await settle();
        EXPECT_EQ(reader->frame(), CGRectMake(0, 0, 120, 50));
        auto screen = reader->screenFrame();
        CO_ASSERT_TRUE(screen);
        EXPECT_EQ(screen->size, CGSizeMake(120, 50));
        EXPECT_EQ(screen->origin.x, 240);
        Utils::updateFrameReader(content);
        EXPECT_EQ(calls, 2);

        // Clicks go through the reader's view to the content.
        auto* button = new QPushButton(QStringLiteral("Go"), content);
        button->setGeometry(0, 0, 120, 50);
        button->show();
        button->raise();
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        auto* reading = reader->nsView();
        reading->raise(); // even above the content, it takes no clicks
        co_await clickAt(pointIn(*window, 60, 40));
        EXPECT_EQ(clicks, 1);

        delete content;
        EXPECT_EQ(reader->nsView(), nullptr);
        EXPECT_FALSE(reader->frame());
        EXPECT_FALSE(reader->screenFrame());
    });
}

TEST_F(FrameReader, SizeActionsFireOnSizeChangesFrameActionsOnMovesToo) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* content = new NSView(root);
        content->setGeometry(10, 10, 100, 40);
        content->show();
        std::vector<CGSize> sizes;
        std::vector<CGRect> frames;
        std::vector<CGSize> nonZero;
        Utils::onSizeChange(content, [&](CGSize size) { sizes.push_back(size); });
        Utils::onFrameChange(content, [&](CGRect frame) { frames.push_back(frame); });
        Utils::onNonZeroSizeChange(content, [&](CGSize size) { nonZero.push_back(size); });
        window->orderFront();
        co_await settle();
        EXPECT_EQ(sizes.size(), 1u);
        EXPECT_EQ(frames.size(), 1u);
        content->setGeometry(10, 10, 100, 40); // unchanged
        co_await settle();
        content->move(30, 10);
        co_await settle();
        EXPECT_EQ(sizes.size(), 1u);
        EXPECT_EQ(frames.size(), 2u);
        // Every size reaches `onSizeChange`, the zero one too; the non-zero variant skips it.
        content->resize(0, 0);
        co_await settle();
        content->resize(50, 20);
        co_await settle();
        EXPECT_EQ(sizes, (std::vector<CGSize>{CGSizeMake(100, 40), CGSizeMake(0, 0), CGSizeMake(50, 20)}));
        EXPECT_EQ(nonZero, (std::vector<CGSize>{CGSizeMake(50, 20)}));

        // Removed takes no space in a stack.
        auto* column = new QWidget(root);
        auto* stack = new QVBoxLayout(column);
        auto* first = new QLabel(QStringLiteral("First"));
        auto* second = new QLabel(QStringLiteral("Second"));
        stack->addWidget(first);
        stack->addWidget(second);
        int tall = column->sizeHint().height();
        Utils::removed(first, true);
        EXPECT_LT(column->sizeHint().height(), tall);
        Utils::removed(first, false);
        EXPECT_EQ(column->sizeHint().height(), tall);
        EXPECT_EQ(Utils::applyIf(first, false, [&](QWidget*) { return static_cast<QWidget*>(second); }), first);
        EXPECT_EQ(Utils::applyIf(first, true, [&](QWidget*) { return static_cast<QWidget*>(second); }), second);
    });
}

class OnFirstAppearModifier : public WindowFixture {};

TEST_F(OnFirstAppearModifier, TheActionRunsOnceEvenWhenItMakesTheViewAppearAgain) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* content = new QWidget(root);
        int runs = 0;
        Utils::onFirstAppear(content, [&] {
            ++runs;
            content->hide();
            content->show();
        });
        content->hide();
        window->orderFront();
        co_await settle();
        content->show();
        co_await settle();
        content->hide();
        content->show();
        co_await settle();
        EXPECT_EQ(runs, 1);
        // A new view runs it afresh.
        auto* other = new QWidget(root);
        Utils::onFirstAppear(other, [&] { ++runs; });
        other->show();
        EXPECT_EQ(runs, 2);
    });
}

// MARK: - Sizing hosting view and labelled content

class AutoSizingHostingView : public WindowFixture {};

TEST_F(AutoSizingHostingView, ContentSizeChangesAreReportedATurnLaterAndOnlyWhenTheyMatter) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* content = new QLabel(QStringLiteral("Short"));
        std::vector<CGSize> reports;
        auto* hosting = new Utils::AutoSizingHostingView(content, root);
        hosting->show();
        EXPECT_EQ(hosting->sizingOptions(), NSHostingSizingOptionsIntrinsicContentSize);
        hosting->setOnContentSizeChange([&](CGSize size) { reports.push_back(size); });
        // The first check of a view with content schedules a report: nothing yet, inside the call.
        EXPECT_TRUE(reports.empty());
        co_await settle();
        CO_ASSERT_EQ(reports.size(), 1u);
        auto first = content->sizeHint();
        EXPECT_EQ(reports[0], CGSizeMake(first.width(), first.height()));
        EXPECT_EQ(hosting->lastSize(), reports[0]);

        // Several checks before the block runs: one report.
        content->setText(QStringLiteral("A much longer text"));
        hosting->adjustSize();
        hosting->adjustSize();
        co_await settle();
        CO_ASSERT_EQ(reports.size(), 2u);
        EXPECT_GT(reports[1].width, reports[0].width);

        // Released before its block runs: nothing.
        content->setText(QStringLiteral("Short again"));
        hosting->adjustSize();
        delete hosting;
        co_await settle();
        EXPECT_EQ(reports.size(), 2u);
    });
}

class DisabledAwareLabeledContent : public WindowFixture {};

TEST_F(DisabledAwareLabeledContent, RowsTallerThanSixtyPointsTopAlignTheLabel) {
    const std::vector<std::pair<double, Utils::LabeledContentPlacement>> cases{
        {20, {false, 0}}, {60, {false, 0}}, {60.5, {true, 3}}, {120, {true, 3}}};
    for (const auto& [height, placement] : cases) {
        EXPECT_EQ(Utils::labeledContentPlacement(height), placement) << height;
    }
    run([&]() -> Task<void> {
        makeWindow();
        auto* column = new QVBoxLayout(root);
        auto* shortControl = new QPushButton(QStringLiteral("Choose"));
        auto* tallControl = new QLabel(QStringLiteral("One\nTwo\nThree\nFour\nFive"));
        tallControl->setMinimumHeight(100);
        auto* shortRow = new Utils::DisabledAwareLabeledContent("Desktop", shortControl);
        auto* tallRow = new Utils::DisabledAwareLabeledContent("Applications", tallControl);
        column->addWidget(shortRow);
        column->addWidget(tallRow);
        column->addStretch();
        window->orderFront();
        co_await settle();
        EXPECT_EQ(tallRow->visibleLabel()->y(), 3);
        EXPECT_NEAR(shortRow->visibleLabel()->geometry().center().y(), shortRow->height() / 2.0, 1);
        CO_ASSERT_TRUE(shortRow->labelWidth());

        auto before = shortControl->geometry();
        auto labelBefore = shortRow->visibleLabel()->geometry();
        shortRow->setEnabled(false);
        co_await settle();
        EXPECT_EQ(shortControl->geometry(), before);
        EXPECT_EQ(shortRow->visibleLabel()->geometry(), labelBefore);
        EXPECT_LT(shortRow->visibleLabel()->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF(), 0.5);

        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "labelled-rows.png";
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, path.string()));
    });
}

// A row made from a label view (a symbol and a text): the label shows once, beside its invisible measuring copy; in the
// window's picture its text is the label colour while enabled and the tertiary label colour while disabled, in the
// light and the dark appearance.
TEST_F(DisabledAwareLabeledContent, ALabelViewIsShownOnceAndDimmedToTertiaryWhileDisabled) {
    run([&]() -> Task<void> {
        makeWindow();
        window->setBackgroundColor(NSColor::windowBackgroundColor());
        int built = 0;
        auto* row = new Utils::DisabledAwareLabeledContent(
            [&built] {
                ++built;
                auto* label = new QWidget();
                auto* line = new QHBoxLayout(label);
                line->setContentsMargins(0, 0, 0, 0);
                auto* mark = new QWidget();
                mark->setFixedSize(12, 12);
                line->addWidget(mark);
                auto* text = new QLabel(QStringLiteral("MMMMMMMM"));
                text->setObjectName(QStringLiteral("labelText"));
                line->addWidget(text);
                return label;
            },
            new QPushButton(QStringLiteral("Choose")), root);
        row->setGeometry(10, 10, 380, 40);
        row->show();
        window->orderFront();
        co_await settle();
        EXPECT_EQ(built, 2) << "the measuring copy and the label shown";
        auto* text = row->visibleLabel()->findChild<QLabel*>(QStringLiteral("labelText"));
        CO_ASSERT_TRUE(text != nullptr);
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            machine->setAppearance(appearance);
            for (bool enabled : {true, false}) {
                SCOPED_TRACE(std::string(dark ? "dark" : "light") + (enabled ? ", enabled" : ", disabled"));
                row->setEnabled(enabled);
                co_await settle();
                WindowPicture picture(*window);
                const QColor ground = picture.at(*root, QPointF(5, 5));
                const QColor ink = picture.inkIn(*text, QRectF(text->rect()), ground);
                // The darkest (light) or lightest (dark) pixel of the text: the colour over the window at its opacity.
                const QColor label = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
                QColor expected = label;
                expected.setAlphaF(enabled ? 0.85 : 0.25);
                EXPECT_TRUE(nearColor(ink, colorOver(expected, ground), enabled ? 40 : 12))
                    << ink.name().toStdString() << " on " << ground.name().toStdString();
                if (!enabled) {
                    EXPECT_LT(std::abs(ink.lightness() - ground.lightness()), 90) << "dimmed";
                }
                // Only one copy shows: left of the label, the measuring copy's place is the window.
                EXPECT_EQ(picture.unlike(*row, QRectF(row->labelWidth().value_or(0) - 30, 2, 20, 36), ground, 8), 0);
            }
        }
    });
}

class SpacingLabelStyle : public WindowFixture {};

TEST_F(SpacingLabelStyle, TheIconAndTitleStandTheSpacingApartCentredVertically) {
    run([&]() -> Task<void> {
        makeWindow();
        auto* icon = new QWidget();
        icon->setFixedSize(12, 12);
        auto* title = new QLabel(QStringLiteral("Play"));
        auto* label = Utils::labelSpacing(icon, title, 6, root);
        label->adjustSize();
        label->show();
        co_await settle();
        EXPECT_EQ(title->x() - (icon->x() + icon->width()), 6);
        EXPECT_NEAR(icon->geometry().center().y(), title->geometry().center().y(), 1);
    });
}

// MARK: - Scroll centring

class NSScrollViewCentring : public WindowFixture {
protected:
    // A 200 × 100 scroll view over a 1000 × 600 document with a 20 × 20 target at (x, y).
    QWidget* makeScroll(double x, double y, QSize documentSize = QSize(1000, 600)) {
        makeWindow();
        scroll = new NSScrollView(root);
        scroll->setGeometry(0, 0, 200, 100);
        scroll->show();
        auto* document = new QWidget();
        document->resize(documentSize);
        scroll->setDocumentView(document);
        auto* target = new QWidget(document);
        target->setGeometry(static_cast<int>(x), static_cast<int>(y), 20, 20);
        return target;
    }
    NSScrollView* scroll = nullptr;
};

TEST_F(NSScrollViewCentring, TheTargetComesToTheMiddleAsFarAsTheDocumentAllows) {
    struct Case {
        const char* name;
        double x, y;
        QSize document;
        CGPoint origin;
    };
    const std::vector<Case> cases{
        {"middle", 490, 290, QSize(1000, 600), CGPointMake(400, 250)},
        {"near the end", 970, 570, QSize(1000, 600), CGPointMake(800, 500)},
        {"near the start", 10, 10, QSize(1000, 600), CGPointMake(0, 0)},
        {"document smaller than the clip", 10, 10, QSize(150, 80), CGPointMake(0, 0)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        run([&]() -> Task<void> {
            auto* target = makeScroll(test.x, test.y, test.document);
            window->orderFront();
            co_await settle();
            bool done = false;
            Utils::scrollToCenterOf(*scroll, target, false, [&] { done = true; });
            EXPECT_FALSE(done); // never inside the call
            EXPECT_EQ(scroll->contentView()->bounds().origin, test.origin);
            EXPECT_EQ(scroll->reflectCount(), 1);
            co_await settle();
            EXPECT_TRUE(done);
        });
    }
}

TEST_F(NSScrollViewCentring, AnimatedScrollingCompletesAfterItsAnimationAndNoDocumentMovesNothing) {
    run([&]() -> Task<void> {
        auto* target = makeScroll(490, 290);
        window->orderFront();
        co_await settle();
        bool done = false;
        Utils::scrollToCenterOf(*scroll, target, true, [&] { done = true; });
        co_await Concurrency::sleep(Concurrency::milliseconds(120));
        EXPECT_FALSE(done);
        auto midway = scroll->contentView()->bounds().origin;
        EXPECT_GT(midway.x, 0);
        EXPECT_LT(midway.x, 400);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        co_await settle();
        EXPECT_TRUE(done);
        EXPECT_EQ(scroll->contentView()->bounds().origin, CGPointMake(400, 250));

        scroll->setDocumentView(nullptr);
        bool called = false;
        Utils::scrollToCenterOf(*scroll, root, false, [&] { called = true; });
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_FALSE(called);
        EXPECT_EQ(scroll->reflectCount(), 1);
    });
}

} // namespace ViewGeometryTests
